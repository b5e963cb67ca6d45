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
// again, and a command that the queue has not taken is destroyed. A body that runs short of memory before the queue has
// taken its command runs again once the queue has made room, so it must leave nothing behind when it fails.
#pragma once

#include <optional>

#include "command/command_descriptor.h"
#include "command/completion_wait.h"
#include "command/host_queue.h"
#include "shared/source/context.h"
#include "shared/source/unique_handle.h"

namespace QUARN {

// How one run of an enqueue method's body ended.
struct EnqueueAttempt {
    cl_int code = CL_SUCCESS;
    bool reportsFailure = true;
    // Set when it ran short of memory before the queue took its command, so that another run may succeed.
    bool ranShort = false;
    // For the notify callback, ahead of the code's text.
    const char* note = nullptr;
    // What the run had seen of the process's room when it ran short, if it made a command.
    std::optional<RoomMark> room;
};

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
    bool WantsEvent() const { return m_events.event != nullptr; }
    bool HasWaitList() const { return m_events.waitCount != 0; }
    // Whether a command must be made even when there is nothing to do.
    bool IsObserved() const { return WantsEvent() || HasWaitList(); }

    // Marks the call so that a failure in `code` does not reach the notify callback, and hands `code` back.
    cl_int SilenceFailure(cl_int code) {
        if (code != CL_SUCCESS) m_reportsFailure = false;
        return code;
    }

    // What follows needs a validated queue and wait list. The queue may have lost its handle since.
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
    // command has. Both go through the call's use of the queue: a callback that the call's own retirement ran may have
    // released the queue after the queue took the command.
    cl_int Finish() const;
    // The end of a blocking call whose command only has to reach the GPU: flushes the queue.
    cl_int Flush() const;

    // Hands back the code of an allocation for the command that failed. The call then counts as short of memory, and
    // `note` is kept for the notify callback until RunEnqueue gives up.
    cl_int RanShortOfMemory(cl_int code, const char* note = nullptr) {
        NoteShortfall();
        m_ranShort = true;
        m_shortageNote = note;
        return code;
    }

    // Runs the body once; the event is published when it succeeds. Running short of memory shows in the result.
    template <typename Body>
    EnqueueAttempt Attempt(Body& body) {
        cl_int code = CL_SUCCESS;
        try {
            code = body(*this);
        } catch (const std::bad_alloc&) {
            code = RanShortOfMemory(CL_OUT_OF_HOST_MEMORY);
        }
        if (code == CL_SUCCESS) PublishEvent();
        LetGo();
        if (m_room) m_room->NoteTryEnded();
        return {.code = code,
                .reportsFailure = m_reportsFailure,
                .ranShort = code != CL_SUCCESS && m_ranShort && !m_accepted,
                .note = m_shortageNote,
                .room = m_room};
    }

private:
    void PublishEvent();
    // Frees what the call still holds of a command that the queue has not taken, and only then ends its making.
    void LetGo();
    void EndMaking();
    // The first shortfall of the try takes the snapshot of the other makings that its wait for room counts.
    void NoteShortfall();

    COCLContext& m_context;
    const cl_command_queue m_queue;
    const EnqueueEvents m_events;
    CommandPtr m_command;
    bool m_accepted = false;
    std::shared_ptr<cl_int> m_outcome;
    // Holds the application's reference until it is published.
    COCLEvent* m_event = nullptr;
    bool m_reportsFailure = true;
    bool m_ranShort = false;
    const char* m_shortageNote = nullptr;
    std::optional<CRoomWatch::Making> m_making;
    std::optional<RoomMark> m_room;
    // Taken before the call first retires, and kept to its end: a callback that retiring runs may release the queue.
    InternalRef<COCLHostCommandQueue> m_queueUse;
    // Whether commands retired while the call made its command, so that the queue's handle may have gone.
    bool m_retiredEarly = false;
    bool m_shortfallSeen = false;
};

// Frees memory for an enqueue that ran short of it, one step at a time. What the GPU had finished was retired when the
// call began, so first it gives back the pages that are kept for reuse; then it waits for room (WaitForRoom, in
// room_watch.h, tells what for and how long), and the call tries again each time that room may have come.
class CRoomForCommands {
public:
    CRoomForCommands(COCLContext& context, cl_command_queue queue) : m_context(context), m_queue(queue) {}

    // False when no step is left that freed anything.
    bool MakeMore(const std::optional<RoomMark>& seen);

private:
    enum class Step { GiveBackKeptPages, WaitForRoom, None };

    COCLContext& m_context;
    const cl_command_queue m_queue;
    Step m_next = Step::GiveBackKeptPages;
    // From the first shortfall of the call.
    std::optional<CCompletionWait> m_wait;
    // Wakes the wait for what other threads do. Without it, the wait finds that out only as its slices end.
    UniqueHandle m_wakeForRoom;
};

template <typename Body>
cl_int RunEnqueue(COCLContext& context, cl_command_queue queue, const EnqueueEvents& events, Body&& body) {
    EnqueueAttempt attempt;
    const cl_int code = CatchOutOfMemory([&] {
        for (CRoomForCommands room(context, queue);; attempt = {}) {
            // The call is gone before room is made, so what a failed attempt holds is freed first.
            attempt = CEnqueueCall(context, queue, events).Attempt(body);
            if (!attempt.ranShort || !room.MakeMore(attempt.room)) return attempt.code;
        }
    });
    if (code != CL_SUCCESS && attempt.note) context.Notify(attempt.note);
    if (attempt.reportsFailure) context.NotifyError(code);
    return code;
}

}  // namespace QUARN
