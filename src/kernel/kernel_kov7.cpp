#include "kernel/kernel_kov7.h"

#include "kernel/sampler_state.h"
#include "kernel/surface_state_kov7.h"

namespace QUARN {

void COCLKernelKov7::EncodeBufferSurfaceState(std::byte* state, uint32_t size, uint64_t, uint32_t cacheControl) const {
    CSurfaceStateKov7(state).EncodeInternalBuffer(size, cacheControl);
}

void COCLKernelKov7::EncodeBufferSurfaceStateFromRequest(std::byte* state, const CSurfaceStateRequest& request) const {
    CSurfaceStateKov7(state).EncodeBufferArgument(request);
}

void COCLKernelKov7::EncodeImageSurfaceState(std::byte* state, const CSurfaceStateRequest& request) const {
    CSurfaceStateKov7 surface(state);
    surface.EncodeImageSurfaceStateKov7(request);
    surface.SelectChannels(request.format.channelOrder);
}

void COCLKernelKov7::EncodeImageBufferSurfaceState(std::byte* state, const CSurfaceStateRequest& request) const {
    CSurfaceStateKov7 surface(state);
    surface.EncodeImageBuffer(request);
    surface.SelectChannels(request.format.channelOrder);
}

void COCLKernelKov7::EncodeMediaSurfaceState(std::byte* state, const CSurfaceStateRequest& request) const {
    CMediaSurfaceStateKov7(state).Encode(request);
}

void COCLKernelKov7::WriteAcceleratorState(std::byte* state, const AcceleratorDescriptor& accelerator) {
    EncodeMotionEstimationState(state, accelerator);
}

bool COCLKernelKov7::AcceptsBufferType(cl_uint, cl_mem_object_type type) const { return type == CL_MEM_OBJECT_BUFFER; }

// Motion estimation is all that this generation has built in.
cl_int COCLKernelKov7::PackBuiltInArgs(const size_t* offset, BuiltInWorkSizes& sizes) {
    return PackMotionEstimationArgs(offset, sizes);
}

}  // namespace QUARN
