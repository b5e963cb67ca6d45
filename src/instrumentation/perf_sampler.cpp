#include "instrumentation/perf_sampler.h"

#include <cstring>

#include "instrumentation/drv_metrics.h"

namespace QUARN {

PerfReportRecord PerfQuerySampler::ReadReport(uint32_t index) const {
    constexpr uint32_t kSize = PerfReportRecord::kSampleSize;
    PerfReportRecord report{};
    std::memcpy(&report, DrvMetricsInstance.SampleRing().data + index % m_reportCount * kSize, kSize);
    return report;
}

void PerfQuerySampler::FindReports(Window& window, const PerfQueryMemory& query, uint32_t writeIndex) const {
    std::optional<uint32_t> newestAge;
    for (uint32_t age = 1; age <= m_reportCount; ++age) {
        const uint32_t index = writeIndex + m_reportCount - age;
        const uint32_t timestamp = ReadReport(index).timestamp;
        if (DrvMetricsCompareTimestamps(timestamp, query.end.timestamp) >= 0) continue;
        if (DrvMetricsCompareTimestamps(timestamp, query.begin.timestamp) <= 0) break;
        if (!newestAge) newestAge = age;
        window.firstReport = index;
        window.reportCount = age - *newestAge + 1;
    }
}

std::optional<PerfInterval> PerfQuerySampler::NextInterval(const PerfQueryMemory& query, uint32_t writePointer,
                                                           uint32_t readPointer) {
    constexpr uint32_t kPointerMask = ~0x3Fu;  // the low bits are flags
    const SampleRingMapping& ring = DrvMetricsInstance.SampleRing();
    if (!DrvMetricsInstance.IsEnabled() || !ring.data || m_reportCount == 0) return std::nullopt;

    const QueryIdentity identity{query.begin.id, query.begin.timestamp, query.end.id, query.end.timestamp};
    if (!m_window || m_window->query != identity) {
        if ((writePointer & kPointerMask) < ring.gpuBase || (readPointer & kPointerMask) < ring.gpuBase) {
            return std::nullopt;
        }
        const uint32_t writeIndex = ((writePointer & kPointerMask) - ring.gpuBase) / PerfReportRecord::kSampleSize;
        FindReports(m_window.emplace(Window{identity}), query, writeIndex);
    }

    Window& window = *m_window;
    const uint32_t index = window.nextInterval;
    window.nextInterval = index == window.reportCount ? 0 : index + 1;
    return PerfInterval{.begin = index == 0 ? query.begin : ReadReport(window.firstReport + index - 1),
                        .end = index == window.reportCount ? query.end : ReadReport(window.firstReport + index),
                        .number = index + 1,
                        .count = window.reportCount + 1};
}

void PerfQueryCreateSampler(std::optional<PerfQuerySampler>& holder, const EscapeChannel& channel) {
    CDrvMetrics& metrics = DrvMetricsInstance;
    const CScopedLock lock(metrics.Lock());
    const MetricsPlatform platform = metrics.GetPlatformCode();
    const bool needsConfiguration = platform == MetricsPlatform::Kov7 || platform == MetricsPlatform::Kov7_5;
    if (holder || !metrics.IsEnabled() || metrics.Modes().queryMode == PerfQueryMode::NoSampling) return;
    if (needsConfiguration && metrics.Modes().configurationFlag == 0) return;
    holder.emplace(DrvMetricsQuerySampleBufferSize(channel));
}

bool PerfQueryCheckConfigChange(const PerfConfiguration& configuration, uint32_t currentKey,
                                std::optional<PerfQuerySampler>& sampler) {
    const CScopedLock lock(DrvMetricsInstance.Lock());
    if (!DrvMetricsInstance.IsEnabled()) return false;
    if (sampler) sampler->Reset();
    return configuration.Key() != currentKey;
}

}  // namespace QUARN
