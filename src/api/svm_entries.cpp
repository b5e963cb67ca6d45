// Entry points for shared virtual memory.

#include <bit>

#include "api/entry_frame.h"
#include "memory/mem_flags.h"
#include "memory/svm_allocation.h"

using namespace QUARN;

// The call has no error parameter, so nullptr stands in its place and the codes returned below
// never reach the caller. `pointer` is set only in the innermost step, once every test has passed.
void* CL_API_CALL clSVMAlloc(cl_context context, cl_svm_mem_flags flags, size_t size, cl_uint alignment) {
    return Returning<void*>(nullptr, [&](void*& pointer) -> cl_int {
        CL_TRY(RequireLevel(OpenCLLevel::V2_0));
        // A size equal to the device's maximum still passes; only 0 or more than the maximum is
        // refused.
        if (size == 0 || size > PlatformInstance.Device().maxAllocationSize) return CL_INVALID_BUFFER_SIZE;
        // An alignment of 0 skips both tests and is handed on as 0. Any other value must be a
        // power of two no larger than kSvmAlignment: 48 is 32 + 16, two bits, and is refused.
        if (alignment != 0 && (!std::has_single_bit(alignment) || alignment > kSvmAlignment)) return CL_INVALID_VALUE;
        CL_TRY(ValidateSvmMemFlags(flags));
        return CreateEntry(context, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
            pointer = owner.SvmAlloc(flags, size, alignment);
            return CL_SUCCESS;
        });
    });
}

// Nothing can be reported from here, so a level that is too low or a context that is not found
// ends the call silently.
void CL_API_CALL clSVMFree(cl_context context, void* pointer) {
    if (RequireLevel(OpenCLLevel::V2_0) != CL_SUCCESS) return;
    if (COCLContext* owner = FindContextOf(context)) {
        // This call uses no entry frame, so it takes the API lock itself, after the lookup, and
        // holds it while the context frees the memory.
        const CScopedLock lock(ApiLock);
        owner->SvmFree(pointer);
    }
}

cl_int CL_API_CALL clEnqueueSVMFree(cl_command_queue queue, cl_uint count, void* pointers[], SvmFreeFunction callback,
                                    void* userData, cl_uint waitCount, const cl_event* waitList, cl_event* event) {
    CL_TRY(RequireLevel(OpenCLLevel::V2_0));
    if (!pointers || count == 0) return CL_INVALID_VALUE;
    // The list and its count must agree: a list with count 0 is refused, and so is a null list
    // with count 2. The other enqueue calls here pass the pair on untested.
    if ((waitList == nullptr) != (waitCount == 0)) return CL_INVALID_EVENT_WAIT_LIST;
    // The second argument is the code for a queue that names no live context. It differs between
    // calls: the copy and the fill give CL_INVALID_CONTEXT, while free, map and unmap give
    // CL_INVALID_COMMAND_QUEUE.
    return EnqueueEntry(queue, CL_INVALID_COMMAND_QUEUE, [&](COCLContext& owner) {
        return owner.EnqueueSvmFree(queue, {pointers, count}, callback, userData, {waitCount, waitList, event});
    });
}

cl_int CL_API_CALL clEnqueueSVMMemcpy(cl_command_queue queue, cl_bool blocking, void* destination, const void* source,
                                      size_t size, cl_uint waitCount, const cl_event* waitList, cl_event* event) {
    CL_TRY(RequireLevel(OpenCLLevel::V2_0));
    if (size == 0 || !destination || !source) return CL_INVALID_VALUE;
    return EnqueueEntry(queue, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
        return owner.EnqueueSvmMemcpy(queue, blocking, destination, source, size, {waitCount, waitList, event});
    });
}

cl_int CL_API_CALL clEnqueueSVMMemFill(cl_command_queue queue, void* pointer, const void* pattern, size_t patternSize,
                                       size_t size, cl_uint waitCount, const cl_event* waitList, cl_event* event) {
    CL_TRY(RequireLevel(OpenCLLevel::V2_0));
    // Only the target is tested here. The pattern, its size and the fill size reach
    // EnqueueSvmMemFill as the application gave them.
    if (!pointer) return CL_INVALID_VALUE;
    return EnqueueEntry(queue, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
        return owner.EnqueueSvmMemFill(queue, pointer, pattern, patternSize, size, {waitCount, waitList, event});
    });
}

cl_int CL_API_CALL clEnqueueSVMMap(cl_command_queue queue, cl_bool blocking, cl_map_flags flags, void* pointer,
                                   size_t size, cl_uint waitCount, const cl_event* waitList, cl_event* event) {
    CL_TRY(RequireLevel(OpenCLLevel::V2_0));
    if (!pointer || size == 0) return CL_INVALID_VALUE;
    return EnqueueEntry(queue, CL_INVALID_COMMAND_QUEUE, [&](COCLContext& owner) {
        return owner.EnqueueSvmMap(queue, blocking, flags, pointer, size, {waitCount, waitList, event});
    });
}

cl_int CL_API_CALL clEnqueueSVMUnmap(cl_command_queue queue, void* pointer, cl_uint waitCount, const cl_event* waitList,
                                     cl_event* event) {
    CL_TRY(RequireLevel(OpenCLLevel::V2_0));
    if (!pointer) return CL_INVALID_VALUE;
    return EnqueueEntry(queue, CL_INVALID_COMMAND_QUEUE, [&](COCLContext& owner) {
        return owner.EnqueueSvmUnmap(queue, pointer, {waitCount, waitList, event});
    });
}
