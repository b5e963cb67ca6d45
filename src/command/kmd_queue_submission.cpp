// The kernel-mode-driver queue: from the pending list into the batch, and on to the driver.

#include <algorithm>
#include <ranges>

#include "command/event.h"
#include "command/kmd_queue.h"
#include "command_stream/command_stream.h"
#include "shared/source/context_worker.h"

namespace QUARN {
namespace {

constexpr size_t kMaxCommandsInFlight = 256;

// To the queue, a stream that runs out of memory has simply failed.
template <typename StreamCall>
bool Succeeds(StreamCall&& call) {
    return CatchOutOfMemory([&] { return call() ? CL_SUCCESS : CL_OUT_OF_RESOURCES; }) == CL_SUCCESS;
}

bool AreWaitStatusesValid(const CCommandDescriptor& command) {
    return std::ranges::none_of(command.waitList, [](const auto& event) { return event->Status() < 0; });
}

}  // namespace

cl_int COCLKmdCommandQueue::Flush() {
    const AllLocks locks(*this);
    return m_pending.empty() ? CL_SUCCESS : Process();
}

cl_int COCLKmdCommandQueue::Process() {
    const AllLocks locks(*this);
    const cl_int code = SubmitPending(Patience::Waits);
    m_blockedOnEvents = !m_pending.empty();
    return code;
}

cl_int COCLKmdCommandQueue::SubmitPending(Patience patience) {
    const cl_int moved = MoveReadyCommandsIntoBatch(patience);
    const cl_int flushed = FlushBatch();
    if (m_pending.empty()) m_blockedOnEvents = false;

    // No batch will announce these, so their callbacks need a wake-up from here.
    if (std::exchange(m_hasNewFailures, false)) {
        UpdateCompleted();
        m_context->Worker().WakeIfStarted();
    }
    return moved != CL_SUCCESS ? moved : flushed;
}

cl_int COCLKmdCommandQueue::MoveReadyCommandsIntoBatch(Patience patience) {
    while (!m_pending.empty()) {
        CCommandDescriptor& command = *m_pending.front();
        if (patience == Patience::Waits && command.submitNow && !AreWaitStatusesValid(command)) {
            FailOldestPending(kEventStatusFailed);
            return CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST;
        }

        bool ready = false;
        CL_TRY(AreWaitEventsReady(command, patience, ready));
        if (!ready) break;

        if (command.status != CL_SUCCESS) {
            FailOldestPending(command.status);
        } else if (m_inFlight.size() < kMaxCommandsInFlight) {
            if (command.deviceEnqueue && !command.deviceEnqueue->TryClaim()) break;
            CL_TRY(SubmitOldestPending());
        } else {
            // Retiring runs the application's code, which may use this queue: look at the list afresh afterwards.
            CL_TRY(MakeRoomInFlight(patience));
            if (patience == Patience::DoesNotWait && m_inFlight.size() >= kMaxCommandsInFlight) break;
        }
    }
    return CL_SUCCESS;
}

// A command that is going to fail is ready at once. Only a user event passes its failure on.
cl_int COCLKmdCommandQueue::AreWaitEventsReady(CCommandDescriptor& command, Patience patience, bool& ready) {
    for (const InternalRef<COCLEvent>& event : command.waitList) {
        if (command.status != CL_SUCCESS) break;
        if (!event->Poll()) {
            if (patience == Patience::DoesNotWait || event->Status() != CL_RUNNING) return CL_SUCCESS;
            CL_TRY(WaitForRunningEvent(*event));
        }
        if (event->IsUserEvent() && event->HasFailed()) SetUserEventStatus(*event, event->Status());
    }
    ready = true;
    return CL_SUCCESS;
}

cl_int COCLKmdCommandQueue::WaitForRunningEvent(COCLEvent& event) {
    if (event.HostQueue() == this) CL_TRY(FlushBatch());
    for (CCompletionWait wait(event.QueueWakeEvent()); !event.Poll();) {
        if (!wait.Pause()) return ReportHang();
    }
    return CL_SUCCESS;
}

cl_int COCLKmdCommandQueue::MakeRoomInFlight(Patience patience) {
    CL_TRY(FlushBatch());
    for (CCompletionWait wait(m_wakeEvent); !UpdateCompleted() && patience == Patience::Waits;) {
        if (!wait.Pause()) return ReportHang();
    }
    return CL_SUCCESS;
}

cl_int COCLKmdCommandQueue::SubmitOldestPending() {
    CCommandDescriptor& command = *m_pending.front();
    if (command.deviceEnqueue &&
        !Succeeds([&] { return command.deviceEnqueue->PrepareDeviceEnqueue() == CL_SUCCESS; })) {
        FailOldestPending(CL_OUT_OF_RESOURCES);
        return CL_OUT_OF_RESOURCES;
    }
    if (!Succeeds([&] { return m_stream->SubmitCommand(command); })) {
        FailOldestPending(kEventStatusFailed);
        return CL_OUT_OF_RESOURCES;
    }
    command.batchNumber = m_stream->SubmissionCount();
    if (command.event) command.event->SetStatusIfPending(CL_RUNNING);
    m_inFlight.splice(m_inFlight.end(), m_pending, m_pending.begin());

    const CDispatchRecord& first = command.First();
    return first.deviceQueue || first.coherent ? FlushBatch() : CL_SUCCESS;
}

// The command still retires in its turn, so that it frees nothing which the commands before it use.
void COCLKmdCommandQueue::FailOldestPending(cl_int status) {
    Fail(*m_pending.front(), status);
    m_inFlight.splice(m_inFlight.end(), m_pending, m_pending.begin());
}

cl_int COCLKmdCommandQueue::FlushBatch() {
    if (m_stream->IsBatchEmpty() || Succeeds([&] { return m_stream->FlushBatch(); })) return CL_SUCCESS;
    DiscardNewestInFlight();
    return CL_OUT_OF_RESOURCES;
}

// Drops the batch that the driver refused, and fails exactly the commands in it.
void COCLKmdCommandQueue::DiscardNewestInFlight() {
    m_stream->DiscardBatch();
    for (const CommandPtr& command : m_inFlight | std::views::reverse) {
        if (command->status != CL_SUCCESS) continue;
        if (command->batchNumber != m_stream->SubmissionCount()) break;
        Fail(*command, kEventStatusFailed);
    }
}

void COCLKmdCommandQueue::Fail(CCommandDescriptor& command, cl_int status) {
    command.status = status;
    if (command.deviceEnqueue) command.deviceEnqueue->Abandon();
    if (command.event) command.event->Fail(status);
    m_hasNewFailures = true;
}

}  // namespace QUARN
