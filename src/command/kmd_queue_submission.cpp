// The kernel-mode-driver queue: from the pending list into the batch, and on to the driver.

#include <ranges>

#include "command/event.h"
#include "command/kmd_queue.h"
#include "command_stream/command_stream.h"
#include "shared/source/context_worker.h"

namespace QUARN {
namespace {

constexpr size_t kMaxCommandsInFlight = 256;

}  // namespace

cl_int COCLKmdCommandQueue::Flush() { return IsPendingEmpty() ? CL_SUCCESS : Process(); }

cl_int COCLKmdCommandQueue::Process() {
    // What other threads enqueue in the meantime is not waited for.
    std::optional<uint64_t> lastStamp;
    for (CCompletionWait wait(m_wakeEvent);;) {
        {
            const AllLocks locks(*this);
            const Submitted submitted = SubmitPending(Occasion::Demand);
            if (submitted.code != CL_SUCCESS || !submitted.awaitedWork || m_pending.empty()) return submitted.code;

            const uint64_t oldestStamp = m_pending.front()->LastStamp();
            if (!lastStamp) lastStamp = m_pending.back()->LastStamp();
            if (oldestStamp > *lastStamp) return CL_SUCCESS;
            wait.NoteProgress(oldestStamp);
            wait.UseWakeEvent(*submitted.awaitedWork);
        }
        if (!wait.Pause()) return ReportHang();
    }
}

WakeEvent COCLKmdCommandQueue::ProcessWithoutWaiting() {
    const AllLocks locks(*this);
    Submitted submitted;
    // Each failure takes a command off the pending list, and nothing would announce that the next one can go.
    do {
        submitted = SubmitPending(Occasion::Demand);
    } while (submitted.code != CL_SUCCESS);
    return submitted.awaitedWork.value_or(nullptr);
}

COCLKmdCommandQueue::Submitted COCLKmdCommandQueue::SubmitPending(Occasion occasion) {
    Submitted submitted = MoveReadyCommandsIntoBatch(occasion);
    const cl_int flushed = FlushBatch();
    if (submitted.code == CL_SUCCESS) submitted.code = flushed;
    if (occasion == Occasion::Demand || m_pending.empty()) m_blockedOnEvents = !m_pending.empty();
    PublishOldestInFlight();

    // No batch completes for a command that has failed, so the worker is woken here to run its callbacks.
    if (std::exchange(m_hasNewFailures, false)) {
        UpdateCompleted();
        m_context->Worker().WakeIfStarted();
    }
    return submitted;
}

COCLKmdCommandQueue::Submitted COCLKmdCommandQueue::MoveReadyCommandsIntoBatch(Occasion occasion) {
    while (!m_pending.empty()) {
        CCommandDescriptor& command = *m_pending.front();
        if (occasion == Occasion::Demand && command.submitNow && !command.AreWaitStatusesValid()) {
            FailOldestPending(kEventStatusFailed);
            return {CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST};
        }
        if (Submitted blocked; !AreWaitEventsReady(command, blocked.awaitedWork)) return blocked;

        if (command.status != CL_SUCCESS) {
            FailOldestPending(command.status);
        } else if (m_inFlight.size() < kMaxCommandsInFlight) {
            if (command.deviceEnqueue && !command.deviceEnqueue->TryClaim()) break;
            if (const cl_int code = SubmitOldestPending(); code != CL_SUCCESS) return {code};
        } else {
            if (const cl_int code = FlushBatch(); code != CL_SUCCESS) return {code};
            // Retiring runs the application's code, which may use this queue: look at the list afresh afterwards.
            if (!UpdateCompleted()) return {.awaitedWork = m_wakeEvent};
        }
    }
    return {};
}

// A command that is going to fail is ready at once. Only a user event passes its failure on.
bool COCLKmdCommandQueue::AreWaitEventsReady(CCommandDescriptor& command, std::optional<WakeEvent>& awaitedWork) {
    for (const InternalRef<COCLEvent>& event : command.waitList) {
        if (command.status != CL_SUCCESS) break;
        if (!event->Poll()) {
            if (event->Status() == CL_RUNNING) awaitedWork = event->QueueWakeEvent();
            return false;
        }
        if (event->IsUserEvent() && event->HasFailed()) SetUserEventStatus(*event, event->Status());
    }
    return true;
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
