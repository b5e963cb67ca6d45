#pragma once

#include <CL/cl.h>

#include <cstddef>

#include "memory/host_allocation.h"
#include "memory/surface_state_request.h"

namespace QUARN {

// The most that an application may ask for. Every block gets it, because the fill kernels count their offsets from the
// block's start in whole patterns of up to this size.
inline constexpr cl_uint kSvmAlignment = 128;

// One block of shared virtual memory, which the host and the GPU see at the same address. The context's SVM registry
// owns the record; nothing in it changes while the allocation lives.
struct SvmAllocationRecord : CHostAllocation {
    cl_svm_mem_flags flags = 0;
    size_t size = 0;  // as asked for; pointers are looked up within it

    std::byte* Base() const { return block.get(); }
    size_t OffsetOf(const void* pointer) const { return AddressOf(pointer) - AddressOf(Base()); }
    bool Contains(const void* pointer) const { return OffsetOf(pointer) < size; }
    bool IsFineGrained() const { return (flags & CL_MEM_SVM_FINE_GRAIN_BUFFER) != 0; }
};

// The whole allocation as one buffer surface.
CSurfaceStateRequest DescribeSvmSurface(const SvmAllocationRecord& allocation);

}  // namespace QUARN
