#include "shared/source/error_strings.h"

#include <CL/cl_d3d10.h>
#include <CL/cl_d3d11.h>
#include <CL/cl_dx9_media_sharing.h>

#include <algorithm>
#include <iterator>

namespace QUARN {
namespace {

struct ErrorString {
    cl_int code;
    const char* text;
};

constexpr ErrorString ErrorStringMap[] = {
    {CL_DEVICE_NOT_FOUND, "Device not found."},
    {CL_DEVICE_NOT_AVAILABLE, "Device not available."},
    {CL_COMPILER_NOT_AVAILABLE, "Compiler not available."},
    {CL_MEM_OBJECT_ALLOCATION_FAILURE, "Memory object allocation failure."},
    {CL_OUT_OF_RESOURCES, "Out of resources."},
    {CL_OUT_OF_HOST_MEMORY, "Out of host memory."},
    {CL_PROFILING_INFO_NOT_AVAILABLE, "Profiling info not available."},
    {CL_MEM_COPY_OVERLAP, "Memory copy overlap."},
    {CL_IMAGE_FORMAT_MISMATCH, "Image format mismatch."},
    {CL_IMAGE_FORMAT_NOT_SUPPORTED, "Image format not supported."},
    {CL_BUILD_PROGRAM_FAILURE, "Build program failure."},
    {CL_MAP_FAILURE, "Map failure."},
    {CL_MISALIGNED_SUB_BUFFER_OFFSET, "Misaligned sub-buffer offset."},
    {CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST, "Execute status error for events in wait list."},
    {CL_COMPILE_PROGRAM_FAILURE, "Compile program failure."},
    {CL_LINK_PROGRAM_FAILURE, "Link program failure."},
    {CL_KERNEL_ARG_INFO_NOT_AVAILABLE, "Invalid argument info not available."},
    {CL_INVALID_VALUE, "Invalid value."},
    {CL_INVALID_DEVICE_TYPE, "Invalid device type."},
    {CL_INVALID_PLATFORM, "Invalid platform."},
    {CL_INVALID_DEVICE, "Invalid device."},
    {CL_INVALID_CONTEXT, "Invalid context."},
    {CL_INVALID_QUEUE_PROPERTIES, "Invalid queue properties."},
    {CL_INVALID_COMMAND_QUEUE, "Invalid command queue."},
    {CL_INVALID_HOST_PTR, "Invalid host pointer."},
    {CL_INVALID_MEM_OBJECT, "Invalid memory object."},
    {CL_INVALID_IMAGE_FORMAT_DESCRIPTOR, "Invalid image format descriptor."},
    {CL_INVALID_IMAGE_SIZE, "Invalid image size."},
    {CL_INVALID_SAMPLER, "Invalid sampler."},
    {CL_INVALID_BINARY, "Invalid binary."},
    {CL_INVALID_BUILD_OPTIONS, "Invalid build options."},
    {CL_INVALID_PROGRAM, "Invalid program."},
    {CL_INVALID_PROGRAM_EXECUTABLE, "Invalid program executable."},
    {CL_INVALID_KERNEL_NAME, "Invalid kernel name."},
    {CL_INVALID_KERNEL_DEFINITION, "Invalid kernel definition."},
    {CL_INVALID_KERNEL, "Invalid kernel."},
    {CL_INVALID_ARG_INDEX, "Invalid argument index."},
    {CL_INVALID_ARG_VALUE, "Invalid argument value."},
    {CL_INVALID_ARG_SIZE, "Invalid argument size."},
    {CL_INVALID_KERNEL_ARGS, "Invalid kernel arguments."},
    {CL_INVALID_WORK_DIMENSION, "Invalid work dimension."},
    {CL_INVALID_WORK_GROUP_SIZE, "Invalid work group size."},
    {CL_INVALID_WORK_ITEM_SIZE, "Invalid work item size."},
    {CL_INVALID_GLOBAL_OFFSET, "Invalid global offset."},
    {CL_INVALID_EVENT_WAIT_LIST, "Invalid event wait list."},
    {CL_INVALID_EVENT, "Invalid event."},
    {CL_INVALID_OPERATION, "Invalid operation."},
    {CL_INVALID_GL_OBJECT, "Invalid GL object."},
    {CL_INVALID_BUFFER_SIZE, "Invalid buffer size."},
    {CL_INVALID_MIP_LEVEL, "Invalid MIP level."},
    {CL_INVALID_GLOBAL_WORK_SIZE, "Invalid global work size."},
    {CL_INVALID_PROPERTY, "Invalid property."},
    {CL_INVALID_D3D10_DEVICE_KHR, "Invalid D3D10 device."},
    {CL_INVALID_D3D10_RESOURCE_KHR, "Invalid D3D10 resource."},
    {CL_D3D10_RESOURCE_ALREADY_ACQUIRED_KHR, "D3D10 resource already acquired."},
    {CL_D3D10_RESOURCE_NOT_ACQUIRED_KHR, "D3D10 resource not acquired."},
    {CL_INVALID_D3D11_DEVICE_KHR, "Invalid D3D11 device."},
    {CL_INVALID_D3D11_RESOURCE_KHR, "Invalid D3D11 resource."},
    {CL_D3D11_RESOURCE_ALREADY_ACQUIRED_KHR, "D3D11 resource already acquired."},
    {CL_D3D11_RESOURCE_NOT_ACQUIRED_KHR, "D3D11 resource not acquired."},
    {CL_INVALID_DX9_MEDIA_ADAPTER_KHR, "Invalid D3D9 device."},
    {CL_INVALID_DX9_MEDIA_SURFACE_KHR, "Invalid D3D9 resource."},
    {CL_DX9_MEDIA_SURFACE_ALREADY_ACQUIRED_KHR, "D3D9 resource already acquired."},
    {CL_DX9_MEDIA_SURFACE_NOT_ACQUIRED_KHR, "D3D9 resource not acquired."},
};

}  // namespace

const char* GetErrorString(cl_int code) {
    const auto entry = std::ranges::find(ErrorStringMap, code, &ErrorString::code);
    return entry == std::end(ErrorStringMap) ? nullptr : entry->text;
}

}  // namespace QUARN
