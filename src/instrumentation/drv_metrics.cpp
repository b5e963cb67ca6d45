#include "instrumentation/drv_metrics.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "shared/source/immortal.h"

namespace QUARN {
namespace {

Immortal<CDrvMetrics> g_metrics;

// Overrides that reached the desktop's compositor would take the whole screen with them.
bool IsDesktopWindowManager() {
    constexpr std::string_view kName = "dwm.exe";
    char buffer[MAX_PATH];
    const std::string_view path(buffer, GetModuleFileNameA(nullptr, buffer, sizeof(buffer)));
    const auto lowercase = [](unsigned char c) { return std::tolower(c); };
    return path.size() >= kName.size() &&
           std::ranges::equal(path.substr(path.size() - kName.size()), kName, {}, lowercase) &&
           GetModuleHandleA("dwmredir.dll") && GetModuleHandleA("dwmcore.dll") && GetModuleHandleA(kName.data());
}

}  // namespace

CDrvMetrics& DrvMetricsInstance = *g_metrics;

void CDrvMetrics::Initialize(const EscapeChannel& channel) {
    const CScopedLock lock(m_lock);
    if (m_platform == MetricsPlatform::Undetected) m_platform = DrvMetricsQueryPlatform(channel).value_or(m_platform);
    if (m_processEnabled && m_configFile.IsMapped() && m_enabled) return;

    const std::optional<InitializeRequest> reply = DrvMetricsQueryStartUp(channel);
    if (!reply) return;
    if (!m_hasConfigFile) m_hasConfigFile = reply->hasConfigFile != 0;
    if (*m_hasConfigFile && !m_configFile.IsMapped()) {
        m_directory.Set(reply->directory);
        DrvMetricsOpenConfigFile(m_configFile, m_directory, /*writeHeader=*/false);
    }
    if (reply->enableProcess == 1) m_processEnabled = !IsDesktopWindowManager();
    m_enabled = reply->enabled != 0;
    if (m_enabled) UpdateRings(channel);
}

bool CDrvMetrics::SetEnabled(const EscapeChannel& channel, bool enable) {
    const CScopedLock lock(m_lock);
    if (!DrvMetricsSendEnable(channel, enable)) return false;
    m_enabled = enable;
    UpdateRings(channel);
    return true;
}

bool CDrvMetrics::ReadPerfConfiguration(const EscapeChannel& channel, uint32_t setIndex,
                                        PerfConfiguration& configuration) {
    const CScopedLock lock(m_lock);
    const std::optional<PerfModeWords> modes = DrvMetricsReadPerfConfiguration(channel, setIndex, configuration);
    if (modes) m_modes = *modes;
    return modes.has_value();
}

void CDrvMetrics::SetAdapterFlagOnce(bool flag) {
    const CScopedLock lock(m_lock);
    if (!m_adapterFlag) m_adapterFlag = flag;
}

const void* CDrvMetrics::GetReportRing(const EscapeChannel& channel) {
    if (!m_reportRing) DrvMetricsExchangeReportRing(channel, m_reportRing);
    return m_reportRing;
}

void CDrvMetrics::UpdateRings(const EscapeChannel& channel) {
    if (m_enabled) {
        GetReportRing(channel);
        if (!m_sampleRing.data) MapSampleRing(channel);
        return;
    }
    if (m_reportRing) DrvMetricsExchangeReportRing(channel, m_reportRing);
    m_reportRing = nullptr;
    if (m_sampleRing.data) UnmapSampleRing(channel);
}

void CDrvMetrics::MapSampleRing(const EscapeChannel& channel) {
    SampleRingPacket packet{.function = SampleRingPacket::Function::Map};
    if (!channel.Send(packet, kEscapeHardwareAccess) || packet.status != 0 || packet.mapping == 0) return;
    const auto* const header = reinterpret_cast<const SampleRingHeader*>(packet.mapping);
    m_sampleRing = {packet.mapping, reinterpret_cast<const std::byte*>(header) + header->dataOffset, packet.gpuBase};
}

void CDrvMetrics::UnmapSampleRing(const EscapeChannel& channel) {
    SampleRingPacket packet{.function = SampleRingPacket::Function::Unmap, .mapping = m_sampleRing.mapping};
    if (channel.Send(packet, kEscapeHardwareAccess) && packet.status == 0) m_sampleRing = {};
}

bool CDrvMetrics::SyncWatchState() {
    using WatchState = MetricsConfigFile::WatchState;
    const CScopedLock lock(m_lock);
    switch (m_configFile.IsMapped() ? ConfigFile()->watchState : WatchState::Off) {
    case WatchState::Off:
    case WatchState::Stopped:
        if (m_statFile.IsMapped()) m_statFile.UnmapAndDelete();
        return false;
    case WatchState::Watching:
        if (!m_statFile.IsMapped() && ConfigFile()->watchedProcess == GetCurrentProcessId()) {
            DrvMetricsOpenStatFile(m_statFile, m_directory, GetCurrentProcessId(), /*writeHeader=*/false);
        }
        return m_statFile.IsMapped();
    }
    return false;
}

bool CDrvMetrics::HasAccess(uint32_t processId) {
    const CScopedLock lock(m_lock);
    if (!m_configFile.IsMapped() || !m_processEnabled) return false;
    return processId == kAnyProcess || (SyncWatchState() && processId == ConfigFile()->watchedProcess);
}

uint32_t CDrvMetrics::GetOverride(uint32_t index, uint32_t processId, uint32_t bank) {
    const CScopedLock lock(m_lock);
    return index < kOverrideCount && HasAccess(processId) ? ConfigFile()->overrides[bank != 0][index] : 0;
}

}  // namespace QUARN
