// The context methods for events, and for the commands that only order a queue.

#include "command/awaited_queues.h"
#include "command/enqueue_call.h"
#include "command/event.h"
#include "command/host_queue.h"
#include "shared/source/context.h"
#include "shared/source/context_worker.h"

namespace QUARN {
namespace {

constexpr cl_int kWaitFailed = CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST;

EnqueueEvents WaitListOf(std::span<const cl_event> events) { return {events.size(), events.data()}; }

// Only the application can end this wait, so it has no time limit.
void WaitForUserEvent(COCLEvent& event) {
    while (!event.Poll()) Sleep(0);
}

// Waits for each event in turn until it completes or fails, and at most 600 s from the last completion on its queue.
// Until its command runs, each pass hands the GPU what that command depends on (SubmitQueuesAwaitedBy), as when a user
// event that it waits for, directly or through commands of other queues, has been set. Between passes it holds no
// lock of its own and no queue; meanwhile other threads may submit and retire the commands.
cl_int WaitForCommandEvents(std::span<const cl_event> events) {
    CCompletionWait wait(nullptr);
    for (const cl_event handle : events) {
        COCLEvent& event = *handle->object;
        wait.UseWakeEvent(event.QueueWakeEvent());
        for (cl_int status; (status = event.UpdateStatus()) != CL_COMPLETE;) {
            if (status < 0) return kWaitFailed;
            const auto queue = event.HostQueue();
            if (status != CL_RUNNING) SubmitQueuesAwaitedBy(event);
            if (queue) wait.NoteProgress(queue->CompletedStamp());
            if (!wait.Pause(status == CL_RUNNING ? WaitingFor::Gpu : WaitingFor::Host)) return kWaitFailed;
        }
    }
    return CL_SUCCESS;
}

cl_int EnqueueOrderingCommand(COCLContext& context, cl_command_type type, cl_command_queue queue,
                              const EnqueueEvents& events) {
    return RunEnqueue(context, queue, events, [&](CEnqueueCall& call) {
        CL_TRY(call.ValidateQueueAndWaitList());
        call.CreateCommandDescriptor(type);
        return call.Submit();
    });
}

}  // namespace

cl_int COCLContext::ValidateEvent(cl_event event) const {
    return ValidateEventWaitList({1, &event}, {.allowGLSync = true}) == CL_SUCCESS ? CL_SUCCESS : CL_INVALID_EVENT;
}

cl_int COCLContext::WaitForEvents(std::span<const cl_event> events) {
    return Report([&] {
        const cl_int valid = ValidateEventWaitList(WaitListOf(events), {.refuseFailedEvents = true});
        CL_TRY(valid == CL_INVALID_EVENT_WAIT_LIST ? CL_INVALID_EVENT : valid);

        for (const cl_event handle : events) {
            COCLEvent& event = *handle->object;
            cl_int flushed = CL_SUCCESS;
            if (event.IsUserEvent()) {
                WaitForUserEvent(event);
            } else if (const auto queue = event.HostQueue(); queue && !queue->IsPendingEmpty()) {
                flushed = FlushHostQueue(*queue);
            }
            if (event.HasFailed()) {
                NotifyError(flushed);
                return kWaitFailed;
            }
            CL_TRY(flushed);
        }
        return WaitForCommandEvents(events);
    });
}

cl_int COCLContext::GetEventInfo(cl_event event, cl_event_info param, const CInfoWriter& info) {
    return Report([&] {
        CL_TRY(ValidateEvent(event));
        return event->object->GetInfo(param, info);
    });
}

cl_int COCLContext::GetEventProfilingInfo(cl_event event, cl_profiling_info param, const CInfoWriter& info) {
    return Report([&] {
        CL_TRY(ValidateEvent(event));
        return event->object->GetProfilingInfo(param, info);
    });
}

cl_int COCLContext::CreateUserEvent(cl_event& handle) {
    return Report([&] {
        auto event = std::make_unique<COCLEvent>(*this);
        if (!event->InitUserEvent()) return CL_OUT_OF_HOST_MEMORY;
        handle = COCLEvent::Register(std::move(event)).Handle();
        return CL_SUCCESS;
    });
}

cl_int COCLContext::SetUserEventStatus(cl_event handle, cl_int status) {
    return Report([&] {
        COCLEvent* const found = m_events.Find(handle);
        if (!found || !found->IsUserEvent()) return CL_INVALID_EVENT;
        // A thread that waits for the event may release it, and the context too, as soon as it has its status.
        const InternalRef<COCLEvent> event = TakeInternalRef(*found);
        if (!event->SetUserStatus(status)) return CL_INVALID_OPERATION;

        if (status != CL_COMPLETE) BroadcastUserEventStatus(*event);
        event->LetGpuPass();
        m_worker->WakeIfStarted();
        return CL_SUCCESS;
    });
}

void COCLContext::BroadcastUserEventStatus(const COCLEvent& event) {
    const CScopedLock lock(PlatformInstance.EventMapLock());
    m_queues.ForEach([&](COCLCommandQueue& queue) {
        if (!queue.IsDeviceQueue()) static_cast<COCLHostCommandQueue&>(queue).SetUserEventStatus(event, event.Status());
    });
}

cl_int COCLContext::SetEventCallback(cl_event event, cl_int type, EventNotifyFunction notify, void* userData) {
    return Report([&] {
        CL_TRY(ValidateEvent(event));
        m_worker->AddEventCallback(*event->object, type, notify, userData);
        return CL_SUCCESS;
    });
}

cl_int COCLContext::RetainEvent(cl_event event) {
    return Report([&] {
        CL_TRY(ValidateEvent(event));
        event->object->RefCounter().AddRef();
        return CL_SUCCESS;
    });
}

cl_int COCLContext::ReleaseEvent(cl_event event) {
    CL_TRY(Report([&] { return ValidateEvent(event); }));
    // The application may have released the event already, with only a callback keeping its handle alive.
    if (event->object->RefCounter().ApiCount() < 1) return CL_INVALID_EVENT;
    event->object->Release();
    return CL_SUCCESS;
}

cl_int COCLContext::EnqueueMarker(cl_command_queue queue, cl_event* event) {
    return EnqueueOrderingCommand(*this, CL_COMMAND_MARKER, queue, {.event = event});
}

cl_int COCLContext::EnqueueBarrier(cl_command_queue queue) {
    return EnqueueOrderingCommand(*this, CL_COMMAND_BARRIER, queue, {});
}

cl_int COCLContext::EnqueueMarkerWithWaitList(cl_command_queue queue, const EnqueueEvents& events) {
    return EnqueueOrderingCommand(*this, CL_COMMAND_MARKER, queue, events);
}

cl_int COCLContext::EnqueueBarrierWithWaitList(cl_command_queue queue, const EnqueueEvents& events) {
    return EnqueueOrderingCommand(*this, CL_COMMAND_BARRIER, queue, events);
}

cl_int COCLContext::EnqueueWaitForEvents(cl_command_queue queue, std::span<const cl_event> events) {
    return RunEnqueue(*this, queue, WaitListOf(events), [&](CEnqueueCall& call) {
        CL_TRY(call.ValidateQueue());
        for (const cl_event handle : events) {
            const COCLEvent* event = m_events.Find(handle);
            if (!event) return CL_INVALID_CONTEXT;
            if (event->IsGLSyncEvent()) return CL_INVALID_EVENT;
        }
        call.CreateCommandDescriptor(kCommandWaitForEvents);
        return call.Submit();
    });
}

// The host and the GPU share their memory, so there is nothing to move.
cl_int COCLContext::EnqueueMigrateMemObjects(cl_command_queue queue, std::span<const cl_mem> objects,
                                             const EnqueueEvents& events) {
    return RunEnqueue(*this, queue, events, [&](CEnqueueCall& call) {
        CL_TRY(call.ValidateQueueAndWaitList());
        CL_TRY(ValidateMemObjects(objects));
        if (!call.IsObserved()) return CL_SUCCESS;
        call.CreateCommandDescriptor(CL_COMMAND_MIGRATE_MEM_OBJECTS);
        return call.Submit();
    });
}

}  // namespace QUARN
