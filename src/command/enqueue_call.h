// The skeleton of every enqueue method. The method holds only its own checks and what it puts into the command:
//
//     return RunEnqueue(*this, queue, events, [&](CEnqueueCall& call) {
//         CL_TRY(call.ValidateQueueAndWaitList());
//         ...
//         CCommandDescriptor& command = call.CreateCommandDescriptor(CL_COMMAND_COPY_BUFFER);
//         ...
//         return EnqueueBuiltInKernel(call, 1);  // or SubmitAsMarkerOrBarrier(call, blocking), or call.Submit()
//     });
//
// The application gets its event only when the body succeeds. On any other way out the event leaves the context
// again, and a command that the queue has not taken is destroyed.
#pragma once

#include "command/command_descriptor.h"
#include "shared/source/context.h"

namespace QUARN {

class COCLHostCommandQueue;

class CEnqueueCall {
public:
    CEnqueueCall(COCLContext& context, cl_command_queue queue, const EnqueueEvents& events)
        : m_context(context), m_queue(queue), m_events(events) {}
    ~CEnqueueCall();
    CEnqueueCall(const CEnqueueCall&) = delete;
    CEnqueueCall& operator=(const CEnqueueCall&) = delete;

    cl_int ValidateQueue() const;
    cl_int ValidateQueueAndWaitList(WaitListRules rules = {}) const;

    COCLContext& Context() const { return m_context; }
    cl_command_queue QueueHandle() const { return m_queue; }
    bool WantsEvent() const { return m_events.event != nullptr; }
    bool HasWaitList() const { return m_events.waitCount != 0; }
    // Whether a command must be made even when there is nothing to do.
    bool IsObserved() const { return WantsEvent() || HasWaitList(); }

    // Marks the call so that a failure in `code` does not reach the notify callback, and hands `code` back.
    cl_int SilenceFailure(cl_int code) {
        if (code != CL_SUCCESS) m_reportsFailure = false;
        return code;
    }
    bool ReportsFailure() const { return m_reportsFailure; }

    // What follows needs a validated queue and wait list.
    COCLHostCommandQueue& Queue() const;

    // The command, with the call's wait list.
    CCommandDescriptor& CreateCommandDescriptor(cl_command_type type, size_t dispatchCount = 1);
    CCommandDescriptor& Command() const { return *m_command; }

    // Makes the event, if one is wanted and not yet made. It keeps the type that the command has now.
    cl_int CreateCommandEvent();
    // Makes the event and hands the command over. Whatever the result, Command() is gone afterwards.
    cl_int Submit();
    // The same for a command with nothing to do. The event keeps the command's own type.
    cl_int SubmitAs(cl_command_type markerOrBarrier);
    // Whether the queue has kept the command, which it may have done although Submit failed.
    bool WasAccepted() const { return m_accepted; }
    // The end of a blocking call, whose command was to be submitted at once: finishes the queue, and fails if the
    // command has.
    cl_int Finish() const;

    void PublishEvent();

private:
    COCLContext& m_context;
    const cl_command_queue m_queue;
    const EnqueueEvents m_events;
    CommandPtr m_command;
    bool m_accepted = false;
    std::shared_ptr<cl_int> m_outcome;
    // Holds the application's reference until it is published.
    COCLEvent* m_event = nullptr;
    bool m_reportsFailure = true;
};

template <typename Body>
cl_int RunEnqueue(COCLContext& context, cl_command_queue queue, const EnqueueEvents& events, Body&& body) {
    bool reportsFailure = true;
    const cl_int code = CatchOutOfMemory([&] {
        CEnqueueCall call(context, queue, events);
        const cl_int result = body(call);
        if (result == CL_SUCCESS) call.PublishEvent();
        reportsFailure = call.ReportsFailure();
        return result;
    });
    if (reportsFailure) context.NotifyError(code);
    return code;
}

}  // namespace QUARN
