// Entry points that launch kernels.

#include <algorithm>

#include "api/entry_frame.h"
#include "shared/source/checked_math.h"

using namespace QUARN;

namespace {

// Launches reach the context that owns the queue through EnqueueEntry, which hands it to a lambda.
// An NDRange launch first passes its sizes through CheckWorkSizes, so a bad size is reported
// before the queue is looked up. Local sizes are not checked here and travel on inside WorkSizes.
cl_int CheckWorkSizes(const WorkSizes& sizes) {
    if (!sizes.global) return CL_INVALID_GLOBAL_WORK_SIZE;
    if (sizes.workDim == 0 || sizes.workDim > kMaxWorkItemDimensions) return CL_INVALID_WORK_DIMENSION;
    // A null offset array skips the loop. The dimension check above bounds the reads of both
    // arrays.
    for (cl_uint dim = 0; sizes.offset && dim < sizes.workDim; ++dim) {
        if (sizes.offset[dim] == UINT32_MAX || !RangeFits(sizes.offset[dim], sizes.global[dim], UINT32_MAX)) {
            return CL_INVALID_GLOBAL_OFFSET;
        }
    }
    // With workDim 2, {64, 0} counts one zero and is refused, while in {64, 8, 0} the third entry
    // is not read.
    return std::count(sizes.global, sizes.global + sizes.workDim, 0u) == 0 ? CL_SUCCESS : CL_INVALID_GLOBAL_WORK_SIZE;
}

}  // namespace

cl_int CL_API_CALL clEnqueueNDRangeKernel(cl_command_queue queue, cl_kernel kernel, cl_uint work_dim,
                                          const size_t* global_work_offset, const size_t* global_work_size,
                                          const size_t* local_work_size, cl_uint num_events_in_wait_list,
                                          const cl_event* event_wait_list, cl_event* event) {
    const WorkSizes sizes{work_dim, global_work_offset, global_work_size, local_work_size};
    CL_TRY(CheckWorkSizes(sizes));
    return EnqueueEntry(queue, CL_INVALID_COMMAND_QUEUE, [&](COCLContext& owner) {
        return owner.EnqueueNDRangeKernel(queue, kernel, sizes, {num_events_in_wait_list, event_wait_list, event});
    });
}

cl_int CL_API_CALL clEnqueueTask(cl_command_queue queue, cl_kernel kernel, cl_uint num_events_in_wait_list,
                                 const cl_event* event_wait_list, cl_event* event) {
    // A task carries no sizes, so there is nothing to check before the queue is resolved.
    return EnqueueEntry(queue, CL_INVALID_COMMAND_QUEUE, [&](COCLContext& owner) {
        return owner.EnqueueTask(queue, kernel, {num_events_in_wait_list, event_wait_list, event});
    });
}

// No queue of this device runs host functions.
cl_int CL_API_CALL clEnqueueNativeKernel(cl_command_queue, void(CL_CALLBACK*)(void*), void*, size_t, cl_uint,
                                         const cl_mem*, const void**, cl_uint, const cl_event*, cl_event*) {
    // The call is counted even though it is refused.
    CountersInstance.CountEnqueue();
    return CL_INVALID_COMMAND_QUEUE;
}
