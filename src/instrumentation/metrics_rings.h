// The two rings of counter reports that the kernel-mode driver maps into the process while instrumentation is on. The
// caller holds the lock of DrvMetricsInstance, also for as long as it reads a ring: another thread may give them up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "windows/headers/escape_channel.h"

namespace QUARN {

// The driver's ring, with a report for each switch of contexts. Asked for on first use; null when there is none.
const void* DrvMetricsGetReportRing(const EscapeChannel& channel);
void DrvMetricsUpdateReportRing(const EscapeChannel& channel, bool enable);

// The ring into which the GPU's sampling unit writes a report from time to time.
struct SampleRingMapping {
    uint64_t mapping = 0;
    const std::byte* data = nullptr;  // null while the ring is not mapped
    uint32_t gpuBase = 0;
};

const SampleRingMapping& PerfQuerySampleRing();
// Maps or unmaps it. True when it is then as wanted.
bool PerfQueryMapSampleBuffer(const EscapeChannel& channel, bool map);

}  // namespace QUARN
