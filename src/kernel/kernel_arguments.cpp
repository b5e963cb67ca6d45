// Setting the arguments that bind an object. Each setter makes all its checks before it changes anything.
#include <charconv>
#include <utility>

#include "command/device_queue.h"
#include "instrumentation/debug_settings.h"
#include "kernel/accelerator.h"
#include "kernel/kernel.h"
#include "kernel/sampler_state.h"
#include "kernel/surface_state.h"
#include "memory/mem_object.h"
#include "memory/sampler.h"
#include "shared/source/status.h"
#include "shared/source/text.h"
#include "shared/source/type_sizes.h"

namespace QUARN {
namespace {

cl_mem_object_type ImageArgKindToMemObjectType(ImageArgKind kind) {
    switch (kind) {
    case ImageArgKind::Buffer: return CL_MEM_OBJECT_IMAGE1D_BUFFER;
    case ImageArgKind::Image1D: return CL_MEM_OBJECT_IMAGE1D;
    case ImageArgKind::Image1DArray: return CL_MEM_OBJECT_IMAGE1D_ARRAY;
    case ImageArgKind::Image2DArray:
    case ImageArgKind::Image2DArrayDepth:
    case ImageArgKind::Image2DArrayMultisampled:
    case ImageArgKind::Image2DArrayMultisampledDepth: return CL_MEM_OBJECT_IMAGE2D_ARRAY;
    case ImageArgKind::Image3D: return CL_MEM_OBJECT_IMAGE3D;
    default: return CL_MEM_OBJECT_IMAGE2D;
    }
}

// The compiler gives the size of a type that the runtime cannot know as "name;size".
std::optional<uint32_t> DeclaredTypeSize(std::string_view typeName) {
    const size_t separator = typeName.find(';');
    if (separator == typeName.npos) return LookupTypeSize(typeName);
    uint32_t size = 0;
    std::from_chars(typeName.data() + separator + 1, typeName.data() + typeName.size(), size);
    return size;
}

SurfaceMemory MemoryOf(COCLMemObject& object, const CSurfaceStateRequest& request) {
    return {
        .object = &object, .size = request.totalSize, .auxiliarySize = request.mcsSize, .readOnly = request.readOnly};
}

bool IsBuffer(KernelArgKind kind) { return kind == KernelArgKind::Buffer || kind == KernelArgKind::ConstantBuffer; }

bool WritesWideAddresses(KernelGeneration generation) {
    return generation == KernelGeneration::Kov8 && DebugSettingsInstance.ForceStatelessAddressing != 0;
}

}  // namespace

bool COCLKernel::HasArgument(cl_uint index) const {
    return m_bindings.arguments.contains(index) || FindDataParameter({DataParameterKind::ArgumentValue, index});
}

KernelArgKind COCLKernel::GetArgKind(cl_uint index) const {
    const auto entry = m_bindings.arguments.find(index);
    return entry == m_bindings.arguments.end() ? KernelArgKind::ByValue : entry->second.kind;
}

cl_int COCLKernel::SetArg(cl_uint index, size_t size, const void* value) {
    const auto entry = m_bindings.arguments.find(index);
    if (entry == m_bindings.arguments.end()) return SetValueArg(index, size, value);
    KernelArgDescriptor& argument = entry->second;
    if (!MatchesObjectSize(argument, size)) return CL_INVALID_ARG_SIZE;

    switch (argument.kind) {
    case KernelArgKind::Buffer:
    case KernelArgKind::ConstantBuffer: return SetBufferArg(argument, ArgumentHandle<cl_mem>(value));
    case KernelArgKind::Image: return SetImageArg(argument, ArgumentHandle<cl_mem>(value));
    case KernelArgKind::Sampler: return SetSamplerArg(argument, ArgumentHandle<cl_sampler>(value));
    case KernelArgKind::Accelerator: return SetAcceleratorArg(argument, ArgumentHandle<cl_accelerator_zorva>(value));
    default: return SetQueueHandleArg(index, ArgumentHandle<cl_command_queue>(value));
    }
}

cl_int COCLKernel::SetQueueHandleArg(cl_uint index, cl_command_queue queue) {
    if (!queue || !queue->object->IsDeviceQueue()) return CL_INVALID_ARG_VALUE;
    COCLDeviceQueue& deviceQueue = DeviceQueueOf(queue);
    SetDeviceQueueArg(index, deviceQueue);
    m_bindings.arguments.at(index).deviceQueue = &deviceQueue;
    return CL_SUCCESS;
}

void COCLKernel::SetDeviceQueueArg(cl_uint index, const COCLDeviceQueue& queue) {
    const CSurfaceStateRequest storage = queue.FillQueueSurfaceRequest();
    BindBuffer(m_bindings.arguments.at(index), storage,
               {.allocationHandle = storage.allocationHandle, .size = storage.totalSize}, storage.baseAddress);
}

cl_int COCLKernel::SetArgSvmPointer(cl_uint index, const void* pointer, const SvmAllocationRecord* allocation) {
    if (!HasArgument(index)) return CL_INVALID_ARG_INDEX;
    if (!IsBuffer(GetArgKind(index))) return CL_INVALID_ARG_VALUE;
    KernelArgDescriptor& argument = m_bindings.arguments.at(index);
    if (!MatchesObjectSize(argument, sizeof(pointer))) return CL_INVALID_ARG_SIZE;
    return allocation ? SetSvmArg(argument, pointer, *allocation) : SetBufferArg(argument, nullptr);
}

cl_int COCLKernel::SetSvmArg(KernelArgDescriptor&, const void*, const SvmAllocationRecord&) {
    return CL_INVALID_ARG_VALUE;
}

cl_int COCLKernel::AddExecInfoSvmPointer(const void*, const SvmAllocationRecord&) { return CL_INVALID_KERNEL; }

cl_int COCLKernel::PrepareBuiltInArgs(cl_uint workDim, const size_t* offset, const size_t*& globalSize,
                                      const size_t*& localSize, BuiltInWorkSizes& storage) {
    if (!m_isBuiltIn) return CL_SUCCESS;
    if (workDim != storage.global.size()) return CL_INVALID_WORK_DIMENSION;
    if (localSize) return CL_INVALID_WORK_GROUP_SIZE;
    storage = {.global = {globalSize[0], globalSize[1]}, .local = {1, 1}};
    CL_TRY(PackBuiltInArgs(offset, storage));
    globalSize = storage.global.data();
    localSize = storage.local.data();
    return CL_SUCCESS;
}

bool COCLKernel::MatchesDeclaredType(cl_uint index, size_t size) const {
    const auto info = m_patchInfo.argumentInfo.find(index);
    if (info == m_patchInfo.argumentInfo.end()) return true;
    const std::string& typeName = info->second.typeName;
    if (typeName.empty() || Contains(typeName, "*")) return true;

    const std::optional<uint32_t> declared = DeclaredTypeSize(typeName);
    if (!declared) return false;
    // The scheduler kernel copies a block's values in whole dwords.
    return size == (m_isBlockKernel && IsKov8() ? AlignUp(*declared, sizeof(uint32_t)) : *declared);
}

bool COCLKernel::MatchesObjectSize(const KernelArgDescriptor& argument, size_t size) const {
    const bool isAddress = IsBuffer(argument.kind) || argument.kind == KernelArgKind::DeviceQueue;
    return argument.expectedSize == (isAddress && WritesWideAddresses(m_generation) ? uint64_t{size} * 2 : size);
}

cl_int COCLKernel::SetBufferArg(KernelArgDescriptor& argument, cl_mem buffer) {
    if (!buffer) {
        const CSurfaceStateRequest nothing{.format = {.surfaceFormat = surface_format::kRaw},
                                           .surfaceType = SurfaceType::Null};
        BindBuffer(argument, nothing, {.isNull = true}, 0);
        return CL_SUCCESS;
    }
    if (!AcceptsBufferType(argument.index, buffer->type)) return CL_INVALID_ARG_VALUE;

    COCLMemObject& object = *buffer->object;
    const CSurfaceStateRequest request = object.DescribeSurface();
    const bool knowsAddress = object.HasKnownAddress() && !request.shared;
    BindBuffer(argument, request, MemoryOf(object, request),
               knowsAddress ? std::optional<uint64_t>(request.baseAddress) : std::nullopt);
    m_bindsCoherentMemory |= (object.SvmFlags() & CL_MEM_SVM_FINE_GRAIN_BUFFER) != 0;
    return CL_SUCCESS;
}

void COCLKernel::BindBuffer(KernelArgDescriptor& argument, const CSurfaceStateRequest& request,
                            const SurfaceMemory& memory, std::optional<uint64_t> address) {
    KernelSurfaceRecord& surface = m_bindings.surfaces.at(argument.stateOffset);
    surface.memory = memory;
    if (surface.crossThreadOffset && address) {
        const size_t width = WritesWideAddresses(m_generation) ? sizeof(uint64_t) : sizeof(uint32_t);
        std::memcpy(&m_crossThreadData[*surface.crossThreadOffset], &*address, width);
    }
    surface.memory.needsAddressPatch = surface.crossThreadOffset && !address;

    EncodeBufferSurfaceStateFromRequest(RestoreSurfaceState(argument.stateOffset), request);
    argument.memObject = memory.object;
    MarkSlotSet(argument.isSet);
}

cl_int COCLKernel::SetImageArg(KernelArgDescriptor& argument, cl_mem image) {
    if (!image || image->type != ImageArgKindToMemObjectType(argument.imageKind)) return CL_INVALID_ARG_VALUE;

    CSurfaceStateRequest request = image->object->DescribeSurface();
    m_bindings.surfaces.at(argument.stateOffset).memory = MemoryOf(*image->object, request);
    if (argument.imageKind == ImageArgKind::Media) {
        // This state is not reset to its template: it holds a flag of the accelerator, which may be set already.
        EncodeMediaSurfaceState(SurfaceState(argument.stateOffset), request);
    } else if (argument.imageKind == ImageArgKind::Buffer) {
        EncodeImageBufferSurfaceState(RestoreSurfaceState(argument.stateOffset), request);
    } else {
        constexpr uint32_t kPixelsPerBlock = 4;
        if (argument.imageKind == ImageArgKind::MediaBlock) request.width /= kPixelsPerBlock;
        EncodeImageSurfaceState(RestoreSurfaceState(argument.stateOffset), request);
    }
    PatchImageParameters(argument, request);
    argument.memObject = image->object;
    MarkSlotSet(argument.isSet);
    return CL_SUCCESS;
}

cl_int COCLKernel::SetSamplerArg(KernelArgDescriptor& argument, cl_sampler sampler) {
    if (!sampler) return CL_INVALID_ARG_VALUE;

    const SamplerDescription& description = sampler->object->GetSamplerDescription();
    std::byte* state = &m_dynamicStateHeap[argument.stateOffset];
    std::memcpy(state, &DynamicStateTemplate()[argument.stateOffset], kSamplerStateSize);
    EncodeSamplerState(state, description);
    PatchSamplerParameters(argument, description);
    argument.sampler = sampler->object;
    MarkSlotSet(argument.isSet);
    return CL_SUCCESS;
}

cl_int COCLKernel::SetAcceleratorArg(KernelArgDescriptor& argument, cl_accelerator_zorva accelerator) {
    if (!accelerator) return CL_INVALID_ARG_VALUE;
    const AcceleratorDescriptor descriptor = accelerator->object->GetDescriptor();
    if (AcceleratorTypeToBuiltInKind(descriptor.type) != argument.builtInKind) return CL_INVALID_ACCELERATOR_TYPE_ZORVA;

    std::byte* state = &m_dynamicStateHeap[argument.stateOffset];
    std::memcpy(state, &DynamicStateTemplate()[argument.stateOffset], SamplerArgumentStateSize(argument.builtInKind));
    WriteAcceleratorState(state, descriptor);
    PatchAcceleratorParameters(argument, descriptor);
    argument.accelerator = accelerator->object;
    MarkSlotSet(argument.isSet);
    return CL_SUCCESS;
}

// Some fields are written only for some objects, and must not keep the values of the object that was bound before.
std::byte* COCLKernel::RestoreSurfaceState(uint32_t offset) {
    std::memcpy(SurfaceState(offset), &SurfaceStateTemplate()[offset], SurfaceStateSize(m_generation));
    return SurfaceState(offset);
}

void COCLKernel::MarkSlotSet(bool& isSet) {
    if (!std::exchange(isSet, true)) --m_unsetSlots;
}

}  // namespace QUARN
