// The tables through which the ICD loader and the vendor's tools call the runtime, and the lookup of extensions by
// name.

#include <CL/cl_d3d10.h>
#include <CL/cl_d3d11.h>
#include <CL/cl_dx9_media_sharing.h>
#include <CL/opencl.h>

#include <algorithm>
#include <string_view>

#include "api/vendor_entries.h"
#include "shared/source/platform.h"

namespace QUARN {

std::atomic<const void*> IcdDispatchPointer = nullptr;
std::atomic<const void*> VendorExtensionPointer = nullptr;

namespace {

template <typename Function>
void* Entry(Function* function) {
    return reinterpret_cast<void*>(function);
}

// Both orders are fixed by the callers, and the vendor table directly follows the loader's.
struct DispatchTables {
    void* IcdDispatchTable[137];
    void* VendorExtensionTable[18];
};

const DispatchTables kTables = {
    {
        Entry(clGetPlatformIDs),  // 0
        Entry(clGetPlatformInfo),
        Entry(clGetDeviceIDs),
        Entry(clGetDeviceInfo),
        Entry(clCreateContext),
        Entry(clCreateContextFromType),
        Entry(clRetainContext),
        Entry(clReleaseContext),
        Entry(clGetContextInfo),
        Entry(clCreateCommandQueue),
        Entry(clRetainCommandQueue),  // 10
        Entry(clReleaseCommandQueue),
        Entry(clGetCommandQueueInfo),
        Entry(clSetCommandQueueProperty),
        Entry(clCreateBuffer),
        Entry(clCreateImage2D),
        Entry(clCreateImage3D),
        Entry(clRetainMemObject),
        Entry(clReleaseMemObject),
        Entry(clGetSupportedImageFormats),
        Entry(clGetMemObjectInfo),  // 20
        Entry(clGetImageInfo),
        Entry(clCreateSampler),
        Entry(clRetainSampler),
        Entry(clReleaseSampler),
        Entry(clGetSamplerInfo),
        Entry(clCreateProgramWithSource),
        Entry(clCreateProgramWithBinary),
        Entry(clRetainProgram),
        Entry(clReleaseProgram),
        Entry(clBuildProgram),  // 30
        Entry(clUnloadCompiler),
        Entry(clGetProgramInfo),
        Entry(clGetProgramBuildInfo),
        Entry(clCreateKernel),
        Entry(clCreateKernelsInProgram),
        Entry(clRetainKernel),
        Entry(clReleaseKernel),
        Entry(clSetKernelArg),
        Entry(clGetKernelInfo),
        Entry(clGetKernelWorkGroupInfo),  // 40
        Entry(clWaitForEvents),
        Entry(clGetEventInfo),
        Entry(clRetainEvent),
        Entry(clReleaseEvent),
        Entry(clGetEventProfilingInfo),
        Entry(clFlush),
        Entry(clFinish),
        Entry(clEnqueueReadBuffer),
        Entry(clEnqueueWriteBuffer),
        Entry(clEnqueueCopyBuffer),  // 50
        Entry(clEnqueueReadImage),
        Entry(clEnqueueWriteImage),
        Entry(clEnqueueCopyImage),
        Entry(clEnqueueCopyImageToBuffer),
        Entry(clEnqueueCopyBufferToImage),
        Entry(clEnqueueMapBuffer),
        Entry(clEnqueueMapImage),
        Entry(clEnqueueUnmapMemObject),
        Entry(clEnqueueNDRangeKernel),
        Entry(clEnqueueTask),  // 60
        Entry(clEnqueueNativeKernel),
        Entry(clEnqueueMarker),
        Entry(clEnqueueWaitForEvents),
        Entry(clEnqueueBarrier),
        Entry(clGetExtensionFunctionAddress),
        Entry(clCreateFromGLBuffer),
        Entry(clCreateFromGLTexture2D),
        Entry(clCreateFromGLTexture3D),
        Entry(clCreateFromGLRenderbuffer),
        Entry(clGetGLObjectInfo),  // 70
        Entry(clGetGLTextureInfo),
        Entry(clEnqueueAcquireGLObjects),
        Entry(clEnqueueReleaseGLObjects),
        Entry(clGetGLContextInfoKHR),
        Entry(clGetDeviceIDsFromD3D10KHR),
        Entry(clCreateFromD3D10BufferKHR),
        Entry(clCreateFromD3D10Texture2DKHR),
        Entry(clCreateFromD3D10Texture3DKHR),
        Entry(clEnqueueAcquireD3D10ObjectsKHR),
        Entry(clEnqueueReleaseD3D10ObjectsKHR),  // 80
        Entry(clSetEventCallback),
        Entry(clCreateSubBuffer),
        Entry(clSetMemObjectDestructorCallback),
        Entry(clCreateUserEvent),
        Entry(clSetUserEventStatus),
        Entry(clEnqueueReadBufferRect),
        Entry(clEnqueueWriteBufferRect),
        Entry(clEnqueueCopyBufferRect),
        Entry(clCreateSubDevicesEXT),
        Entry(clRetainDeviceEXT),  // 90
        Entry(clReleaseDeviceEXT),
        Entry(clCreateEventFromGLsyncKHR),
        Entry(clCreateSubDevices),
        Entry(clRetainDevice),
        Entry(clReleaseDevice),
        Entry(clCreateImage),
        Entry(clCreateProgramWithBuiltInKernels),
        Entry(clCompileProgram),
        Entry(clLinkProgram),
        Entry(clUnloadPlatformCompiler),  // 100
        Entry(clGetKernelArgInfo),
        Entry(clEnqueueFillBuffer),
        Entry(clEnqueueFillImage),
        Entry(clEnqueueMigrateMemObjects),
        Entry(clEnqueueMarkerWithWaitList),
        Entry(clEnqueueBarrierWithWaitList),
        Entry(clGetExtensionFunctionAddressForPlatform),
        Entry(clCreateFromGLTexture),
        Entry(clGetDeviceIDsFromD3D11KHR),
        Entry(clCreateFromD3D11BufferKHR),  // 110
        Entry(clCreateFromD3D11Texture2DKHR),
        Entry(clCreateFromD3D11Texture3DKHR),
        Entry(clCreateFromDX9MediaSurfaceKHR),
        Entry(clEnqueueAcquireD3D11ObjectsKHR),
        Entry(clEnqueueReleaseD3D11ObjectsKHR),
        Entry(clGetDeviceIDsFromDX9MediaAdapterKHR),
        Entry(clEnqueueAcquireDX9MediaSurfacesKHR),
        Entry(clEnqueueReleaseDX9MediaSurfacesKHR),
        nullptr,
        nullptr,  // 120
        nullptr,
        nullptr,
        Entry(clCreateCommandQueueWithProperties),
        Entry(clCreatePipe),
        Entry(clGetPipeInfo),
        Entry(clSVMAlloc),
        Entry(clSVMFree),
        Entry(clEnqueueSVMFree),
        Entry(clEnqueueSVMMemcpy),
        Entry(clEnqueueSVMMemFill),  // 130
        Entry(clEnqueueSVMMap),
        Entry(clEnqueueSVMUnmap),
        Entry(clCreateSamplerWithProperties),
        Entry(clSetKernelArgSVMPointer),
        Entry(clSetKernelExecInfo),
        Entry(clGetKernelSubGroupInfoKHR),
    },
    {
        Entry(clGetKernelArgInfo),  // 0
        Entry(clGetDeviceIDsFromDX9ZORVA),
        Entry(clCreateFromDX9MediaSurfaceZORVA),
        Entry(clEnqueueAcquireDX9ObjectsZORVA),
        Entry(clEnqueueReleaseDX9ObjectsZORVA),
        Entry(QueryImagePitches),
        Entry(clCreatePerfCountersCommandQueueZORVA),
        Entry(clCreateAcceleratorZORVA),
        Entry(clGetAcceleratorInfoZORVA),
        Entry(clRetainAcceleratorZORVA),
        Entry(clReleaseAcceleratorZORVA),  // 10
        Entry(clCreateProfiledProgramWithSourceZORVA),
        Entry(clCreateKernelProfilingJournalZORVA),
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        Entry(CreatePipeWithHostMemory),
    },
};

struct NamedFunction {
    std::string_view name;
    void* address;
};

const NamedFunction kExtensionFunctions[] = {
    {"clGetDeviceIDsFromDX9ZORVA", Entry(clGetDeviceIDsFromDX9ZORVA)},
    {"clCreateFromDX9MediaSurfaceZORVA", Entry(clCreateFromDX9MediaSurfaceZORVA)},
    {"clEnqueueAcquireDX9ObjectsZORVA", Entry(clEnqueueAcquireDX9ObjectsZORVA)},
    {"clEnqueueReleaseDX9ObjectsZORVA", Entry(clEnqueueReleaseDX9ObjectsZORVA)},
    {"clCreatePerfCountersCommandQueueZORVA", Entry(clCreatePerfCountersCommandQueueZORVA)},
    {"clCreateAcceleratorZORVA", Entry(clCreateAcceleratorZORVA)},
    {"clGetAcceleratorInfoZORVA", Entry(clGetAcceleratorInfoZORVA)},
    {"clRetainAcceleratorZORVA", Entry(clRetainAcceleratorZORVA)},
    {"clReleaseAcceleratorZORVA", Entry(clReleaseAcceleratorZORVA)},
    {"clCreateProfiledProgramWithSourceZORVA", Entry(clCreateProfiledProgramWithSourceZORVA)},
    {"clCreateKernelProfilingJournalZORVA", Entry(clCreateKernelProfilingJournalZORVA)},
    {"clSVMAllocZORVA", Entry(clSVMAlloc)},
    {"clSVMFreeZORVA", Entry(clSVMFree)},
    {"clEnqueueSVMFreeZORVA", Entry(clEnqueueSVMFree)},
    {"clEnqueueSVMMemcpyZORVA", Entry(clEnqueueSVMMemcpy)},
    {"clEnqueueSVMMemFillZORVA", Entry(clEnqueueSVMMemFill)},
    {"clEnqueueSVMMapZORVA", Entry(clEnqueueSVMMap)},
    {"clEnqueueSVMUnmapZORVA", Entry(clEnqueueSVMUnmap)},
    {"clSetKernelArgSVMPointerZORVA", Entry(clSetKernelArgSVMPointer)},
    {"clSetKernelExecInfoZORVA", Entry(clSetKernelExecInfo)},
};

void* GetExtensionFunctionAddressImpl(const char* name) {
    if (!name) return nullptr;
    if (std::string_view(name) == "clIcdGetPlatformIDsKHR") {
        // Only a loader asks for this, and it does so before it has seen any handle.
        IcdDispatchPointer = kTables.IcdDispatchTable;
        VendorExtensionPointer = kTables.VendorExtensionTable;
        return Entry(clIcdGetPlatformIDsKHR);
    }
    const auto function = std::ranges::find(kExtensionFunctions, name, &NamedFunction::name);
    return function == std::end(kExtensionFunctions) ? nullptr : function->address;
}

}  // namespace
}  // namespace QUARN

using namespace QUARN;

void* CL_API_CALL clGetExtensionFunctionAddress(const char* name) { return GetExtensionFunctionAddressImpl(name); }

void* CL_API_CALL clGetExtensionFunctionAddressForPlatform(cl_platform_id platform, const char* name) {
    if (platform && platform != PlatformHandle()) return nullptr;
    return GetExtensionFunctionAddressImpl(name);
}

cl_int CL_API_CALL clIcdGetPlatformIDsKHR(cl_uint capacity, cl_platform_id* platforms, cl_uint* platformCount) {
    return clGetPlatformIDs(capacity, platforms, platformCount);
}
