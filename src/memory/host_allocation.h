#pragma once

#include <memory>

#include "lumo/cache_policy.h"
#include "shared/source/aligned_block.h"
#include "windows/headers/dev_resource.h"

namespace QUARN {

// A GPU allocation over host memory: over a block of its own, or over the application's. It has one owner and no lock.
class CHostAllocation {
public:
    // Makes the GPU allocation over `memory`, which is `block` or outlives this object.
    bool Attach(void* memory, uint32_t size, LumoUsage usage, AllocationFlags flags = kSystemMemoryBuffer);

    std::byte* Bytes() const { return static_cast<std::byte*>(resource.hostPointer); }

    AlignedBlock block;
    CDevResource resource;
};

// A zeroed, page-aligned block that the GPU can reach. Null when either cannot be had.
std::unique_ptr<CHostAllocation> AllocateZeroedGpuBlock(uint32_t size, LumoUsage usage,
                                                        AllocationFlags flags = kSystemMemoryBuffer);

}  // namespace QUARN
