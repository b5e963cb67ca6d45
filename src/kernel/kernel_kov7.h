// The kernel class of Kov7_5. Its kernels reach all memory through the binding table, so it knows neither shared
// virtual memory nor pipes and writes no address.
#pragma once

#include "kernel/kernel.h"

namespace QUARN {

class COCLKernelKov7 final : public COCLKernel {
public:
    COCLKernelKov7() : COCLKernel(KernelGeneration::Kov7) {}

private:
    void EncodeBufferSurfaceState(std::byte* state, uint32_t size, uint64_t address,
                                  uint32_t cacheControl) const override;
    void EncodeBufferSurfaceStateFromRequest(std::byte* state, const CSurfaceStateRequest& request) const override;
    void EncodeImageSurfaceState(std::byte* state, const CSurfaceStateRequest& request) const override;
    void EncodeImageBufferSurfaceState(std::byte* state, const CSurfaceStateRequest& request) const override;
    void EncodeMediaSurfaceState(std::byte* state, const CSurfaceStateRequest& request) const override;
    void WriteAcceleratorState(std::byte* state, const AcceleratorDescriptor& accelerator) override;
    bool AcceptsBufferType(cl_uint index, cl_mem_object_type type) const override;
    cl_int PackBuiltInArgs(const size_t* offset, BuiltInWorkSizes& sizes) override;
};

}  // namespace QUARN
