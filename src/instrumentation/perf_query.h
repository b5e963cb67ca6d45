// Turns the memory of a finished performance query into its result. Each reader takes the lock of DrvMetricsInstance.
// A query whose reports carry no context tag has an all-zero result; nothing is returned when the computation fails.
#pragma once

#include "instrumentation/perf_sampler.h"

namespace QUARN {

struct PerfQuerySources {
    EscapeChannel channel;
    uint64_t hostTime = 0;  // the CPU counter when the last query was written
    PerfQuerySampler* sampler = nullptr;
    bool hasSeparateFifthBytes = false;  // Kov8 only: they are not in the reports
};

std::optional<PerfQueryResult> PerfQueryGetReportKov7(PerfQueryMemory query, const PerfQuerySources& sources);
std::optional<PerfQueryResult> PerfQueryGetReportKov7_5(PerfQueryMemory query, const PerfQuerySources& sources);
std::optional<PerfQueryResult> PerfQueryGetReportKov8(PerfQueryMemory query, const PerfQuerySources& sources);

}  // namespace QUARN
