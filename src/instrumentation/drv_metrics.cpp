#include "instrumentation/drv_metrics.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "instrumentation/metrics_rings.h"
#include "shared/source/immortal.h"

namespace QUARN {
namespace {

Immortal<CDrvMetrics> g_metrics;
constinit std::optional<bool> g_adapterFlag;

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

void UpdateRings(const EscapeChannel& channel, bool enable) {
    DrvMetricsUpdateReportRing(channel, enable);
    PerfQueryMapSampleBuffer(channel, enable);
}

}  // namespace

CDrvMetrics& DrvMetricsInstance = *g_metrics;

void DrvMetricsInitialize(const EscapeChannel& channel) {
    CDrvMetrics& metrics = DrvMetricsInstance;
    const CScopedLock lock(metrics.Lock());
    metrics.DetectPlatform(channel);
    if (metrics.IsProcessEnabled() && metrics.IsActive() && metrics.IsEnabled()) return;

    const std::optional<InitializeRequest> reply = DrvMetricsQueryStartUp(channel);
    if (!reply) return;
    metrics.TakeStartUpReply(*reply);
    if (metrics.IsEnabled()) UpdateRings(channel, true);
}

bool DrvMetricsSetEnabled(const EscapeChannel& channel, bool enable) {
    const CScopedLock lock(DrvMetricsInstance.Lock());
    if (!DrvMetricsSendEnable(channel, enable)) return false;
    DrvMetricsInstance.SetEnabled(enable);
    UpdateRings(channel, enable);
    return true;
}

std::optional<uint32_t> DrvMetricsReadPerfConfiguration(const EscapeChannel& channel, uint32_t setIndex,
                                                        PerfConfiguration& configuration) {
    const CScopedLock lock(DrvMetricsInstance.Lock());
    const std::optional<PerfModeWords> modes = DrvMetricsQueryPerfConfiguration(channel, setIndex, configuration);
    if (!modes) return std::nullopt;
    DrvMetricsInstance.SetModeWords(*modes);
    return modes->HasDriverMode() ? modes->driverMode : 0;
}

void DrvMetricsSetAdapterFlagOnce(bool flag) {
    const CScopedLock lock(DrvMetricsInstance.Lock());
    if (!g_adapterFlag) g_adapterFlag = flag;
}

bool DrvMetricsGetAdapterFlag() {
    const CScopedLock lock(DrvMetricsInstance.Lock());
    return g_adapterFlag.value_or(false);
}

void CDrvMetrics::DetectPlatform(const EscapeChannel& channel) {
    if (m_platform == MetricsPlatform::Undetected) m_platform = DrvMetricsQueryPlatform(channel).value_or(m_platform);
}

void CDrvMetrics::TakeStartUpReply(const InitializeRequest& reply) {
    if (!m_hasConfigFile) m_hasConfigFile = reply.hasConfigFile != 0;
    if (*m_hasConfigFile && !IsActive()) {
        m_directory.DrvMetricsSetDirectory(reply.directory);
        DrvMetricsOpenConfigFile(m_configFile, m_directory, /*writeHeader=*/false);
    }
    if (reply.enableProcess == 1) m_processEnabled = !IsDesktopWindowManager();
    m_enabled = reply.enabled != 0;
}

bool CDrvMetrics::SyncWatchState() {
    using WatchState = MetricsConfigFile::WatchState;
    const CScopedLock lock(m_lock);
    switch (IsActive() ? ConfigFile()->watchState : WatchState::Off) {
    case WatchState::Off:
    case WatchState::Stopped:
        if (m_statFile.IsMapped()) m_statFile.DrvMetricsDeleteFile();
        return false;
    case WatchState::Watching:
        if (!m_statFile.IsMapped() && GetWatchedProcess() == GetCurrentProcessId()) {
            DrvMetricsOpenStatFile(m_statFile, m_directory, GetCurrentProcessId(), /*writeHeader=*/false);
        }
        return m_statFile.IsMapped();
    }
    return false;
}

bool CDrvMetrics::HasAccess(uint32_t processId) {
    const CScopedLock lock(m_lock);
    if (!IsActive() || !m_processEnabled) return false;
    return processId == kAnyProcess || (SyncWatchState() && processId == GetWatchedProcess());
}

uint32_t CDrvMetrics::GetOverride(uint32_t index, uint32_t processId, uint32_t bank) {
    const CScopedLock lock(m_lock);
    return index < kOverrideCount && HasAccess(processId) ? ConfigFile()->overrides[bank != 0][index] : 0;
}

}  // namespace QUARN
