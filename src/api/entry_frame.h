// The frame of every entry point. An entry passes its level gate, makes the checks that need no context, and hands a
// call of one context method to the frame for its kind:
//
//     cl_int CL_API_CALL clFlush(cl_command_queue queue) {
//         return CallEntry(queue, CL_INVALID_COMMAND_QUEUE, [&](COCLContext& owner) { return owner.Flush(queue); });
//     }
//
// `refusal` is the entry's code for a handle that names no live context. The frame itself reports nothing.
#pragma once

#include <CL/cl.h>

#include "instrumentation/counters.h"
#include "shared/source/context.h"
#include "shared/source/platform.h"
#include "shared/source/status.h"

namespace QUARN {

// The level gate.
inline cl_int RequireLevel(OpenCLLevel level) {
    const bool reached = PlatformInstance.IsInitialized() && PlatformInstance.Device().level >= level;
    return reached ? CL_SUCCESS : CL_INVALID_DEVICE;
}

inline COCLContext* FindContextOf(cl_context handle) { return PlatformInstance.FindContext(handle); }

template <typename Handle>
COCLContext* FindContextOf(Handle handle) {
    return handle ? PlatformInstance.FindContext(handle->context) : nullptr;
}

// The frame holds the context while the method runs, so that neither another thread's release nor the method's own
// last use of a child can destroy it under the method: when that was its last reference, it goes after the method.
template <typename Handle, typename Method>
cl_int CallEntry(Handle handle, cl_int refusal, Method&& method) {
    COCLContext* context = FindContextOf(handle);
    if (!context) return refusal;
    const CContextRef hold(*context);
    return CatchOutOfMemory([&] { return method(*context); });
}

// For entries that create an object: the method runs under ApiLock.
template <typename Handle, typename Method>
cl_int CreateEntry(Handle handle, cl_int refusal, Method&& method) {
    return CallEntry(handle, refusal, [&](COCLContext& context) {
        const CScopedLock lock(ApiLock);
        return method(context);
    });
}

// For the enqueue entries that are counted.
template <typename Method>
cl_int EnqueueEntry(cl_command_queue queue, cl_int refusal, Method&& method) {
    return CallEntry(queue, refusal, [&](COCLContext& context) {
        const cl_int code = method(context);
        CountersInstance.CountEnqueue();
        return code;
    });
}

// Goes around the whole of an entry that returns a handle or a pointer. `body` gets the result to fill, null so far,
// and returns the code for `errcodeOut`.
template <typename Result, typename Body>
Result Returning(cl_int* errcodeOut, Body&& body) {
    Result result = nullptr;
    const cl_int code = CatchOutOfMemory([&] { return body(result); });
    if (errcodeOut) *errcodeOut = code;
    return result;
}

}  // namespace QUARN
