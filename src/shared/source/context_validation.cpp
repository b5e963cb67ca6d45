// The checks that a handle belongs to this context.

#include "command/command_queue.h"
#include "command/event.h"
#include "shared/source/context.h"

namespace QUARN {
namespace {

// For the kinds that tell a null handle from one of another context.
template <typename Handle>
cl_int ValidateMembership(const CHandleRegistry<Handle>& map, std::span<const Handle> handles, cl_int nullCode) {
    // The first handle that fails decides the code, and an empty span passes. The handle is used
    // as a key and not dereferenced, so a stale one does no harm here.
    for (const Handle handle : handles) {
        if (!handle) return nullCode;
        if (!map.IsRegistered(handle)) return CL_INVALID_CONTEXT;
    }
    return CL_SUCCESS;
}

// For the kinds whose handle must also still name the object that it was registered with.
template <typename Handle>
cl_int ValidateIdentity(const CHandleRegistry<Handle>& map, std::span<const Handle> handles, cl_int code) {
    for (const Handle handle : handles) {
        // Find comes first, so `handle->object` is read only for a handle that the registry knows.
        // Unknown handles and those that name another object share one code.
        const auto* object = map.Find(handle);
        if (!object || object != handle->object) return code;
    }
    return CL_SUCCESS;
}

}  // namespace

cl_int COCLContext::ValidateMemObjects(std::span<const cl_mem> handles) const {
    return ValidateMembership(m_memObjects, handles, CL_INVALID_MEM_OBJECT);
}

cl_int COCLContext::ValidateKernels(std::span<const cl_kernel> handles) const {
    return ValidateMembership(m_kernels, handles, CL_INVALID_KERNEL);
}

cl_int COCLContext::ValidateSamplers(std::span<const cl_sampler> handles) const {
    return ValidateIdentity(m_samplers, handles, CL_INVALID_SAMPLER);
}

cl_int COCLContext::ValidateAccelerators(std::span<const cl_accelerator_zorva> handles) const {
    return ValidateIdentity(m_accelerators, handles, CL_INVALID_ACCELERATOR_ZORVA);
}

cl_int COCLContext::ValidatePrograms(std::span<const cl_program> handles) const {
    return ValidateIdentity(m_programs, handles, CL_INVALID_PROGRAM);
}

cl_int COCLContext::ValidateCommandQueues(std::span<const cl_command_queue> handles, DeviceQueue deviceQueue) const {
    for (const cl_command_queue handle : handles) {
        const COCLCommandQueue* queue = m_queues.Find(handle);
        // A device queue counts as an invalid queue where the caller refuses it, which lets
        // callers use HostQueueOf after this check.
        if (!queue || (queue->IsDeviceQueue() && deviceQueue == DeviceQueue::Refused)) return CL_INVALID_COMMAND_QUEUE;
    }
    return CL_SUCCESS;
}

cl_int COCLContext::ValidateEventWaitList(const EnqueueEvents& events, WaitListRules rules) const {
    // List and count must agree: null with 0 passes, null with 2 or a list with 0 does not.
    if ((events.waitList == nullptr) != (events.waitCount == 0)) return CL_INVALID_EVENT_WAIT_LIST;

    for (const cl_event& handle : std::span(events.waitList, events.waitCount)) {
        // Compares addresses, not handles: the slot for the new event must not be an element of
        // the wait list, or writing the result would overwrite an entry.
        if (!handle || &handle == events.event) return CL_INVALID_EVENT_WAIT_LIST;
        COCLEvent* event = m_events.Find(handle);
        if (!event) return CL_INVALID_CONTEXT;
        // An OpenGL sync event passes only when the caller allows it and it is still valid.
        if (event->IsGLSyncEvent() && !(rules.allowGLSync && event->IsGLSyncValid())) return CL_INVALID_EVENT_WAIT_LIST;
        // CL_COMPLETE is 0 and errors are negative, so a status of -5 counts as failed while a
        // queued or running event passes.
        if (rules.refuseFailedEvents && event->Status() < CL_COMPLETE) {
            return CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST;
        }
    }
    return CL_SUCCESS;
}

}  // namespace QUARN
