/*
 * Puts GPU allocations over host memory, either a zeroed block made here or memory that the caller
 * supplies.
 */
#include "memory/host_allocation.h"

#include "windows/headers/os_interface.h"

namespace QUARN {

std::unique_ptr<CHostAllocation> AllocateZeroedGpuBlock(uint32_t size, LumoUsage usage, AllocationFlags flags) {
    auto allocation = std::make_unique<CHostAllocation>();
    allocation->block = AllocateAlignedZeroed(size);
    // The block is tested first, so Attach never gets null from here; on failure the unique_ptr
    // drops what was made.
    if (!allocation->block || !allocation->Attach(allocation->block.get(), size, usage, flags)) return nullptr;
    return allocation;
}

bool CHostAllocation::Attach(void* memory, uint32_t size, LumoUsage usage, AllocationFlags flags) {
    resource.hostPointer = memory;
    resource.size = size;
    return OsInterfaceInstance.AllocateDevBufferResource(resource, size, flags, usage);
}

}  // namespace QUARN
