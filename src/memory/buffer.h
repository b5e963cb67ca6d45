#pragma once

#include "memory/mem_object.h"

namespace QUARN {

struct SvmAllocationRecord;

// A buffer always lives in host memory that the GPU reaches directly: a block of its own, the application's memory, a
// part of its parent, or a part of an SVM allocation.
class COCLBuffer : public COCLMemObject {
public:
    // The GPU addresses a buffer in whole 32-bit words.
    static constexpr uint32_t kAddressAlignment = 4;

    cl_int Initialize(cl_mem_flags flags, size_t size, void* hostPtr);
    cl_int InitializeSubBuffer(cl_mem parent, cl_mem_flags flags, const cl_buffer_region& region);
    // `hostPtr` lies inside `allocation`.
    cl_int InitializeFromSvm(cl_mem_flags flags, size_t size, void* hostPtr, const SvmAllocationRecord& allocation);

    CSurfaceStateRequest DescribeSurface() const override;

    // Kernels see the buffer as 32-bit elements; the profiler wants that for its journal.
    void MarkStructured() { m_structured = true; }

    bool IsRectInBounds(const size_t* origin, const size_t* region, size_t rowPitch, size_t slicePitch) const;
    // True for two sub-buffers of one parent that have bytes in common.
    bool OverlapsSubBuffer(const COCLBuffer& other) const;

protected:
    using COCLMemObject::COCLMemObject;

    void SetBufferAttributes(cl_mem_flags flags, size_t size);
    cl_int RegisterHostMemory(std::byte* memory, size_t size, AllocationFlags extraFlags, bool unaligned);

private:
    cl_int AllocateBacking(const void* contents, AllocationFlags extraFlags);

    bool m_structured = false;
};

// A buffer that is shared with no graphics API.
class COCLNativeBuffer final : public COCLBuffer {
public:
    explicit COCLNativeBuffer(COCLContext& context) : COCLBuffer(context, SharingKind::None) {}
};

}  // namespace QUARN
