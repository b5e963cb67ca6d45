// How the memory of a dispatch reaches the GPU in polling mode, where no driver patches anything.
#pragma once

#include "command/dispatch_record.h"
#include "command_stream/command_writer.h"

namespace QUARN {

// Completes the record's surface states and cross-thread data and puts the states into their heap. The addresses that
// the GPU has to store itself go into `out`. False when a transfer's kernel lacks a surface.
bool WriteWorkQueueBindings(CDispatchRecord& record, CCommandWriter& out);

// Gives a state that is already in its heap the caching of an image made from a buffer.
void SetSurfaceCacheControl(const CDispatchRecord& record, uint32_t stateOffset);

}  // namespace QUARN
