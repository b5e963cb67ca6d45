// The kernel-mode-driver queue: set-up, enqueue and retirement.

#include "command/kmd_queue.h"

#include <algorithm>

#include "command/dispatch_data.h"
#include "command/event.h"
#include "command_stream/command_stream.h"
#include "instrumentation/debug_settings.h"
#include "kernel/kernel.h"
#include "shared/source/context.h"
#include "shared/source/scope_guard.h"
#include "shared/source/unique_handle.h"
#include "windows/headers/os_interface.h"

namespace QUARN {
namespace {

// Takes commands from enqueue to retirement: Enqueue reserves state-heap space and descriptor
// slots, appends the command to m_pending, and submission and TakeFinished carry it on through
// m_inFlight to m_finished. Heap and ring are finite and shared by the commands of both lists, so
// an enqueue that finds no room submits the backlog, retires what is done and tries again. The
// steps that change the lists run under AllLocks, while pauses for the GPU come after those locks
// are released.
constexpr uint32_t kStateHeapHalfSize = 0x40000;

// A capture stores the whole heap with every batch, so it may ask for a smaller one.
uint32_t StateHeapHalfSize() {
    // 0 stands for no wish, and a wish can only shrink the heap: while capturing, 0x10000 is taken
    // as it is, but 0x80000 is cut to 0x40000.
    const uint32_t wanted = DebugSettingsInstance.EnableTouchCapture != 0 ? DebugSettingsInstance.QueueHeapSize : 0;
    return wanted != 0 ? std::min(wanted, kStateHeapHalfSize) : kStateHeapHalfSize;
}

}  // namespace

// Functions that hold these locks call others that take them again, as WaitForRoomAndAppend does
// with UpdateCompleted, so each lock must let its owning thread re-enter.
COCLKmdCommandQueue::AllLocks::AllLocks(COCLKmdCommandQueue& queue)
    : eventMap(PlatformInstance.EventMapLock()), enqueue(queue.m_enqueueLock), submission(queue.m_submissionLock) {}

COCLKmdCommandQueue::COCLKmdCommandQueue(COCLContext& context, cl_command_queue_properties properties,
                                         CPoolUnit stampSlot)
    : COCLHostCommandQueue(context, QueueKind::KernelModeDriver, properties, std::move(stampSlot)),
      m_submitThreshold(DebugSettingsInstance.SubmitThreshold) {}

// Whoever lets go of the last use of a queue that still has commands hands it to the context's worker, so commands are
// left here only once the worker has stopped, as the library unloads.
COCLKmdCommandQueue::~COCLKmdCommandQueue() {
    Unlist();
    if (m_pending.empty() && m_inFlight.empty()) return;
    const AllLocks locks(*this);
    // Pending commands are dropped without being submitted; only those in flight are waited for,
    // until Pause gives up.
    m_pending.clear();
    for (CCompletionWait wait(m_wakeEvent); !m_inFlight.empty();) {
        if (!UpdateCompleted() && !wait.Pause()) break;
    }
    m_inFlight.clear();
}

cl_int COCLKmdCommandQueue::InitSubmission() {
    m_stream = CreateCommandStreamForDevice(*m_context);
    if (!m_stream || !m_stream->Init()) return CL_OUT_OF_HOST_MEMORY;

    // The stream must be initialised first, since it supplies the state size and the descriptor
    // limits; the ring in turn is laid over the heap's memory, so it comes after the heap.
    if (!m_stateHeap.Init(StateHeapHalfSize(), m_stream->GetAlignedKernelStateSize())) return CL_OUT_OF_RESOURCES;
    m_stream->SetCapturedHeap(m_stateHeap.Memory().resource);
    m_slotRing.Init(m_stream->GetInterfaceDescriptorTableSize(), m_stream->GetMaxInterfaceDescriptors(),
                    m_stateHeap.Memory().Bytes());

    if (DebugSettingsInstance.EventDrivenCompletion != 0) {
        HANDLE event = nullptr;
        if (!OsInterfaceInstance.EscapeContextInfo(m_stream->GetKmdContextHandle(), event)) return CL_OUT_OF_RESOURCES;
        m_wakeEvent = UniqueHandle(event);
    }
    return CL_SUCCESS;
}

cl_int COCLKmdCommandQueue::Enqueue(CommandPtr newCommand) {
    // A list of one node, so that acceptance is a splice, which allocates nothing and cannot fail.
    // Until then the entry owns the command, and a refused one is destroyed with it.
    CommandList entry;
    CCommandDescriptor& command = *entry.emplace_back(std::move(newCommand));
    AddCommandObjectReferences(command);
    if (command.kernel) command.submitNow = command.First().coherent = command.kernel->NeedsCoherentPath();
    // Copied now, because once the command is appended and the locks are released, another thread
    // may retire and destroy it.
    const bool submitNow = command.submitNow;

    CL_TRY(WaitForRoomAndAppend(entry));
    CL_TRY(submitNow ? Process() : SubmitIfDue());
    return DebugSettingsInstance.FlushEveryEnqueue == 1 ? Flush() : CL_SUCCESS;
}

cl_int COCLKmdCommandQueue::WaitForRoomAndAppend(CommandList& entry) {
    CCommandDescriptor& command = *entry.front();
    for (CCompletionWait wait(m_wakeEvent);;) {
        {
            const AllLocks locks(*this);
            if (ReserveHeapSpace(command)) return AppendToPending(entry);
            // With an idle queue no retirement can make room, so waiting would never end.
            if (IsIdle() || !CanEverFit(command, m_stateHeap.HalfSize())) return CL_OUT_OF_HOST_MEMORY;
            // Pending commands hold heap space too, and give it back only after they have been
            // submitted and retired.
            CL_TRY(SubmitPending(Occasion::Backlog).code);
            if (UpdateCompleted() || IsIdle()) {
                wait.PollAgain();
                continue;
            }
        }
        // Reached with the locks released, so that other threads can enqueue and retire meanwhile.
        if (!wait.Pause(WaitCause())) return CL_OUT_OF_HOST_MEMORY;
    }
}

// All or nothing, so that two waiting commands cannot each hold a part of what the other needs.
bool COCLKmdCommandQueue::ReserveHeapSpace(CCommandDescriptor& command) {
    for (CDispatchRecord& dispatch : command.dispatches) {
        if (dispatch.kernel && !dispatch.deviceQueue && !ReserveStateSpace(dispatch)) {
            ReturnHeapSpace(command);
            return false;
        }
    }
    return true;
}

// Sets both reservations or neither, so a valid state also tells ReturnHeapSpace that there are
// descriptors to return.
bool COCLKmdCommandQueue::ReserveStateSpace(CDispatchRecord& dispatch) {
    const auto descriptors = m_slotRing.Reserve(dispatch.range.regions.size());
    if (!descriptors) return false;
    const auto state = m_stateHeap.Allocate(LayOutDispatchState(dispatch, m_context->Device()));
    if (!state) {
        m_slotRing.Return(*descriptors);
        return false;
    }
    dispatch.descriptors = *descriptors;
    dispatch.state = *state;
    return true;
}

void COCLKmdCommandQueue::ReturnHeapSpace(CCommandDescriptor& command) {
    for (CDispatchRecord& dispatch : command.dispatches) {
        if (!dispatch.state.IsValid() || dispatch.deviceQueue) continue;
        // The exchange leaves the record empty, so a second call for the same command returns
        // nothing twice.
        m_stateHeap.Return(std::exchange(dispatch.state, {}));
        m_slotRing.Return(std::exchange(dispatch.descriptors, {}));
    }
}

cl_int COCLKmdCommandQueue::AppendToPending(CommandList& entry) {
    CCommandDescriptor& command = *entry.front();
    // Each failure below gives the reserved space back; the guard is dismissed only after the last
    // step that can fail.
    ScopeGuard returnSpace([&] { ReturnHeapSpace(command); });
    // Stamped under the same locks as the splice, so stamps rise in list order.
    StampCommand(command);
    for (CDispatchRecord& dispatch : command.dispatches) {
        if (dispatch.state.IsValid()) CL_TRY(PrepareDispatchState(dispatch, m_context->Device()));
    }
    if (command.deviceEnqueue) CL_TRY(command.deviceEnqueue->CaptureParent(m_stream->GetMaxInterfaceDescriptors()));
    CL_TRY(MarkCommandQueued(command));

    returnSpace.Dismiss();
    command.MarkAccepted();
    m_pending.splice(m_pending.end(), entry);
    ListAsBusy();
    return CL_SUCCESS;
}

cl_int COCLKmdCommandQueue::SubmitIfDue() {
    const AllLocks locks(*this);
    // With a threshold of 4, three pending commands stay and the fourth sends them all for
    // submission.
    const bool due = m_pending.size() >= m_submitThreshold && DebugSettingsInstance.StandaloneBatchMode == 0;
    return due ? SubmitPending(Occasion::Backlog).code : CL_SUCCESS;
}

bool COCLKmdCommandQueue::UpdateCompleted() {
    const AllLocks locks(*this);
    return TakeAndRelease();
}

// Under the submission lock.
bool COCLKmdCommandQueue::TakeFinished() {
    bool taken = false;
    while (!m_inFlight.empty()) {
        CCommandDescriptor& oldest = *m_inFlight.front();
        // Stops at the first unfinished command: if stamp 7 is outstanding, a finished 8 behind it
        // stays too.
        if (!RetiresWithoutStamp(oldest) && !IsCommandDone(oldest)) break;
        ReturnHeapSpace(oldest);
        m_finished.splice(m_finished.end(), m_inFlight, m_inFlight.begin());
        taken = true;
    }
    PublishOldestInFlight();
    return taken;
}

bool COCLKmdCommandQueue::RetiresWithoutStamp(const CCommandDescriptor& command) const {
    return command.status != CL_SUCCESS || IsWaitForEventsCommand(command.Type());
}

void COCLKmdCommandQueue::SetUserEventStatus(const COCLEvent& event, cl_int status) {
    const AllLocks locks(*this);
    for (const CommandPtr& command : m_pending) {
        // Only marks the command, which keeps its place in m_pending; RetiresWithoutStamp later
        // lets it retire by this status.
        if (command->WaitsFor(event)) command->status = status;
    }
}

bool COCLKmdCommandQueue::IsPendingEmpty() const {
    const CScopedLock lock(m_enqueueLock);
    return m_pending.empty();
}

bool COCLKmdCommandQueue::NothingInFlight() const {
    const CScopedLock lock(m_submissionLock);
    return m_inFlight.empty();
}

// The pending commands are submitted in their order, behind those in flight.
std::vector<const CCommandDescriptor*> COCLKmdCommandQueue::Unretired() const {
    // The submission lock is not needed for m_inFlight, which changes only under the event-map
    // lock that the caller holds. The pointers are borrowed, and good only as long as that lock is
    // held.
    const CScopedLock lock(m_enqueueLock);
    std::vector<const CCommandDescriptor*> commands;
    for (const CommandList* list : {&m_inFlight, &m_pending}) {
        for (const CommandPtr& command : *list) commands.push_back(command.get());
    }
    return commands;
}

}  // namespace QUARN
