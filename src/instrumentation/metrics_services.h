// The services that the metrics component offers the user-mode drivers of the package. The OpenCL paths have no frames
// and no pipeline to override, and use none of them. All take the lock of DrvMetricsInstance.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "instrumentation/metrics_escapes.h"

namespace QUARN {

// Statistics. They reach the statistics file only while it is mapped and the tool has switched them on.

inline constexpr uint32_t kFrameTimer = 8;  // holds its last duration; the others add up

void DrvMetricsCount(uint32_t counter);
// Calls nest; the time runs from the outermost start to its stop.
void DrvMetricsStartTimer(uint32_t timer);
void DrvMetricsStopTimer(uint32_t timer);
void DrvMetricsSetFrameValue(uint32_t index, uint64_t value);
// False when the event was not stored. Without a time it takes the CPU counter's.
bool DrvMetricsPushEvent(int32_t value, std::optional<uint64_t> time = {}, std::array<uint32_t, 2> payload = {});
// With an open channel it also takes the driver's memory use as the frame values.
void DrvMetricsEndFrame(const EscapeChannel& channel = {});

// Overrides

struct RegisterProgram {
    std::vector<MaskedRegisterWrite> set;    // switch the overrides on
    std::vector<MaskedRegisterWrite> clear;  // and off again
    uint32_t flags = 0;
};

// What the overrides of one bank ask for. Empty when the tool's settings are not for this process.
RegisterProgram DrvMetricsApplyOverrides(uint32_t processId, uint32_t bank);

// Changes nothing, and answers false, when a table would grow beyond what one request can write.
bool DrvMetricsMergeRegisterLists(RegisterProgram& program, std::span<const MaskedRegisterWrite> set,
                                  std::span<const MaskedRegisterWrite> clear);

// The description file

// Lists the platform's metrics and overrides in "GfxMetrics.dat", which must exist.
bool DrvMetricsWriteDescriptionFile();

}  // namespace QUARN
