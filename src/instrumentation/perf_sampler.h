// Cuts a performance query into intervals at the reports that the GPU's sampling unit wrote while it ran. The driver
// interface owns the one sampler; the lock of DrvMetricsInstance guards it.
#pragma once

#include <optional>

#include "instrumentation/perf_report.h"
#include "windows/headers/escape_channel.h"

namespace QUARN {

struct PerfConfiguration;

struct PerfInterval {
    PerfReportRecord begin;
    PerfReportRecord end;
    uint32_t number = 1;
    uint32_t count = 1;
};

class PerfQuerySampler {
public:
    explicit PerfQuerySampler(uint32_t ringSize) : m_ringSize(ringSize) {}

    void PerfQueryResetSampler() { m_window.reset(); }

    // Repeated calls for one query step through its intervals, and start over after the last. Fails while
    // instrumentation is off or the ring is not mapped.
    std::optional<PerfInterval> PerfQueryNextSampleInterval(const PerfQueryMemory& query,
                                                            const SamplePointers& pointers);

    // The ring is mapped and holds at least one report. One that runs past its end goes on at its start.
    PerfReportRecord PerfQueryReadSampleReport(uint32_t index) const;

private:
    using QueryIdentity = std::array<uint32_t, 4>;

    // The reports that lie within one query.
    struct Window {
        QueryIdentity query;
        uint32_t firstReport = 0;
        uint32_t reportCount = 0;
        uint32_t nextInterval = 0;
    };

    uint32_t RingCapacity() const { return m_ringSize / PerfReportRecord::kSampleSize; }
    PerfReportRecord ReportAt(uint32_t position) const { return PerfQueryReadSampleReport(position % RingCapacity()); }
    void FindReports(Window& window, const PerfQueryMemory& query, uint32_t writeIndex) const;

    uint32_t m_ringSize;
    std::optional<Window> m_window;
};

// Fills an empty holder, if the driver has switched instrumentation on and the platform can sample.
void PerfQueryCreateSampler(std::optional<PerfQuerySampler>& holder, const EscapeChannel& channel);

// Whether the configuration has to be written. Either way the sampler starts afresh.
bool PerfQueryCheckConfigChange(const PerfConfiguration& configuration, uint32_t currentKey,
                                std::optional<PerfQuerySampler>& sampler);

}  // namespace QUARN
