// The kernel class of Kov8. Its kernels read the addresses of buffers from their cross-thread data.
#pragma once

#include "kernel/kernel.h"

namespace QUARN {

// Adds no data members, so whatever state these methods use is held by the base class. The
// encoders and the other private overrides can be called only through the base class's virtual
// methods, because their names are not accessible through this type.
class COCLKernelKov8 final : public COCLKernel {
public:
    COCLKernelKov8() : COCLKernel(KernelGeneration::Kov8) {}

    // The one override that callers may use directly. It takes the allocation's record along with
    // the pointer.
    cl_int AddExecInfoSvmPointer(const void* pointer, const SvmAllocationRecord& allocation) override;

private:
    // The address is passed as a full 64-bit number, apart from the size, which has 32 bits.
    void EncodeBufferSurfaceState(std::byte* state, uint32_t size, uint64_t address,
                                  uint32_t cacheControl) const override;
    void EncodeBufferSurfaceStateFromRequest(std::byte* state, const CSurfaceStateRequest& request) const override;
    void EncodeImageSurfaceState(std::byte* state, const CSurfaceStateRequest& request) const override;
    void EncodeImageBufferSurfaceState(std::byte* state, const CSurfaceStateRequest& request) const override;
    void EncodeMediaSurfaceState(std::byte* state, const CSurfaceStateRequest& request) const override;
    void WriteAcceleratorState(std::byte* state, const AcceleratorDescriptor& accelerator) override;
    bool AcceptsBufferType(cl_uint index, cl_mem_object_type type) const override;
    cl_int SetSvmArg(KernelArgDescriptor& argument, const void* pointer,
                     const SvmAllocationRecord& allocation) override;
    cl_int PackBuiltInArgs(const size_t* offset, BuiltInWorkSizes& sizes) override;
};

}  // namespace QUARN
