/*
 * Finds the samples that lie between the two reports of a query and hands out the intervals
 * between them, one for each call. The first call for a query searches the ring backwards from the
 * write pointer and remembers the window found. Later calls only step through that window until
 * another query arrives or the sampler is reset.
 */
#include "instrumentation/perf_sampler.h"

#include <algorithm>

#include "instrumentation/drv_metrics.h"
#include "instrumentation/metrics_rings.h"

namespace QUARN {

PerfReportRecord PerfQuerySampler::PerfQueryReadSampleReport(uint32_t index) const {
    constexpr uint32_t kSize = PerfReportRecord::kSampleSize;
    const std::byte* const ring = PerfQuerySampleRing().data;
    const uint32_t offset = index * kSize % m_ringSize;
    const uint32_t beforeEnd = std::min(kSize, m_ringSize - offset);

    // Bytes beyond the sample stay zero, among them the clocks.
    PerfReportRecord report{};
    std::byte* const rest = std::copy_n(ring + offset, beforeEnd, reinterpret_cast<std::byte*>(&report));
    // Copies nothing unless the report wraps. In a ring of 640 bytes, index 2 starts at 512 and
    // takes its last 128 bytes from the start.
    std::copy_n(ring, kSize - beforeEnd, rest);
    return report;
}

void PerfQuerySampler::FindReports(Window& window, const PerfQueryMemory& query, uint32_t writeIndex) const {
    std::optional<uint32_t> newestAge;
    for (uint32_t age = 1; age <= RingCapacity(); ++age) {
        // Adding the capacity avoids going below 0; ReportAt reduces the index again. With
        // capacity 8, write index 3 and ages 2 to 4 inside the query, the window starts at 7 and
        // holds 3 reports, in slots 7, 0 and 1.
        const uint32_t index = writeIndex + RingCapacity() - age;
        const uint32_t timestamp = ReportAt(index).timestamp;
        if (DrvMetricsCompareTimestamps(timestamp, query.end.timestamp) >= 0) continue;
        // Relies on samples getting older with age.
        if (DrvMetricsCompareTimestamps(timestamp, query.begin.timestamp) <= 0) break;
        if (!newestAge) newestAge = age;
        window.firstReport = index;
        window.reportCount = age - *newestAge + 1;
    }
}

std::optional<PerfInterval> PerfQuerySampler::PerfQueryNextSampleInterval(const PerfQueryMemory& query,
                                                                          const SamplePointers& pointers) {
    const SampleRingMapping& ring = PerfQuerySampleRing();
    // A capacity of 0 would make ReportAt divide by zero.
    if (!DrvMetricsInstance.IsEnabled() || !ring.data || RingCapacity() == 0) return std::nullopt;

    const QueryIdentity identity{query.begin.id, query.begin.timestamp, query.end.id, query.end.timestamp};
    if (!m_window || m_window->query != identity) {
        if (pointers.write < ring.gpuBase || pointers.read < ring.gpuBase) return std::nullopt;
        const uint32_t writeIndex = (pointers.write - ring.gpuBase) / PerfReportRecord::kSampleSize;
        FindReports(m_window.emplace(Window{identity}), query, writeIndex);
    }

    Window& window = *m_window;
    const uint32_t index = window.nextInterval;
    // Three samples make four intervals: begin to the first, two between samples, and the last to
    // the end. After index 3 it returns to 0.
    window.nextInterval = index == window.reportCount ? 0 : index + 1;
    return PerfInterval{.begin = index == 0 ? query.begin : ReportAt(window.firstReport + index - 1),
                        .end = index == window.reportCount ? query.end : ReportAt(window.firstReport + index),
                        .number = index + 1,
                        .count = window.reportCount + 1};
}

void PerfQueryCreateSampler(std::optional<PerfQuerySampler>& holder, const EscapeChannel& channel) {
    CDrvMetrics& metrics = DrvMetricsInstance;
    const CScopedLock lock(metrics.Lock());
    const MetricsPlatform platform = metrics.GetPlatformCode();
    const bool needsConfiguration = platform == MetricsPlatform::Kov7 || platform == MetricsPlatform::Kov7_5;
    if (holder || !metrics.IsEnabled() || metrics.GetQueryMode() == PerfQueryMode::NoSampling) return;
    if (needsConfiguration && !metrics.GetConfigurationFlag()) return;
    holder.emplace(DrvMetricsQuerySampleBufferSize(channel));
}

bool PerfQueryCheckConfigChange(const PerfConfiguration& configuration, uint32_t currentKey,
                                std::optional<PerfQuerySampler>& sampler) {
    const CScopedLock lock(DrvMetricsInstance.Lock());
    // While instrumentation is off, the sampler keeps its window.
    if (!DrvMetricsInstance.IsEnabled()) return false;
    if (sampler) sampler->PerfQueryResetSampler();
    return configuration.Key() != currentKey;
}

}  // namespace QUARN
