// Sharing with Direct3D 9, 10 and 11.

#include <CL/cl_dx9_media_sharing.h>

#include <algorithm>

#include "shared/source/context.h"
#include "shared/source/sharing_command.h"
#include "windows/headers/d3d9_image_object.h"
#include "windows/headers/d3d_buffer_object.h"
#include "windows/headers/d3d_image_object.h"

namespace QUARN {
namespace {

// Creates OpenCL memory objects on top of Direct3D resources and enqueues the commands that pass
// them between the two APIs. Every creation method goes through CreateD3DObject, which checks for
// the device and for an existing object on the same resource before it builds one. Acquire and
// release share ValidateD3DCommand, then change the acquire counts, create the command and submit
// it. Those counts are the state that links the two: an object must have a zero count to be
// acquired and a positive one to be released. SharingCodes holds the errors that differ by API.
struct SharingCodes {
    cl_int alreadyShared;
    cl_int alreadyAcquired;
    cl_int notAcquired;
};

// DX9 takes the default branch, so a kind other than D3D10 and D3D11 gets the DX9 media surface
// codes.
SharingCodes CodesOf(SharingKind kind) {
    switch (kind) {
    case SharingKind::D3D10:
        return {CL_INVALID_D3D10_RESOURCE_KHR, CL_D3D10_RESOURCE_ALREADY_ACQUIRED_KHR,
                CL_D3D10_RESOURCE_NOT_ACQUIRED_KHR};
    case SharingKind::D3D11:
        return {CL_INVALID_D3D11_RESOURCE_KHR, CL_D3D11_RESOURCE_ALREADY_ACQUIRED_KHR,
                CL_D3D11_RESOURCE_NOT_ACQUIRED_KHR};
    default:
        return {CL_INVALID_DX9_MEDIA_SURFACE_KHR, CL_DX9_MEDIA_SURFACE_ALREADY_ACQUIRED_KHR,
                CL_DX9_MEDIA_SURFACE_NOT_ACQUIRED_KHR};
    }
}

// For DX9 either a Direct3D 9 or a DXVA device is enough. A kind that matches none of the three
// tests yields CL_INVALID_CONTEXT.
cl_int RequireDevice(const ContextPropertyRecord& properties, SharingKind kind) {
    const bool present = (kind == SharingKind::D3D10 && properties.d3d10Device) ||
                         (kind == SharingKind::D3D11 && properties.d3d11Device) ||
                         (kind == SharingKind::DX9 && (properties.d3d9Device || properties.dxvaDevice));
    return present ? CL_SUCCESS : CL_INVALID_CONTEXT;
}

// The first failed check decides the error, so the order of the checks is part of the behaviour
// that callers see. It changes no acquire count.
cl_int ValidateD3DCommand(const COCLContext& context, const CEnqueueCall& call, SharingKind kind, cl_command_type type,
                          std::span<const cl_mem> objects, const EnqueueEvents& events) {
    const bool acquires = IsAcquireCommand(type);
    CL_TRY(call.ValidateQueue());
    // A DX9 release looks at its lists first.
    if (acquires || kind != SharingKind::DX9) CL_TRY(RequireDevice(context.Properties(), kind));
    // Whatever is wrong with the wait list, the caller sees this one code.
    if (context.ValidateEventWaitList(events) != CL_SUCCESS) return CL_INVALID_EVENT_WAIT_LIST;
    CL_TRY(context.ValidateMemObjects(objects));
    // For a DX9 release this is the first look at the device, after both lists. For the other
    // commands it repeats the check above.
    CL_TRY(RequireDevice(context.Properties(), kind));

    for (const cl_mem handle : objects) {
        // The handles can be dereferenced here because ValidateMemObjects has already accepted the
        // list. An empty list skips the loop and passes.
        if (handle->object->Sharing() != kind) return CL_INVALID_MEM_OBJECT;
        const bool acquired = handle->object->ApplicationAcquireCount() > 0;
        // Equal values mean that the object is already in the state the command would bring about.
        // An acquire with a count of 1 compares true with true and gives alreadyAcquired; a
        // release with a count of 0 compares false with false and gives notAcquired.
        if (acquired == acquires) return acquires ? CodesOf(kind).alreadyAcquired : CodesOf(kind).notAcquired;
    }
    return CL_SUCCESS;
}

cl_int EnqueueAcquire(COCLContext& context, SharingKind kind, cl_command_type type, cl_command_queue queue,
                      std::span<const cl_mem> objects, const EnqueueEvents& events) {
    return RunEnqueue(context, queue, events, [&](CEnqueueCall& call) {
        CL_TRY(ValidateD3DCommand(context, call, kind, type, objects, events));
        CSharingCommand acquire(call, type);
        // Validation reads these counts, so it has to run before they change.
        acquire.ChangeAcquireCounts(objects);
        CL_TRY(acquire.Create());
        return call.Submit();
    });
}

// May wait for the queue twice: before the submission when a copy has to go back, and after it
// unless the application has taken over synchronization.
cl_int EnqueueRelease(COCLContext& context, SharingKind kind, cl_command_type type, cl_command_queue queue,
                      std::span<const cl_mem> objects, const EnqueueEvents& events) {
    return RunEnqueue(context, queue, events, [&](CEnqueueCall& call) {
        CL_TRY(ValidateD3DCommand(context, call, kind, type, objects, events));
        CSharingCommand release(call, type);
        release.ChangeAcquireCounts(objects);
        CL_TRY(release.Create());

        // A copy goes back to Direct3D as soon as the release is submitted, so the kernels must be done with it by
        // then.
        const bool copiesBack = !std::ranges::all_of(release.Objects(), &COCLMemObject::IsNativelyShared);
        // A failure here returns before Submit, so the release isn't submitted, and the code from
        // Finish is replaced.
        if (copiesBack && context.Finish(queue) != CL_SUCCESS) return CL_OUT_OF_HOST_MEMORY;
        CL_TRY(call.Submit());
        // Without interopUserSync the call returns only after the queue has finished, so the
        // application can use the resources in Direct3D straight away. With it, the application
        // has to synchronize by itself.
        return context.Properties().interopUserSync ? CL_SUCCESS : context.Finish(queue);
    });
}

}  // namespace

// One buffer, subresource or plane backs at most one of the objects that the application holds.
template <typename Object, typename Initialize>
cl_int COCLContext::CreateD3DObject(const void* resource, cl_uint subresource, cl_mem& handle,
                                    Initialize&& initialize) {
    constexpr SharingKind kind = Object::kSharing;
    return Report([&] {
        CL_TRY(RequireDevice(m_properties, kind));
        bool alreadyShared = false;
        // All three parts must match. Subresources 0 and 1 of one texture can therefore back two
        // objects, while a second request for subresource 0 is refused. The |= keeps a hit while
        // the scan goes on to the remaining objects.
        m_memObjects.ForEach([&](const COCLMemObject& object) {
            const COCLMemObject::Direct3DSource& source = object.Source();
            alreadyShared |=
                object.Sharing() == kind && source.resource == resource && source.subresource == subresource;
        });
        if (alreadyShared) return CodesOf(kind).alreadyShared;

        // Wrapped in a lambda so that the allocation of the object, and not only its
        // initialization, runs inside CatchOutOfMemory.
        const auto create = [&] { return CreateMemObject(std::make_unique<Object>(*this), handle, initialize); };
        return CatchOutOfMemory(create, CL_MEM_OBJECT_ALLOCATION_FAILURE);
    });
}

// A buffer has no subresources, so 0 stands in for the index and the resource pointer alone tells
// buffers apart.
cl_int COCLContext::CreateFromD3D10Buffer(cl_mem_flags flags, ID3D10Buffer* resource, cl_mem& buffer) {
    return CreateD3DObject<COCLD3D10BufferObject>(
        resource, 0, buffer, [&](auto& object) { return object.CreateFromD3D10Buffer(flags, resource); });
}

cl_int COCLContext::CreateFromD3D10Texture2D(cl_mem_flags flags, ID3D10Texture2D* resource, cl_uint subresource,
                                             cl_mem& image) {
    return CreateD3DObject<COCLD3D10ImageObject>(resource, subresource, image, [&](auto& object) {
        return object.CreateFromD3D10Texture2D(flags, resource, subresource);
    });
}

// Uses the same object type as the 2D method, so only the initializer called in the lambda
// differs.
cl_int COCLContext::CreateFromD3D10Texture3D(cl_mem_flags flags, ID3D10Texture3D* resource, cl_uint subresource,
                                             cl_mem& image) {
    return CreateD3DObject<COCLD3D10ImageObject>(resource, subresource, image, [&](auto& object) {
        return object.CreateFromD3D10Texture3D(flags, resource, subresource);
    });
}

// The Direct3D 11 object types carry their own sharing kind, so the scan for duplicates doesn't
// match them with Direct3D 10 objects.
cl_int COCLContext::CreateFromD3D11Buffer(cl_mem_flags flags, ID3D11Buffer* resource, cl_mem& buffer) {
    return CreateD3DObject<COCLD3D11BufferObject>(
        resource, 0, buffer, [&](auto& object) { return object.CreateFromD3D11Buffer(flags, resource); });
}

cl_int COCLContext::CreateFromD3D11Texture2D(cl_mem_flags flags, ID3D11Texture2D* resource, cl_uint subresource,
                                             cl_mem& image) {
    return CreateD3DObject<COCLD3D11ImageObject>(resource, subresource, image, [&](auto& object) {
        return object.CreateFromD3D11Texture2D(flags, resource, subresource);
    });
}

cl_int COCLContext::CreateFromD3D11Texture3D(cl_mem_flags flags, ID3D11Texture3D* resource, cl_uint subresource,
                                             cl_mem& image) {
    return CreateD3DObject<COCLD3D11ImageObject>(resource, subresource, image, [&](auto& object) {
        return object.CreateFromD3D11Texture3D(flags, resource, subresource);
    });
}

// The plane takes the place of the subresource, so each plane of a surface can back an image of
// its own.
cl_int COCLContext::CreateFromDX9MediaSurface(cl_mem_flags flags, const DX9MediaSurface& source, cl_mem& image) {
    return CreateD3DObject<COCLD3D9ImageObject>(source.surface, source.plane, image, [&](auto& object) {
        return object.CreateFromDX9MediaSurface(flags, source);
    });
}

cl_int COCLContext::EnqueueAcquireD3D10Objects(cl_command_queue queue, std::span<const cl_mem> objects,
                                               const EnqueueEvents& events) {
    return EnqueueAcquire(*this, SharingKind::D3D10, CL_COMMAND_ACQUIRE_D3D10_OBJECTS_KHR, queue, objects, events);
}

cl_int COCLContext::EnqueueReleaseD3D10Objects(cl_command_queue queue, std::span<const cl_mem> objects,
                                               const EnqueueEvents& events) {
    return EnqueueRelease(*this, SharingKind::D3D10, CL_COMMAND_RELEASE_D3D10_OBJECTS_KHR, queue, objects, events);
}

cl_int COCLContext::EnqueueAcquireD3D11Objects(cl_command_queue queue, std::span<const cl_mem> objects,
                                               const EnqueueEvents& events) {
    return EnqueueAcquire(*this, SharingKind::D3D11, CL_COMMAND_ACQUIRE_D3D11_OBJECTS_KHR, queue, objects, events);
}

cl_int COCLContext::EnqueueReleaseD3D11Objects(cl_command_queue queue, std::span<const cl_mem> objects,
                                               const EnqueueEvents& events) {
    return EnqueueRelease(*this, SharingKind::D3D11, CL_COMMAND_RELEASE_D3D11_OBJECTS_KHR, queue, objects, events);
}

// The caller supplies the command type, unlike in the Direct3D 10 and 11 methods. It must be one
// that IsAcquireCommand accepts, because validation takes the direction from the type and not from
// this method.
cl_int COCLContext::EnqueueAcquireDX9Objects(cl_command_queue queue, std::span<const cl_mem> objects,
                                             const EnqueueEvents& events, cl_command_type type) {
    return EnqueueAcquire(*this, SharingKind::DX9, type, queue, objects, events);
}

// The type must be a release command here: with an acquire type, validation would refuse the
// objects that are acquired and let the others through.
cl_int COCLContext::EnqueueReleaseDX9Objects(cl_command_queue queue, std::span<const cl_mem> objects,
                                             const EnqueueEvents& events, cl_command_type type) {
    return EnqueueRelease(*this, SharingKind::DX9, type, queue, objects, events);
}

}  // namespace QUARN
