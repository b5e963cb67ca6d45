// The second-level batch of a device queue: prebuilt commands that the scheduler kernel completes to
// launch child kernels. The device queue owns the memory, whose CPU address is its GPU address.
#pragma once

#include <cstddef>
#include <span>

#include "program/formats/device_queue_layout.h"
#include "shared/source/device.h"

namespace QUARN {

// Where the scheduler's descriptor lies in the dynamic-state heap on Kov8. Those of the running children follow it.
inline constexpr uint32_t kSchedulerDescriptorOffset = 0x880;
// Where the Kov8 stream puts the commands that end a run.
inline constexpr uint32_t kSchedulerEndCommandsOffset = 102400;

uint32_t SchedulerBatchSize(DeviceKind kind);

// Kov7_5
void PrebuildSchedulerCommands(std::span<std::byte> batch, bool profiling);

// Kov8. Restores the block that `header` names as changed, or all of them, and clears the last run's end commands.
void BuildSchedulerCommandTemplates(std::span<std::byte> batch, const DeviceQueueHeader& header, bool profiling,
                                    uint32_t hardwareThreads);

}  // namespace QUARN
