#include "command/polling_queue.h"

#include <algorithm>

#include "command/awaited_queues.h"
#include "command/dispatch_data.h"
#include "command/event.h"
#include "command_stream/work_queue_stream.h"
#include "instrumentation/debug_settings.h"
#include "kernel/kernel.h"
#include "shared/source/context.h"

namespace QUARN {
namespace {

constexpr uint32_t kSurfaceStateAlignment = 64;

// The GPU cannot see an OpenGL fence, so the host waits for those.
bool AreFencesSignaled(const CCommandDescriptor& command) {
    return std::ranges::all_of(command.waitList,
                               [](const auto& event) { return !event->IsGLSyncEvent() || event->Poll(); });
}

void FailWithUserEvent(CCommandDescriptor& command, cl_int status) {
    command.status = status;
    if (command.event) command.event->SetStatusIfPending(status);
}

}  // namespace

COCLPollingCommandQueue::COCLPollingCommandQueue(COCLContext& context, cl_command_queue_properties properties,
                                                 CPoolUnit stampSlot)
    : COCLHostCommandQueue(context, QueueKind::Polling, properties, std::move(stampSlot)) {}

// The GPU lets go of the ring before the heaps that its items name are freed, and so do the commands.
COCLPollingCommandQueue::~COCLPollingCommandQueue() {
    Unlist();
    m_stream.reset();
    m_inFlight.clear();
}

COCLWorkQueueCommandStream& COCLPollingCommandQueue::Stream() const {
    return static_cast<COCLWorkQueueCommandStream&>(*m_stream);
}

cl_int COCLPollingCommandQueue::InitSubmission() {
    if (m_context->Device().kind != DeviceKind::Kov8) return CL_OUT_OF_HOST_MEMORY;
    m_stream = std::make_unique<COCLWorkQueueCommandStream>(*m_context);
    if (!m_stream->Init()) return CL_OUT_OF_HOST_MEMORY;

    m_slotRing.Init(m_stream->GetInterfaceDescriptorTableSize(), m_stream->GetMaxInterfaceDescriptors());
    m_retiredEvent.reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    const bool hasHeaps = m_dynamicStateHeap.Init(m_stream->GetAlignedKernelStateSize()) && m_surfaceStateHeap.Init(0);
    return hasHeaps ? CL_SUCCESS : CL_OUT_OF_RESOURCES;
}

cl_int COCLPollingCommandQueue::Enqueue(CommandPtr command) {
    // No block of commands can start the scheduler of device-side enqueue.
    if (command->scheduler) return CL_OUT_OF_HOST_MEMORY;

    const bool waitsForGpu = DebugSettingsInstance.FlushEveryEnqueue == 1 ||
                             (command->submitNow && IsCommandWithoutGpuWork(command->Type()));
    AddCommandObjectReferences(*command);
    std::list<CommandPtr> entry;
    entry.push_back(std::move(command));
    CL_TRY(WaitForRoomAndSubmit(entry));
    return waitsForGpu ? Flush() : CL_SUCCESS;
}

cl_int COCLPollingCommandQueue::WaitForRoomAndSubmit(std::list<CommandPtr>& entry) {
    CCommandDescriptor& command = *entry.front();
    for (CCompletionWait wait(nullptr); wait.Pause(WaitingFor::Host, m_retiredEvent.get());) {
        if (!AreFencesSignaled(command)) continue;

        const CScopedLock lock(PlatformInstance.EventMapLock());
        UpdateCompleted();
        const bool idle = NothingInFlight();
        if (Stream().HasRoomFor(command) && ReserveHeaps(command)) return Submit(entry);
        if (idle || !CanEverFit(command, COCLHeapManager::kHalfSize)) break;
        CL_TRY(Process());
    }
    return CL_OUT_OF_HOST_MEMORY;
}

// Heap space is free again once the GPU has passed the stamp that it was taken for. So a failed attempt need not give
// its space back: any later command frees it.
bool COCLPollingCommandQueue::ReserveHeaps(CCommandDescriptor& command) {
    StampCommand(command);
    const CCommandDescriptor& oldest = m_inFlight.empty() ? command : *m_inFlight.front();
    const uint64_t completed = oldest.First().stamp - 1;
    return std::ranges::all_of(command.dispatches, [&](CDispatchRecord& dispatch) {
        const StampWindow stamps{dispatch.stamp, completed};
        return !dispatch.kernel ||
               (ReserveDynamicStateSpace(dispatch, stamps) && ReserveSurfaceStateSpace(dispatch, stamps));
    });
}

bool COCLPollingCommandQueue::ReserveDynamicStateSpace(CDispatchRecord& dispatch, StampWindow stamps) {
    const auto state = m_dynamicStateHeap.Allocate(LayOutDispatchState(dispatch, m_context->Device()), stamps);
    if (!state) return false;
    const auto descriptors = m_slotRing.Allocate(dispatch.range.regions.size(), state->heapBase, stamps);
    if (!descriptors) return false;
    dispatch.state = *state;
    dispatch.descriptors = *descriptors;
    return true;
}

bool COCLPollingCommandQueue::ReserveSurfaceStateSpace(CDispatchRecord& dispatch, StampWindow stamps) {
    const uint32_t size = AlignUp(dispatch.kernel->GetHeapInfo().surfaceState.size(), kSurfaceStateAlignment);
    const auto surfaceStates = m_surfaceStateHeap.Allocate(size, stamps);
    if (surfaceStates) dispatch.surfaceStates = *surfaceStates;
    return surfaceStates.has_value();
}

cl_int COCLPollingCommandQueue::Submit(std::list<CommandPtr>& entry) {
    CCommandDescriptor& command = *entry.front();
    for (CDispatchRecord& dispatch : command.dispatches) {
        if (dispatch.kernel) CL_TRY(PrepareDispatchState(dispatch, m_context->Device()));
    }
    CL_TRY(MarkCommandQueued(command));
    for (const InternalRef<COCLEvent>& event : command.waitList) {
        if (event->IsUserEvent() && event->HasFailed()) FailWithUserEvent(command, event->Status());
    }
    const bool hadFailed = command.status != CL_SUCCESS;
    if (!m_stream->SubmitCommand(command)) return CL_OUT_OF_HOST_MEMORY;
    command.MarkAccepted();

    m_submittedStamp = command.LastStamp();
    m_inFlight.splice(m_inFlight.end(), entry);
    ListAsBusy();
    PublishOldestInFlight();
    return hadFailed || command.status == CL_SUCCESS ? CL_SUCCESS : CL_OUT_OF_HOST_MEMORY;
}

cl_int COCLPollingCommandQueue::Process() {
    const CScopedLock lock(PlatformInstance.EventMapLock());
    m_committedStamp = m_submittedStamp;
    return m_stream->FlushBatch() ? CL_SUCCESS : CL_OUT_OF_RESOURCES;
}

cl_int COCLPollingCommandQueue::Flush() {
    uint64_t lastStamp = 0;
    {
        const CScopedLock lock(PlatformInstance.EventMapLock());
        CL_TRY(Process());
        lastStamp = m_submittedStamp;
    }
    // The GPU waits for the commands' events itself, and sees those of other queues only once they are committed. Once
    // is enough: what these commands depend on has all been enqueued before them.
    SubmitQueuesAwaitedBy(*this);
    for (CCompletionWait wait(nullptr); !IsStampCompleted(lastStamp);) {
        wait.NoteProgress(CompletedStamp());
        if (!wait.Pause()) return ReportHang();
    }
    return CL_SUCCESS;
}

bool COCLPollingCommandQueue::UpdateCompleted() {
    const CScopedLock lock(PlatformInstance.EventMapLock());
    return TakeAndRelease();
}

// Under the event-map lock.
bool COCLPollingCommandQueue::TakeFinished() {
    bool taken = false;
    while (!m_inFlight.empty() && IsCommandDone(*m_inFlight.front())) {
        m_finished.splice(m_finished.end(), m_inFlight, m_inFlight.begin());
        taken = true;
    }
    PublishOldestInFlight();
    if (taken && m_retiredEvent) SetEvent(m_retiredEvent.get());
    return taken;
}

// The GPU cannot have passed the wait for this event yet: that ends only after all queues have been told.
void COCLPollingCommandQueue::SetUserEventStatus(const COCLEvent& event, cl_int status) {
    const CScopedLock lock(PlatformInstance.EventMapLock());
    for (const CommandPtr& command : m_inFlight) {
        if (!command->WaitsFor(event)) continue;
        FailWithUserEvent(*command, status);
        COCLWorkQueueCommandStream::CancelWork(*command);
    }
}

bool COCLPollingCommandQueue::IsPendingEmpty() const {
    const CScopedLock lock(PlatformInstance.EventMapLock());
    return m_committedStamp == m_submittedStamp;
}

bool COCLPollingCommandQueue::NothingInFlight() const {
    const CScopedLock lock(PlatformInstance.EventMapLock());
    return m_inFlight.empty() && Stream().IsWorkQueueEmpty();
}

// A command that nobody has committed yet is in flight too: the GPU sees it once the queue is flushed.
std::vector<const CCommandDescriptor*> COCLPollingCommandQueue::Unretired() const {
    std::vector<const CCommandDescriptor*> commands;
    for (const CommandPtr& command : m_inFlight) commands.push_back(command.get());
    return commands;
}

}  // namespace QUARN
