// Entry points for events, markers, barriers and migration.

#include <algorithm>

#include "api/entry_frame.h"

using namespace QUARN;

cl_int CL_API_CALL clWaitForEvents(cl_uint num_events, const cl_event* event_list) {
    if (num_events == 0 || !event_list) return CL_INVALID_VALUE;
    return CallEntry(event_list[0], CL_INVALID_EVENT, [&](COCLContext& owner) {
        return owner.WaitForEvents({event_list, num_events});
    });
}

cl_int CL_API_CALL clGetEventInfo(cl_event event, cl_event_info param_name, size_t param_value_size, void* param_value,
                                  size_t* param_value_size_ret) {
    return CallEntry(event, CL_INVALID_EVENT, [&](COCLContext& owner) {
        return owner.GetEventInfo(event, param_name, {param_value_size, param_value, param_value_size_ret});
    });
}

cl_int CL_API_CALL clGetEventProfilingInfo(cl_event event, cl_profiling_info param_name, size_t param_value_size,
                                           void* param_value, size_t* param_value_size_ret) {
    return CallEntry(event, CL_INVALID_EVENT, [&](COCLContext& owner) {
        return owner.GetEventProfilingInfo(event, param_name, {param_value_size, param_value, param_value_size_ret});
    });
}

cl_event CL_API_CALL clCreateUserEvent(cl_context context, cl_int* errcode_ret) {
    return Returning<cl_event>(errcode_ret, [&](cl_event& event) {
        return CreateEntry(context, CL_INVALID_CONTEXT,
                           [&](COCLContext& owner) { return owner.CreateUserEvent(event); });
    });
}

cl_int CL_API_CALL clRetainEvent(cl_event event) {
    return CallEntry(event, CL_INVALID_EVENT, [&](COCLContext& owner) { return owner.RetainEvent(event); });
}

cl_int CL_API_CALL clReleaseEvent(cl_event event) {
    return CallEntry(event, CL_INVALID_EVENT, [&](COCLContext& owner) { return owner.ReleaseEvent(event); });
}

// In the frame of a release, because a thread that waits for the event may let go of everything once it is set.
cl_int CL_API_CALL clSetUserEventStatus(cl_event event, cl_int execution_status) {
    if (execution_status > CL_COMPLETE) return CL_INVALID_VALUE;
    return CallEntry(event, CL_INVALID_EVENT,
                     [&](COCLContext& owner) { return owner.SetUserEventStatus(event, execution_status); });
}

cl_int CL_API_CALL clSetEventCallback(cl_event event, cl_int command_exec_callback_type, EventNotifyFunction pfn_notify,
                                      void* user_data) {
    const cl_int type = command_exec_callback_type;
    const bool testsType = PlatformInstance.IsInitialized() && PlatformInstance.Device().level == OpenCLLevel::V1_2;
    if (!pfn_notify || (testsType && (type < CL_COMPLETE || type > CL_SUBMITTED))) return CL_INVALID_VALUE;
    return CallEntry(event, CL_INVALID_EVENT,
                     [&](COCLContext& owner) { return owner.SetEventCallback(event, type, pfn_notify, user_data); });
}

cl_int CL_API_CALL clEnqueueMarker(cl_command_queue queue, cl_event* event) {
    if (!event) return CL_INVALID_VALUE;
    return EnqueueEntry(queue, CL_INVALID_COMMAND_QUEUE,
                        [&](COCLContext& owner) { return owner.EnqueueMarker(queue, event); });
}

cl_int CL_API_CALL clEnqueueBarrier(cl_command_queue queue) {
    return EnqueueEntry(queue, CL_INVALID_COMMAND_QUEUE,
                        [&](COCLContext& owner) { return owner.EnqueueBarrier(queue); });
}

cl_int CL_API_CALL clEnqueueMarkerWithWaitList(cl_command_queue queue, cl_uint num_events_in_wait_list,
                                               const cl_event* event_wait_list, cl_event* event) {
    return EnqueueEntry(queue, CL_INVALID_COMMAND_QUEUE, [&](COCLContext& owner) {
        return owner.EnqueueMarkerWithWaitList(queue, {num_events_in_wait_list, event_wait_list, event});
    });
}

cl_int CL_API_CALL clEnqueueBarrierWithWaitList(cl_command_queue queue, cl_uint num_events_in_wait_list,
                                                const cl_event* event_wait_list, cl_event* event) {
    return EnqueueEntry(queue, CL_INVALID_COMMAND_QUEUE, [&](COCLContext& owner) {
        return owner.EnqueueBarrierWithWaitList(queue, {num_events_in_wait_list, event_wait_list, event});
    });
}

cl_int CL_API_CALL clEnqueueWaitForEvents(cl_command_queue queue, cl_uint num_events, const cl_event* event_list) {
    if (num_events == 0 || !event_list) return CL_INVALID_VALUE;
    const std::span events(event_list, num_events);
    if (std::ranges::count(events, nullptr) != 0) return CL_INVALID_EVENT;
    return CallEntry(queue, CL_INVALID_EVENT,
                     [&](COCLContext& owner) { return owner.EnqueueWaitForEvents(queue, events); });
}

cl_int CL_API_CALL clEnqueueMigrateMemObjects(cl_command_queue queue, cl_uint num_mem_objects,
                                              const cl_mem* mem_objects, cl_mem_migration_flags flags,
                                              cl_uint num_events_in_wait_list, const cl_event* event_wait_list,
                                              cl_event* event) {
    constexpr cl_uint kKnownFlags = CL_MIGRATE_MEM_OBJECT_HOST | CL_MIGRATE_MEM_OBJECT_CONTENT_UNDEFINED;
    if ((static_cast<cl_uint>(flags) & ~kKnownFlags) != 0 || !mem_objects || num_mem_objects == 0) {
        return CL_INVALID_VALUE;
    }
    return EnqueueEntry(queue, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
        return owner.EnqueueMigrateMemObjects(queue, {mem_objects, num_mem_objects},
                                              {num_events_in_wait_list, event_wait_list, event});
    });
}
