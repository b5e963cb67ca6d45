// What the entry points of all graphics APIs add to the common frame.
#pragma once

#include <span>

#include "api/entry_frame.h"
#include "memory/mem_flags.h"

namespace QUARN {

// For the creation of a shared object. `method` gets the context and the handle to fill.
template <typename Method>
cl_mem ShareEntry(cl_context context, cl_mem_flags flags, cl_int* errcodeOut, Method&& method) {
    return Returning<cl_mem>(errcodeOut, [&](cl_mem& object) {
        CL_TRY(ValidateSharingMemFlags(flags));
        return CreateEntry(context, CL_INVALID_CONTEXT, [&](COCLContext& owner) { return method(owner, object); });
    });
}

// For an acquire or a release. `method` gets the context and the objects.
template <typename Method>
cl_int ObjectListEntry(cl_command_queue queue, cl_int refusal, cl_uint count, const cl_mem* objects, Method&& method) {
    if ((count == 0) != (objects == nullptr)) return CL_INVALID_VALUE;
    return EnqueueEntry(queue, refusal, [&](COCLContext& owner) { return method(owner, std::span(objects, count)); });
}

// The two differ in their code for a queue that names no live context.
template <typename Method>
cl_int AcquireObjectsEntry(cl_command_queue queue, cl_uint count, const cl_mem* objects, Method&& method) {
    return ObjectListEntry(queue, CL_INVALID_CONTEXT, count, objects, method);
}

template <typename Method>
cl_int ReleaseObjectsEntry(cl_command_queue queue, cl_uint count, const cl_mem* objects, Method&& method) {
    return ObjectListEntry(queue, CL_INVALID_COMMAND_QUEUE, count, objects, method);
}

}  // namespace QUARN
