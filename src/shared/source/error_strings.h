#pragma once

#include <CL/cl.h>

namespace QUARN {

// The text that the notify callback gets for a code; null for a code without one.
const char* GetErrorString(cl_int code);

// Failures that are reported with a text of their own, ahead of their code's.
inline constexpr const char* kOutOfDeviceMemoryText = "Out of device memory.";
inline constexpr const char* kHardwareHungText = "Hardware running slow or hung.";
inline constexpr const char* kResourceLockFailedText = "Resource lock failed.";
inline constexpr const char* kOpenResourceFailedText = "Open device resource failure.";

}  // namespace QUARN
