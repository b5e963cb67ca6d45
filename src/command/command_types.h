// The three kinds of command: those without a kernel, those that built-in kernels carry out, and kernel launches.
#pragma once

#include <CL/cl.h>

namespace QUARN {

// The command behind clEnqueueWaitForEvents. No event ever shows it.
inline constexpr cl_command_type kCommandWaitForEvents = 0x120E;

bool IsAcquireCommand(cl_command_type type);
bool IsReleaseCommand(cl_command_type type);
bool IsCommandWithoutGpuWork(cl_command_type type);
bool IsMemTransferCommand(cl_command_type type);

constexpr bool IsWaitForEventsCommand(cl_command_type type) { return type == kCommandWaitForEvents; }
constexpr bool IsKernelCommand(cl_command_type type) {
    return type == CL_COMMAND_NDRANGE_KERNEL || type == CL_COMMAND_TASK;
}

}  // namespace QUARN
