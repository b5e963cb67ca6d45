// Where the states of a dispatch lie, on every stream.
#pragma once

#include "command/dispatch_record.h"

namespace QUARN {

// Where a dispatch's first descriptor and first block of cross-thread data lie in its heap.
uint32_t DescriptorOffset(const CDispatchRecord& record, uint32_t region = 0);
uint32_t CrossThreadDataOffset(const CDispatchRecord& record, uint32_t region = 0);

// The size field of an interface descriptor, in units of 4 KB.
uint32_t LocalMemorySizeCode(uint32_t bytes);

// Copies the dispatch's own descriptor to its entry for `region` in the descriptor table.
std::byte* CopyInterfaceDescriptor(const CDispatchRecord& record, uint32_t region);

// Null for a kernel that needs none.
const SurfaceMemory* FindPrivateMemorySurface(const COCLKernel& kernel);

// Each with the offset of its state. Their memory belongs to the command and to the queue, not to the kernel.
std::vector<std::pair<uint32_t, QueueSurface>> PrintfAndDebugSurfacesOf(const CDispatchRecord& record);

}  // namespace QUARN
