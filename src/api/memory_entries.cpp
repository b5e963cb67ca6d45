// Entry points for buffers and pipes, and for what all memory objects have in common.

#include "api/entry_frame.h"
#include "api/vendor_entries.h"
#include "memory/mem_flags.h"
#include "memory/pipe.h"

using namespace QUARN;

// Memory object calls check the arguments that need no context, then pass the rest to the
// COCLContext that owns the handle. Creation runs inside Returning, whose lambda fills in the new
// handle and returns the error code. Queries and reference counting go straight through CallEntry
// with the handle itself. The order of the checks decides which code a program sees when several
// arguments are bad.
cl_mem CL_API_CALL clCreateBuffer(cl_context context, cl_mem_flags flags, size_t size, void* hostPtr,
                                  cl_int* errcodeOut) {
    return Returning<cl_mem>(errcodeOut, [&](cl_mem& buffer) -> cl_int {
        CL_TRY(ValidateBufferMemFlags(flags));
        CL_TRY(ValidateHostPtr(flags, hostPtr));
        // The platform test comes first so that Device() is read only once the platform is
        // initialized. Before that the upper limit is skipped, and the context lookup below
        // decides the outcome.
        const bool tooLarge = PlatformInstance.IsInitialized() && size > PlatformInstance.Device().maxAllocationSize;
        if (size == 0 || tooLarge) return CL_INVALID_BUFFER_SIZE;
        return CreateEntry(context, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
            return owner.CreateBuffer(ApplyDefaultAccessFlag(flags), size, hostPtr, buffer);
        });
    });
}

cl_mem CL_API_CALL clCreateSubBuffer(cl_mem parent, cl_mem_flags flags, cl_buffer_create_type createType,
                                     const void* createInfo, cl_int* errcodeOut) {
    return Returning<cl_mem>(errcodeOut, [&](cl_mem& buffer) -> cl_int {
        if (!parent) return CL_INVALID_MEM_OBJECT;
        // A handle that names no memory object is refused further on, after the checks of the other arguments.
        const COCLContext* context = FindContextOf(parent);
        // The parent is looked up early because its flags are needed to check the requested ones.
        // If it is not found, parentFlags is 0 and the checks still run.
        const COCLMemObject* whole = context ? context->FindMemObject(parent) : nullptr;
        const cl_mem_flags parentFlags = whole ? whole->Flags() : 0;

        CL_TRY(ValidateSubBufferFlagsAgainstParent(parentFlags, flags));
        // Both tests must pass before createInfo is read as a cl_buffer_region in the lambda
        // below.
        if (createType != CL_BUFFER_CREATE_TYPE_REGION || !createInfo) return CL_INVALID_VALUE;
        return CreateEntry(parent, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
            const auto& region = *static_cast<const cl_buffer_region*>(createInfo);
            // The new buffer gets the requested flags combined with those of the parent, not the
            // raw argument.
            return owner.CreateSubBuffer(parent, InheritMemFlags(parentFlags, flags), region, buffer);
        });
    });
}

// Works in two modes. With a null hostPtr and a non-null sizeOut it only reports how much memory
// the pipe needs and creates nothing. Otherwise it creates the pipe and leaves sizeOut unwritten.
cl_mem CL_API_CALL QUARN::CreatePipeWithHostMemory(cl_context context, cl_mem_flags flags, cl_uint packetSize,
                                                   cl_uint maxPackets, const cl_pipe_properties* properties,
                                                   void* hostPtr, size_t* sizeOut, cl_int* errcodeOut) {
    return Returning<cl_mem>(errcodeOut, [&](cl_mem& pipe) -> cl_int {
        // The size query is answered before the version, flags and context are looked at, so a
        // program can ask for the size first and then call again with memory.
        if (!hostPtr && sizeOut) {
            const uint64_t size = COCLPipe::RequiredSize(packetSize, maxPackets);
            // The size is computed in 64 bits and tested before it is narrowed, since size_t may
            // have only 32.
            if (!FitsIn32Bits(size)) return CL_INVALID_PIPE_SIZE;
            *sizeOut = static_cast<size_t>(size);
            return CL_SUCCESS;
        }
        CL_TRY(RequireLevel(OpenCLLevel::V2_0));
        // Access flags and CL_MEM_HOST_NO_ACCESS are the only flags accepted, and the property
        // list has to be null.
        if ((flags & ~(kAccessFlags | CL_MEM_HOST_NO_ACCESS)) || properties) return CL_INVALID_VALUE;
        if (packetSize == 0 || packetSize > kPipeMaxPacketSize || maxPackets == 0) return CL_INVALID_PIPE_SIZE;
        return CreateEntry(context, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
            // The read-write default applies only when flags is exactly 0.
            return owner.CreatePipe(flags != 0 ? flags : CL_MEM_READ_WRITE, packetSize, maxPackets, hostPtr, pipe);
        });
    });
}

cl_mem CL_API_CALL clCreatePipe(cl_context context, cl_mem_flags flags, cl_uint packetSize, cl_uint maxPackets,
                                const cl_pipe_properties* properties, cl_int* errcodeOut) {
    // The null sizeOut rules out the size query, so this call goes on to creation.
    return CreatePipeWithHostMemory(context, flags, packetSize, maxPackets, properties, nullptr, nullptr, errcodeOut);
}

cl_int CL_API_CALL clGetPipeInfo(cl_mem pipe, cl_pipe_info param, size_t capacity, void* value, size_t* sizeOut) {
    // The version is checked before the handle, so below 2.0 the code is the same for a good and a
    // bad pipe.
    CL_TRY(RequireLevel(OpenCLLevel::V2_0));
    return CallEntry(pipe, CL_INVALID_MEM_OBJECT, [&](COCLContext& owner) {
        return owner.GetPipeInfo(pipe, param, {capacity, value, sizeOut});
    });
}

cl_int CL_API_CALL clGetMemObjectInfo(cl_mem object, cl_mem_info param, size_t capacity, void* value, size_t* sizeOut) {
    return CallEntry(object, CL_INVALID_MEM_OBJECT, [&](COCLContext& owner) {
        return owner.GetMemObjectInfo(object, param, {capacity, value, sizeOut});
    });
}

cl_int CL_API_CALL clRetainMemObject(cl_mem object) {
    return CallEntry(object, CL_INVALID_MEM_OBJECT, [&](COCLContext& owner) { return owner.RetainMemObject(object); });
}

cl_int CL_API_CALL clReleaseMemObject(cl_mem object) {
    return CallEntry(object, CL_INVALID_MEM_OBJECT, [&](COCLContext& owner) { return owner.ReleaseMemObject(object); });
}

cl_int CL_API_CALL clSetMemObjectDestructorCallback(cl_mem object, COCLMemObject::DestructorCallback callback,
                                                    void* userData) {
    return CallEntry(object, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
        return owner.SetMemObjectDestructorCallback(object, callback, userData);
    });
}
