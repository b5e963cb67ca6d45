#include "command/host_queue.h"

#include <algorithm>
#include <vector>

#include "command/awaited_queues.h"
#include "command/dispatch_data.h"
#include "command/event.h"
#include "command_stream/command_stream.h"
#include "instrumentation/debug_settings.h"
#include "kernel/kernel.h"
#include "shared/source/application_calls.h"
#include "shared/source/context.h"
#include "shared/source/context_worker.h"
#include "shared/source/page_reserve.h"
#include "windows/headers/os_interface.h"

namespace QUARN {
namespace {

constexpr uint32_t kSurfaceSizeAlignment = 64;
constexpr uint32_t kStateSaveAlignment = 0x40000;

QueueSurface SurfaceOf(const std::unique_ptr<CHostAllocation>& allocation) {
    return allocation ? QueueSurface{&allocation->resource, allocation->resource.size} : QueueSurface{};
}

void ReleaseKernelCommand(const CCommandDescriptor& command) {
    // The kernel has run, whatever becomes of its output.
    if (command.printfBuffer) {
        IgnoreOutOfMemory([&] { command.kernel->ProcessPrintfOutput(command.printfBuffer->Bytes()); });
    }
}

}  // namespace

COCLHostCommandQueue::COCLHostCommandQueue(COCLContext& context, QueueKind kind, cl_command_queue_properties properties,
                                           CPoolUnit stampSlot)
    : COCLCommandQueue(context, kind, properties), m_stampSlot(std::move(stampSlot)) {}

COCLHostCommandQueue::~COCLHostCommandQueue() {
    // A flush through a use may have listed the queue after its last release.
    m_context->Worker().RemoveFromFlushList(*this);
    if (m_hasPerfCounters) OsInterfaceInstance.DisableDrvMetrics();
    m_stream.reset();
}

cl_int COCLHostCommandQueue::Init() {
    m_owedCallbacks->ran.reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (!m_owedCallbacks->ran) return CL_OUT_OF_HOST_MEMORY;
    CL_TRY(InitSubmission());
    if (m_context->Device().needsStateSaveSurface && !AllocateQueueSurface()) return CL_OUT_OF_HOST_MEMORY;
    if (DebugSettingsInstance.KernelDebugMode != 0 && !AllocateOptionalQueueSurface()) return CL_OUT_OF_HOST_MEMORY;
    return CL_SUCCESS;
}

bool COCLHostCommandQueue::AllocateQueueSurface() {
    const COCLDevice& device = m_context->Device();
    const uint32_t size = AlignUp(device.stateSaveSurfaceSize, kSurfaceSizeAlignment);
    m_stateSaveSurface = std::make_unique<CHostAllocation>();
    CHostAllocation& surface = *m_stateSaveSurface;
    surface.block = AllocateAlignedZeroed(size, kStateSaveAlignment);
    // With shared virtual memory the GPU address is the block's; otherwise the driver has to align it.
    if (!device.SupportsSvm()) surface.resource.minBaseAlignment = kStateSaveAlignment;
    return surface.block && surface.Attach(surface.block.get(), size, LumoUsage::Buffer);
}

bool COCLHostCommandQueue::AllocateOptionalQueueSurface() {
    m_debugSurface = AllocateZeroedGpuBlock(AlignUp(m_context->Device().debugSurfaceSize, kSurfaceSizeAlignment),
                                            LumoUsage::Buffer, kSystemMemoryBuffer | AllocationFlags::DebugSurface);
    return m_debugSurface != nullptr;
}

bool COCLHostCommandQueue::EnablePerfCounters(cl_uint configuration) {
    OsInterfaceInstance.EnableDrvMetrics();
    m_hasPerfCounters = m_stream->AcquirePerfConfiguration(configuration);
    return m_hasPerfCounters;
}

WakeEvent COCLHostCommandQueue::ProcessWithoutWaiting() {
    Process();
    return nullptr;
}

bool COCLHostCommandQueue::IsStampCompleted(uint64_t stamp) const {
    // Null hardware runs no batch, so each counts as done. The rings of polling mode still reach the GPU.
    if (DebugSettingsInstance.NullHardware != 0 && !OsInterfaceInstance.IsPollingMode()) return true;
    const uint64_t completed = CompletedStamp();
    return stamp <= completed && completed != UINT64_MAX;
}

bool COCLHostCommandQueue::IsCommandDone(const CCommandDescriptor& command) const {
    // The GPU writes the event's tag just ahead of the queue's slot.
    if (command.event && command.event->IsTagReached()) {
        for (CCompletionWait wait(nullptr); !IsStampCompleted(command.LastStamp());) {
            if (!wait.Pause()) break;
        }
    }
    return IsStampCompleted(command.LastStamp());
}

bool COCLHostCommandQueue::CanEverFit(CCommandDescriptor& command, uint32_t halfSize) const {
    return std::ranges::all_of(command.dispatches, [&](CDispatchRecord& dispatch) {
        return !dispatch.kernel || LayOutDispatchState(dispatch, m_context->Device()) <= halfSize;
    });
}

void COCLHostCommandQueue::StampCommand(CCommandDescriptor& command) {
    for (CDispatchRecord& dispatch : command.dispatches) {
        StampDispatch(dispatch, command.event.get(), m_nextStamp++);
        dispatch.isFirst = &dispatch == &command.dispatches.front();
        dispatch.isLast = &dispatch == &command.dispatches.back();
    }
    if (command.scheduler) StampDispatch(*command.scheduler, command.event.get(), command.LastStamp());
}

void COCLHostCommandQueue::StampDispatch(CDispatchRecord& dispatch, COCLEvent* event, uint64_t stamp) const {
    dispatch.event = event;
    dispatch.stamp = stamp;
    dispatch.stampSlot = &m_stampSlot;
    const bool timed = event && event->TimestampBlock();
    dispatch.profiling = timed && IsProfilingEnabled();
    dispatch.extendedProfiling = timed && m_hasPerfCounters;

    if (dispatch.kernel && m_context->Device().needsDummyKernel) {
        dispatch.systemRoutine = m_context->BuiltIns().dummyKernel->object;
        dispatch.stateSaveSurface = SurfaceOf(m_stateSaveSurface);
        dispatch.debugSurface = SurfaceOf(m_debugSurface);
    }
}

cl_int COCLHostCommandQueue::MarkCommandQueued(CCommandDescriptor& command) {
    if (!command.event) return CL_SUCCESS;
    if (command.First().profiling) {
        GpuCpuTimestamps now;
        if (!OsInterfaceInstance.GetGpuCpuTimestamps(now)) return CL_OUT_OF_HOST_MEMORY;
        command.event->SetQueuedTime(now.gpuTicks, now.hostNanoseconds);
    }
    command.event->MarkQueued(*this, command.LastStamp());
    return CL_SUCCESS;
}

void COCLHostCommandQueue::ReleaseCommandResources(CommandPtr command) {
    if (command->kernel) {
        ReleaseKernelCommand(*command);
    } else if (IsCommandWithoutGpuWork(command->Type())) {
        ReleaseNonKernelCommand(*command);
    }
    if (command->event) command->event->SetStatusIfPending(CL_COMPLETE);
    // The room that a waiting enqueue counts on is back only now.
    command.reset();
    RoomWatch().NoteRetirement();
}

bool COCLHostCommandQueue::TakeAndRelease() {
    const uint64_t kept = CountKeptCalls();
    bool retired = false;
    // The GPU may have finished more meanwhile.
    while (!m_finished.empty() || TakeFinished()) {
        CommandPtr command = std::move(m_finished.front());
        m_finished.pop_front();
        ReleaseCommandResources(std::move(command));
        retired = true;
    }
    UnlistIfIdle();
    // Runs after the callbacks, in their order, so that a clFinish of another thread waits for them.
    if (CountKeptCalls() != kept) {
        ++m_owedCallbacks->count;
        RunOutsideLocks([owed = m_owedCallbacks] {
            if (--owed->count == 0) SetEvent(owed->ran.get());
        });
    }
    return retired;
}

bool COCLHostCommandQueue::OwesCallbacksElsewhere() const { return m_owedCallbacks->count != 0 && !MustKeepCalls(); }

void COCLHostCommandQueue::ReleaseNonKernelCommand(CCommandDescriptor& command) {
    if (IsReleaseCommand(command.Type())) {
        for (COCLMemObject* object : command.sharedObjects) {
            object->RetireRelease();
            if (command.syncRecord) object->RemovePendingRelease(*command.syncRecord);
        }
        // The driver sets this event only for a release that went through a kernel-mode context.
        if (command.syncRecord) SetEvent(command.syncRecord->event);
    } else if (SvmFreeRequest& request = command.svmFree; request.callback) {
        // Retirement holds the queue's locks: the callback runs once this thread has let go of them.
        RunOutsideLocks([queue = Handle(), request = std::move(request)]() mutable {
            request.callback(queue, request.pointers.size(), request.pointers.data(), request.userData);
        });
    } else {
        for (void* pointer : request.pointers) m_context->SvmFree(pointer);
    }
}

bool COCLHostCommandQueue::HandOverWork() { return !IsIdle() && m_context->Worker().KeepUntilIdle(*this); }

bool COCLHostCommandQueue::HasPendingWork() const {
    const CScopedLock lock(PlatformInstance.EventMapLock());
    return !NothingInFlight() || NeedsSubmit();
}

bool COCLHostCommandQueue::IsIdle() const {
    const CScopedLock lock(PlatformInstance.EventMapLock());
    return IsPendingEmpty() && NothingInFlight();
}

cl_int COCLHostCommandQueue::ReportHang() const {
    m_context->Notify(kHardwareHungText);
    return CL_OUT_OF_RESOURCES;
}

WaitingFor COCLHostCommandQueue::WaitCause() const { return NothingInFlight() ? WaitingFor::Host : WaitingFor::Gpu; }

cl_int COCLHostCommandQueue::Finish() {
    const InternalRef<COCLHostCommandQueue> self = TakeUse(*this);
    CL_TRY(Flush());
    for (CCompletionWait wait(m_wakeEvent); HasPendingWork() || OwesCallbacksElsewhere();) {
        if (NeedsSubmit()) CL_TRY(Process());
        // Another thread may do the retiring, so the stamp is what shows progress.
        wait.NoteProgress(CompletedStamp());
        if (UpdateCompleted()) continue;
        // What the commands wait for may be pending on queues that nobody has flushed.
        SubmitQueuesAwaitedBy(*this);
        // In polling mode nothing tells of the GPU's progress, so while the GPU has work the wait only yields.
        const WaitingFor cause = WaitCause();
        const bool onlyYields = !m_wakeEvent && cause == WaitingFor::Gpu;
        if (!wait.Pause(cause, onlyYields ? nullptr : m_owedCallbacks->ran.get())) return ReportHang();
    }
    return CL_SUCCESS;
}

void COCLHostCommandQueue::RetireFinished() {
    const uint64_t oldest = m_oldestRetiresAt;
    if (oldest != kNothingInFlight && IsStampCompleted(oldest)) UpdateCompleted();
}

void COCLHostCommandQueue::PublishOldestInFlight() {
    const CCommandDescriptor* const oldest = m_inFlight.empty() ? nullptr : m_inFlight.front().get();
    m_oldestRetiresAt = !oldest ? kNothingInFlight : RetiresWithoutStamp(*oldest) ? 0 : oldest->LastStamp();
}

// In polling mode the GPU waits for the events of a command itself, so one whose wait list is not done may hold up all
// behind it until the application acts. Normal mode keeps such a command pending, and submits it once its events are
// done. Each queue that the wait for room walks is submitted first, so the head of any chain of commands that completes
// by itself is in flight somewhere, with its wait list done.
bool COCLHostCommandQueue::CanCompleteOldest() const {
    const CScopedLock lock(PlatformInstance.EventMapLock());
    if (m_inFlight.empty()) return false;
    const CCommandDescriptor& oldest = *m_inFlight.front();
    return RetiresWithoutStamp(oldest) ||
           std::ranges::all_of(oldest.waitList, [](const auto& event) { return event->Poll(); });
}

namespace {

constinit COCLHostCommandQueue* g_firstBusy = nullptr;

}  // namespace

std::vector<InternalRef<COCLHostCommandQueue>> COCLHostCommandQueue::TakeUsesOfBusyQueues() {
    const CScopedLock lock(PlatformInstance.EventMapLock());
    std::vector<InternalRef<COCLHostCommandQueue>> uses;
    for (COCLHostCommandQueue* queue = g_firstBusy; queue; queue = queue->m_nextBusy) {
        if (queue->TryAddUse()) uses.emplace_back(queue);
    }
    return uses;
}

void COCLHostCommandQueue::ListAsBusy() {
    if (std::exchange(m_listedAsBusy, true)) return;
    m_previousBusy = nullptr;
    m_nextBusy = std::exchange(g_firstBusy, this);
    if (m_nextBusy) m_nextBusy->m_previousBusy = this;
}

// A queue that is being destroyed is not listed again, so its destructor may look without the lock.
void COCLHostCommandQueue::Unlist() {
    if (!m_listedAsBusy) return;
    const CScopedLock lock(PlatformInstance.EventMapLock());
    if (!std::exchange(m_listedAsBusy, false)) return;
    (m_previousBusy ? m_previousBusy->m_nextBusy : g_firstBusy) = m_nextBusy;
    if (m_nextBusy) m_nextBusy->m_previousBusy = m_previousBusy;
}

void COCLHostCommandQueue::UnlistIfIdle() {
    if (m_listedAsBusy && m_inFlight.empty() && m_finished.empty() && IsPendingEmpty()) Unlist();
}

COCLCommandQueue::Released COCLHostCommandQueue::ReleaseAndWait() {
    if (const cl_int code = Process(); code != CL_SUCCESS) return {.code = code};

    // The count is 0 already when an earlier release ran out of time.
    int32_t count = m_apiCount;
    while (count > 0 && !m_apiCount.compare_exchange_weak(count, count - 1)) {
    }
    if (count > 1) return {};

    for (CCompletionWait wait(m_wakeEvent); !IsIdle();) {
        if (!IsPendingEmpty()) ProcessWithoutWaiting();
        if (UpdateCompleted()) {
            wait.PollAgain();
        } else if (!wait.Pause(WaitCause())) {
            return {.code = CL_OUT_OF_RESOURCES};
        }
    }
    return {.last = true};
}

}  // namespace QUARN
