#include "instrumentation/metrics_files.h"

#include <algorithm>

namespace QUARN {
namespace {

constexpr size_t kMaxPathLength = MAX_PATH - 1;

}  // namespace

bool DrvMetricsMapping::DrvMetricsMapFile(WideText path, uint32_t size) {
    if (path.empty()) return false;
    m_path = std::move(path);
    const HANDLE file = CreateFileW(m_path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        m_file.reset(file);
        m_mapping.reset(CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, size, nullptr));
    }
    if (m_mapping) m_view.reset(MapViewOfFile(m_mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, size));
    if (!m_view) DrvMetricsDeleteFile();
    return IsMapped();
}

void DrvMetricsMapping::DrvMetricsUnmapFile() {
    m_view.reset();
    m_mapping.reset();
    m_file.reset();
}

void DrvMetricsMapping::DrvMetricsDeleteFile() {
    DrvMetricsUnmapFile();
    DeleteFileW(m_path.c_str());
}

void CMetricsDirectory::DrvMetricsSetDirectory(std::span<const WCHAR> text) {
    const auto allowed = text.first(std::min(text.size(), kMaxPathLength));
    m_directory.assign(allowed.begin(), std::ranges::find(allowed, WCHAR{}));
}

WideText CMetricsDirectory::StatFilePath(uint32_t processId) const {
    return PathOf("GfxDrvMetrics-" + std::to_string(processId) + ".stat");
}

WideText CMetricsDirectory::PathOf(const std::string& name) const {
    WideText path = DrvMetricsMbsToWcs("\\??\\") + m_directory;
    if (!m_directory.ends_with('\\')) path += '\\';
    path += DrvMetricsMbsToWcs(name);
    return path.size() <= kMaxPathLength ? path : WideText{};
}

WideText DrvMetricsMbsToWcs(const std::string& text) {
    WideText wide(text.size(), 0);
    wide.resize(MultiByteToWideChar(CP_ACP, 0, text.data(), text.size(), wide.data(), wide.size()));
    return wide;
}

bool DrvMetricsOpenConfigFile(DrvMetricsMapping& mapping, const CMetricsDirectory& directory, bool writeHeader) {
    if (!mapping.DrvMetricsMapFile(directory.ConfigFilePath(), sizeof(MetricsConfigFile))) return false;
    if (writeHeader) *mapping.As<MetricsConfigFile>() = {MetricsConfigFile::kHeader};
    return true;
}

bool DrvMetricsOpenStatFile(DrvMetricsMapping& mapping, const CMetricsDirectory& directory, uint32_t processId,
                            bool writeHeader) {
    if (!mapping.DrvMetricsMapFile(directory.StatFilePath(processId), sizeof(MetricsStatFile))) return false;
    if (writeHeader) {
        MetricsStatFile& file = *mapping.As<MetricsStatFile>();
        file.header = MetricsStatFile::kHeader;
        file.endMark = MetricsStatFile::kEndMark;
    }
    return true;
}

}  // namespace QUARN
