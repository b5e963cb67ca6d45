#include "kernel/kernel_kov8.h"

#include <algorithm>

#include "kernel/accelerator.h"
#include "kernel/sampler_state.h"
#include "kernel/surface_state_kov8.h"
#include "memory/svm_allocation.h"
#include "shared/source/text.h"
#include "windows/headers/gpu_address.h"

namespace QUARN {
namespace {

SurfaceMemory MemoryOf(const SvmAllocationRecord& allocation, const CSurfaceStateRequest& request) {
    return {.allocationHandle = request.allocationHandle,
            .allocationOffset = request.offset,
            .size = request.totalSize,
            .hostAddress = allocation.Base(),
            .cacheControl = LumoCachePolicyGetResourceMemoryObject(allocation.resource.description.get()),
            .readOnly = request.readOnly};
}

// How a filter treats the edges is part of the image's state, not of its own.
void SetMediaSurfaceFlag(std::byte* state, const AcceleratorDescriptor& accelerator) {
    constexpr uint32_t kMirrorModeBit = 0x2;
    CMediaSurfaceStateKov8(state).SetMirrorsAtEdges((accelerator.mode & kMirrorModeBit) != 0);
}

}  // namespace

void COCLKernelKov8::EncodeBufferSurfaceState(std::byte* state, uint32_t size, uint64_t address,
                                              uint32_t cacheControl) const {
    CSurfaceStateKov8 surface(state);
    surface.EncodeRawBufferSurfaceStateKov8(size, cacheControl);
    surface.SetAddress(address);
}

void COCLKernelKov8::EncodeBufferSurfaceStateFromRequest(std::byte* state, const CSurfaceStateRequest& request) const {
    CSurfaceStateKov8 surface(state);
    surface.EncodeBufferSurfaceStateKov8(request);
    if (request.structured) surface.SelectStructuredView(request);
    surface.SetAddress(request.baseAddress);
}

void COCLKernelKov8::EncodeImageSurfaceState(std::byte* state, const CSurfaceStateRequest& request) const {
    constexpr uint64_t kGpuAddressMask = (uint64_t{1} << 48) - 1;
    CSurfaceStateKov8 surface(state);
    surface.EncodeImageSurfaceStateKov8(request);
    surface.SelectChannels(request.format.channelOrder);
    surface.SetAddress(request.baseAddress != 0 ? request.baseAddress : request.gpuAddress & kGpuAddressMask);
    if (request.sampleCount > 1 && request.mcsSize != 0 && request.mcsGpuAddress != 0) {
        surface.SetMcsAddress(request.mcsGpuAddress);
    }
}

void COCLKernelKov8::EncodeImageBufferSurfaceState(std::byte* state, const CSurfaceStateRequest& request) const {
    CSurfaceStateKov8 surface(state);
    surface.EncodeImageBuffer(request);
    surface.SelectChannels(request.format.channelOrder);
    surface.SetAddress(request.baseAddress);
}

void COCLKernelKov8::EncodeMediaSurfaceState(std::byte* state, const CSurfaceStateRequest& request) const {
    CMediaSurfaceStateKov8(state).Encode(request, PatchInfo().builtInKind);
}

void COCLKernelKov8::WriteAcceleratorState(std::byte* state, const AcceleratorDescriptor& accelerator) {
    EncodeFilterState(state, accelerator);
    for (const auto& [offset, surface] : Bindings().surfaces) {
        if (surface.hasMediaState) SetMediaSurfaceFlag(SurfaceState(offset), accelerator);
    }
}

bool COCLKernelKov8::AcceptsBufferType(cl_uint index, cl_mem_object_type type) const {
    if (type != CL_MEM_OBJECT_BUFFER && type != CL_MEM_OBJECT_PIPE) return false;
    const auto info = PatchInfo().argumentInfo.find(index);
    return info == PatchInfo().argumentInfo.end() ||
           Contains(info->second.typeQualifier, "pipe") == (type == CL_MEM_OBJECT_PIPE);
}

// The surface is the whole allocation, wherever in it the pointer lies.
cl_int COCLKernelKov8::SetSvmArg(KernelArgDescriptor& argument, const void* pointer,
                                 const SvmAllocationRecord& allocation) {
    const CSurfaceStateRequest request = DescribeSvmSurface(allocation);
    BindBuffer(argument, request, MemoryOf(allocation, request), SignExtendedAddress(pointer));
    m_bindsCoherentMemory |= allocation.IsFineGrained();
    return CL_SUCCESS;
}

cl_int COCLKernelKov8::AddExecInfoSvmPointer(const void* pointer, const SvmAllocationRecord& allocation) {
    const auto place = std::ranges::lower_bound(m_execInfoSvm, pointer, {}, &ExecInfoSvmRecord::pointer);
    if (place != m_execInfoSvm.end() && place->pointer == pointer) return CL_INVALID_KERNEL;
    const CSurfaceStateRequest request = DescribeSvmSurface(allocation);
    m_execInfoSvm.insert(place,
                         {pointer, request.allocationHandle, request.offset, request.totalSize, request.readOnly});
    m_bindsCoherentMemory |= allocation.IsFineGrained();
    return CL_SUCCESS;
}

cl_int COCLKernelKov8::PackBuiltInArgs(const size_t* offset, BuiltInWorkSizes& sizes) {
    const BuiltInKernelKind kind = PatchInfo().builtInKind;
    if (kind == BuiltInKernelKind::MotionEstimation) return PackMotionEstimationArgs(offset, sizes);
    const bool isImageKernel = kind >= BuiltInKernelKind::Convolve && kind <= BuiltInKernelKind::BoolSum;
    return isImageKernel ? PackBuiltInKernelArgs(offset, sizes) : CL_SUCCESS;
}

}  // namespace QUARN
