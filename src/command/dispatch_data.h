// Writes what a dispatch reads from memory, at enqueue, so that later changes to the kernel do not reach it. The
// caller holds the event-map lock.
#pragma once

#include "command/dispatch_record.h"

namespace QUARN {

struct DeviceProperties;

LumoHwTileMode GetMemObjectTileMode(const COCLMemObject& object);

// Sets the record's payload and block sizes, and returns the size of the reservation that it needs.
uint32_t LayOutDispatchState(CDispatchRecord& dispatch, const DeviceProperties& device);

// Fills the record's reservation, and copies the kernel's surfaces into the record.
cl_int PrepareDispatchState(CDispatchRecord& dispatch, const DeviceProperties& device);

}  // namespace QUARN
