// Entry points for sharing with Direct3D 9, 10 and 11.

#include <CL/cl_d3d10.h>
#include <CL/cl_d3d11.h>
#include <CL/cl_dx9_media_sharing.h>

#include "api/sharing_frame.h"
#include "windows/headers/d3d9_image_object.h"

using namespace QUARN;

namespace {

// `check` says whether `object` belongs to the platform's device.
template <typename Check>
cl_int DiscoveryEntry(cl_platform_id platform, const void* object, cl_uint capacity, cl_device_id* devices,
                      cl_uint* deviceCount, Check&& check) {
    // The order of the tests decides which code a call with several bad arguments gets: platform
    // first, then the outputs, then the object.
    if (platform != PlatformHandle()) return CL_INVALID_PLATFORM;
    // With `devices` given, there must be room for at least one; without it, deviceCount must be
    // given. A null `devices` with capacity 0 and a deviceCount passes and only counts.
    if (devices ? capacity == 0 : !deviceCount) return CL_INVALID_VALUE;
    // Ends the call before `check` runs, so the platform functions get a non-null object from
    // here. Neither output is written.
    if (!object) return CL_DEVICE_NOT_FOUND;

    const cl_int code = check();
    // There is one device at most, so a capacity of 4 still fills only devices[0]. On a failed
    // check the array is left as it was.
    if (devices && code == CL_SUCCESS) devices[0] = PlatformInstance.Device().Id();
    // Written when the check fails too, so the caller then reads a count of 0 along with the error
    // code.
    if (deviceCount) *deviceCount = code == CL_SUCCESS ? 1 : 0;
    return code;
}

// Must run before the source is shared, since it settles which plane is meant; the Zorva entry
// reads planeBit right after it. The surface is tested first, so ChoosePlaneBit never gets a
// source without one.
cl_int ResolvePlane(DX9MediaSurface& source) {
    if (!source.surface) return CL_INVALID_DX9_MEDIA_SURFACE_KHR;
    return ChoosePlaneBit(source) ? CL_SUCCESS : CL_INVALID_VALUE;
}

// Common end of both Direct3D 9 create entries. Both validate the flags first, so validation sees
// what the caller passed, and the default access flag is added only for the context.
cl_int ShareSurface(cl_context context, cl_mem_flags flags, const DX9MediaSurface& source, cl_mem& image) {
    return CreateEntry(context, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
        return owner.CreateFromDX9MediaSurface(ApplyDefaultAccessFlag(flags), source, image);
    });
}

}  // namespace

// Direct3D 10

cl_int CL_API_CALL clGetDeviceIDsFromD3D10KHR(cl_platform_id platform, cl_d3d10_device_source_khr source, void* object,
                                              cl_d3d10_device_set_khr set, cl_uint capacity, cl_device_id* devices,
                                              cl_uint* deviceCount) {
    // The lambda captures by reference, which works because DiscoveryEntry runs it before
    // returning, and only after its own argument tests pass.
    return DiscoveryEntry(platform, object, capacity, devices, deviceCount,
                          [&] { return COCLPlatform::GetDeviceIDsFromD3D10KHR(source, object, set); });
}

cl_mem CL_API_CALL clCreateFromD3D10BufferKHR(cl_context context, cl_mem_flags flags, ID3D10Buffer* resource,
                                              cl_int* errcodeOut) {
    // ShareEntry gets the flags as the caller passed them, while the context gets them with the
    // default access flag applied.
    return ShareEntry(context, flags, errcodeOut, [&](COCLContext& owner, cl_mem& buffer) {
        return owner.CreateFromD3D10Buffer(ApplyDefaultAccessFlag(flags), resource, buffer);
    });
}

cl_mem CL_API_CALL clCreateFromD3D10Texture2DKHR(cl_context context, cl_mem_flags flags, ID3D10Texture2D* resource,
                                                 cl_uint subresource, cl_int* errcodeOut) {
    return ShareEntry(context, flags, errcodeOut, [&](COCLContext& owner, cl_mem& image) {
        // Direct3D numbers subresources as mip + slice * mip levels: in a texture array with 5
        // levels, mip 1 of slice 2 is 1 + 2 * 5 = 11.
        return owner.CreateFromD3D10Texture2D(ApplyDefaultAccessFlag(flags), resource, subresource, image);
    });
}

cl_mem CL_API_CALL clCreateFromD3D10Texture3DKHR(cl_context context, cl_mem_flags flags, ID3D10Texture3D* resource,
                                                 cl_uint subresource, cl_int* errcodeOut) {
    return ShareEntry(context, flags, errcodeOut, [&](COCLContext& owner, cl_mem& image) {
        // A 3D texture has no array slices, so its subresource number is simply the mip level.
        return owner.CreateFromD3D10Texture3D(ApplyDefaultAccessFlag(flags), resource, subresource, image);
    });
}

cl_int CL_API_CALL clEnqueueAcquireD3D10ObjectsKHR(cl_command_queue queue, cl_uint count, const cl_mem* objects,
                                                   cl_uint waitCount, const cl_event* waitList, cl_event* event) {
    // AcquireObjectsEntry turns the count and the pointer into `list` and finds the owner; the
    // wait list and the event go to the context as one argument.
    return AcquireObjectsEntry(queue, count, objects, [&](COCLContext& owner, auto list) {
        return owner.EnqueueAcquireD3D10Objects(queue, list, {waitCount, waitList, event});
    });
}

cl_int CL_API_CALL clEnqueueReleaseD3D10ObjectsKHR(cl_command_queue queue, cl_uint count, const cl_mem* objects,
                                                   cl_uint waitCount, const cl_event* waitList, cl_event* event) {
    // Counterpart of the acquire: the objects go back to Direct3D, which should not use them
    // between the two commands.
    return ReleaseObjectsEntry(queue, count, objects, [&](COCLContext& owner, auto list) {
        return owner.EnqueueReleaseD3D10Objects(queue, list, {waitCount, waitList, event});
    });
}

// Direct3D 11

cl_int CL_API_CALL clGetDeviceIDsFromD3D11KHR(cl_platform_id platform, cl_d3d11_device_source_khr source, void* object,
                                              cl_d3d11_device_set_khr set, cl_uint capacity, cl_device_id* devices,
                                              cl_uint* deviceCount) {
    // Differs from the Direct3D 10 query only in the platform function; the argument tests and the
    // way the outputs are filled are shared.
    return DiscoveryEntry(platform, object, capacity, devices, deviceCount,
                          [&] { return COCLPlatform::GetDeviceIDsFromD3D11KHR(source, object, set); });
}

cl_mem CL_API_CALL clCreateFromD3D11BufferKHR(cl_context context, cl_mem_flags flags, ID3D11Buffer* resource,
                                              cl_int* errcodeOut) {
    return ShareEntry(context, flags, errcodeOut, [&](COCLContext& owner, cl_mem& buffer) {
        return owner.CreateFromD3D11Buffer(ApplyDefaultAccessFlag(flags), resource, buffer);
    });
}

cl_mem CL_API_CALL clCreateFromD3D11Texture2DKHR(cl_context context, cl_mem_flags flags, ID3D11Texture2D* resource,
                                                 cl_uint subresource, cl_int* errcodeOut) {
    return ShareEntry(context, flags, errcodeOut, [&](COCLContext& owner, cl_mem& image) {
        return owner.CreateFromD3D11Texture2D(ApplyDefaultAccessFlag(flags), resource, subresource, image);
    });
}

cl_mem CL_API_CALL clCreateFromD3D11Texture3DKHR(cl_context context, cl_mem_flags flags, ID3D11Texture3D* resource,
                                                 cl_uint subresource, cl_int* errcodeOut) {
    // Same path as for Direct3D 10: ShareEntry reports the status through errcodeOut, and the
    // lambda only fills `image` and returns a code.
    return ShareEntry(context, flags, errcodeOut, [&](COCLContext& owner, cl_mem& image) {
        return owner.CreateFromD3D11Texture3D(ApplyDefaultAccessFlag(flags), resource, subresource, image);
    });
}

cl_int CL_API_CALL clEnqueueAcquireD3D11ObjectsKHR(cl_command_queue queue, cl_uint count, const cl_mem* objects,
                                                   cl_uint waitCount, const cl_event* waitList, cl_event* event) {
    return AcquireObjectsEntry(queue, count, objects, [&](COCLContext& owner, auto list) {
        return owner.EnqueueAcquireD3D11Objects(queue, list, {waitCount, waitList, event});
    });
}

cl_int CL_API_CALL clEnqueueReleaseD3D11ObjectsKHR(cl_command_queue queue, cl_uint count, const cl_mem* objects,
                                                   cl_uint waitCount, const cl_event* waitList, cl_event* event) {
    return ReleaseObjectsEntry(queue, count, objects, [&](COCLContext& owner, auto list) {
        return owner.EnqueueReleaseD3D11Objects(queue, list, {waitCount, waitList, event});
    });
}

// Direct3D 9, the Khronos extension

cl_int CL_API_CALL clGetDeviceIDsFromDX9MediaAdapterKHR(cl_platform_id platform, cl_uint adapterCount,
                                                        cl_dx9_media_adapter_type_khr* types, void* adapters,
                                                        cl_dx9_media_adapter_set_khr set, cl_uint capacity,
                                                        cl_device_id* devices, cl_uint* deviceCount) {
    // The adapter array stands in for the object, so a null array gives CL_DEVICE_NOT_FOUND. The
    // array is read as adapterCount pointers, and the count and the types are left to the platform
    // function.
    return DiscoveryEntry(platform, adapters, capacity, devices, deviceCount, [&] {
        return COCLPlatform::GetDeviceIDsFromMediaAdapterKHR(adapterCount, types, static_cast<void* const*>(adapters),
                                                             set);
    });
}

cl_mem CL_API_CALL clCreateFromDX9MediaSurfaceKHR(cl_context context, cl_mem_flags flags,
                                                  cl_dx9_media_adapter_type_khr adapterType, void* surfaceInfo,
                                                  cl_uint plane, cl_int* errcodeOut) {
    return Returning<cl_mem>(errcodeOut, [&](cl_mem& image) {
        // Comes first, so bad flags are reported ahead of a bad adapter type, a null surfaceInfo
        // or a bad plane.
        CL_TRY(ValidateSharingMemFlags(flags));
        // The range test works because the three adapter types, D3D9, D3D9Ex and DXVA, have
        // consecutive values. The null test must stay ahead of the cast below, which reads the
        // structure.
        if (adapterType < CL_ADAPTER_D3D9_KHR || adapterType > CL_ADAPTER_DXVA_KHR || !surfaceInfo) {
            return CL_INVALID_VALUE;
        }
        const auto& info = *static_cast<const cl_dx9_surface_info_khr*>(surfaceInfo);
        // Filled by position, so the values must follow the field order of DX9MediaSurface. The
        // resource and the shared handle are copied out, and the caller's structure is not used
        // after this.
        DX9MediaSurface source{info.resource, info.shared_handle, adapterType, plane};
        CL_TRY(ResolvePlane(source));
        return ShareSurface(context, flags, source, image);
    });
}

cl_int CL_API_CALL clEnqueueAcquireDX9MediaSurfacesKHR(cl_command_queue queue, cl_uint count, const cl_mem* objects,
                                                       cl_uint waitCount, const cl_event* waitList, cl_event* event) {
    return AcquireObjectsEntry(queue, count, objects, [&](COCLContext& owner, auto list) {
        // Both Direct3D 9 extensions share this context method; the command type tells it which
        // extension the call came through.
        return owner.EnqueueAcquireDX9Objects(queue, list, {waitCount, waitList, event},
                                              CL_COMMAND_ACQUIRE_DX9_MEDIA_SURFACES_KHR);
    });
}

cl_int CL_API_CALL clEnqueueReleaseDX9MediaSurfacesKHR(cl_command_queue queue, cl_uint count, const cl_mem* objects,
                                                       cl_uint waitCount, const cl_event* waitList, cl_event* event) {
    return ReleaseObjectsEntry(queue, count, objects, [&](COCLContext& owner, auto list) {
        // The release names its own command type, so it must be changed together with the acquire
        // above if the pairing ever changes.
        return owner.EnqueueReleaseDX9Objects(queue, list, {waitCount, waitList, event},
                                              CL_COMMAND_RELEASE_DX9_MEDIA_SURFACES_KHR);
    });
}

// Direct3D 9, the Zorva extension

cl_int CL_API_CALL clGetDeviceIDsFromDX9ZORVA(cl_platform_id platform, cl_dx9_device_source_zorva source, void* object,
                                              cl_dx9_device_set_zorva set, cl_uint capacity, cl_device_id* devices,
                                              cl_uint* deviceCount) {
    return DiscoveryEntry(platform, object, capacity, devices, deviceCount,
                          [&] { return COCLPlatform::GetDeviceIDsFromDX9ZORVA(source, object, set); });
}

cl_mem CL_API_CALL clCreateFromDX9MediaSurfaceZORVA(cl_context context, cl_mem_flags flags, IDirect3DSurface9* surface,
                                                    void* sharedHandle, cl_uint plane, cl_int* errcodeOut) {
    return Returning<cl_mem>(errcodeOut, [&](cl_mem& image) {
        CL_TRY(ValidateSharingMemFlags(flags));
        // This extension passes no adapter type, so that field keeps its default; naming the
        // fields allows it to be left out.
        DX9MediaSurface source{.surface = surface, .sharedHandle = sharedHandle, .plane = plane};
        CL_TRY(ResolvePlane(source));
        // If no plane bit was chosen, only plane 0 is accepted: plane 1 with PlaneBit::None gives
        // CL_INVALID_VALUE. This has to follow ResolvePlane, which settles the bit.
        if (source.planeBit == PlaneBit::None && plane != 0) return CL_INVALID_VALUE;
        return ShareSurface(context, flags, source, image);
    });
}

cl_int CL_API_CALL clEnqueueAcquireDX9ObjectsZORVA(cl_command_queue queue, cl_uint count, const cl_mem* objects,
                                                   cl_uint waitCount, const cl_event* waitList, cl_event* event) {
    // Tested ahead of AcquireObjectsEntry, so a null queue gives this code whatever the count and
    // the objects are.
    if (!queue) return CL_INVALID_COMMAND_QUEUE;
    return AcquireObjectsEntry(queue, count, objects, [&](COCLContext& owner, auto list) {
        return owner.EnqueueAcquireDX9Objects(queue, list, {waitCount, waitList, event},
                                              CL_COMMAND_ACQUIRE_DX9_OBJECTS_ZORVA);
    });
}

cl_int CL_API_CALL clEnqueueReleaseDX9ObjectsZORVA(cl_command_queue queue, cl_uint count, const cl_mem* objects,
                                                   cl_uint waitCount, const cl_event* waitList, cl_event* event) {
    // Same early test as in the acquire, so both Zorva commands answer a null queue alike.
    if (!queue) return CL_INVALID_COMMAND_QUEUE;
    return ReleaseObjectsEntry(queue, count, objects, [&](COCLContext& owner, auto list) {
        return owner.EnqueueReleaseDX9Objects(queue, list, {waitCount, waitList, event},
                                              CL_COMMAND_RELEASE_DX9_OBJECTS_ZORVA);
    });
}
