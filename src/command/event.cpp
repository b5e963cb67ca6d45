/*
 * Tracks how far a command, a user event or a GL fence has come, and answers the application's
 * queries about it. The status is atomic and moves by compare-and-exchange, because several
 * threads may report on one event; once final it stays. Completion is read from a tag in memory,
 * which holds a status in polling mode and otherwise a stamp to compare with the expected one. An
 * event is initialized, then registered to get its handle, and a command's event is then marked as
 * queued. The handle stays in the context until both the application's references and the
 * callbacks are gone.
 */
#include "command/event.h"

#include <CL/cl_gl_ext.h>

#include "command/gl_fence.h"
#include "command/host_queue.h"
#include "instrumentation/debug_settings.h"
#include "shared/source/context.h"
#include "windows/headers/os_interface.h"

namespace QUARN {
namespace {

constexpr uint32_t kTimestampBlockAlignment = 64;

// CL_COMPLETE is 0 and errors are negative, while running, submitted and queued are 1 to 3. The
// unset value is ruled out by name, so that a new event does not pass for a finished one.
constexpr bool IsFinal(cl_int status) { return status <= CL_COMPLETE && status != kEventStatusUnset; }

}  // namespace

COCLEvent::COCLEvent(COCLContext& context) : m_context(context) {}

COCLEvent::~COCLEvent() = default;

bool COCLEvent::InitForCommand(COCLHostCommandQueue& queue, cl_command_type type) {
    m_queue = queue.Handle();
    m_wakeEvent = queue.GetWakeEvent();
    m_profiling = queue.IsProfilingEnabled();
    m_extendedProfiling = queue.HasPerfCounters();
    if (!AllocateTag() || !TakeFirstReference(type, kEventStatusUnset)) return false;
    // Has to follow TakeFirstReference, which sets the status to unset. Status and tag start out
    // equal.
    if (OsInterfaceInstance.IsPollingMode()) m_tag.Value() = m_status = CL_QUEUED;
    return true;
}

// Outside polling mode a user event has no tag, which is why LetGpuPass tests for one.
bool COCLEvent::InitUserEvent() {
    if (OsInterfaceInstance.IsPollingMode()) {
        if (!AllocateTag()) return false;
        m_tag.Value() = CL_SUBMITTED;
    }
    return TakeFirstReference(CL_COMMAND_USER, CL_SUBMITTED);
}

bool COCLEvent::InitFromGLSync(std::unique_ptr<CGLFence> fence) {
    m_fence = std::move(fence);
    return TakeFirstReference(CL_COMMAND_GL_FENCE_SYNC_OBJECT_KHR, CL_SUBMITTED);
}

bool COCLEvent::TakeFirstReference(cl_command_type type, cl_int status) {
    if (!m_refCounter.AttachSharedRefCount(m_context->SharedCountPool())) return false;
    m_refCounter.AddRef();
    m_commandType = type;
    m_status = status;
    return true;
}

bool COCLEvent::AllocateTag() {
    m_tag = m_context->EventTagPool().Allocate();
    return static_cast<bool>(m_tag);
}

uint32_t COCLEvent::GetTimestampRecordSize() const {
    return m_extendedProfiling ? m_context->Device().eventRecordSize : sizeof(TimestampRecord);
}

// Without profiling there is nothing to allocate, which counts as success. The size is rounded up
// to 64 bytes, so a 72-byte record takes 128.
bool COCLEvent::AllocateTimestampBlock() {
    if (!m_profiling && !m_extendedProfiling) return true;
    const uint32_t size = AlignUp(GetTimestampRecordSize(), kTimestampBlockAlignment);
    m_timestampBlock = AllocateZeroedGpuBlock(size, LumoUsage::TagMemory);
    return m_timestampBlock != nullptr;
}

const CDevResource* COCLEvent::TimestampBlock() const {
    return m_timestampBlock ? &m_timestampBlock->resource : nullptr;
}

COCLEvent& COCLEvent::Register(std::unique_ptr<COCLEvent> event) {
    HandleRecord<cl_event> record = MakeHandle<cl_event>(event.get(), event->m_context->Handle());
    record->queue = event->m_queue;
    record->isUserEvent = event->IsUserEvent();
    event->m_handle = event->m_context->AddEvent(std::move(record));
    // The pointer is let go only after AddEvent has returned, so an exception there still frees
    // the event.
    return *event.release();
}

void COCLEvent::Release() {
    // The worker may drop the last callback's reference at any moment.
    const InternalRef<COCLEvent> self = TakeInternalRef(*this);
    if (m_refCounter.Release().apiCount == 0) RemoveFromContext();
}

// The count drops before the check; otherwise the last callback would find itself still pending
// and leave the handle in place.
void COCLEvent::RemoveCallback() {
    --m_callbackCount;
    RemoveFromContext();
}

// The application's thread and the worker can both arrive here; only one of them gets the handle.
void COCLEvent::RemoveFromContext() {
    if (m_refCounter.ApiCount() > 0 || m_callbackCount > 0) return;
    // The exchange hands the handle to one thread; the other gets null and does nothing.
    if (const cl_event handle = m_handle.exchange(nullptr)) m_context->RemoveEvent(handle);
}

bool COCLEvent::IsGLSyncValid() const { return m_fence && m_fence->IsValid(); }

bool COCLEvent::HasFailed() const {
    // Read once, so that both tests judge the same value even if another thread changes the
    // status.
    const cl_int status = m_status;
    return IsFinal(status) && status != CL_COMPLETE;
}

cl_int COCLEvent::TagStatus() const { return static_cast<cl_int>(m_tag.Value()); }

bool COCLEvent::IsTagReached() const {
    if (OsInterfaceInstance.IsPollingMode()) return m_tag && TagStatus() == CL_COMPLETE;
    // The stamp counts only while the command is running. With null hardware no stamp is awaited,
    // so running is enough.
    return m_status == CL_RUNNING && (m_tag.Value() == m_expectedStamp || DebugSettingsInstance.NullHardware != 0);
}

// True for failed events as well as completed ones. Only a fence changes the status here; for a
// tag that has been reached, UpdateStatus does so.
bool COCLEvent::Poll() {
    if (m_fence && m_status != CL_COMPLETE && m_fence->IsSignaled()) SetStatusIfPending(CL_COMPLETE);
    return IsTagReached() || IsFinal(m_status);
}

cl_int COCLEvent::UpdateStatus() {
    if (IsFinal(m_status)) return m_status;

    if (Poll() && m_queue) {
        // Retiring comes first, so that whoever sees the event complete also finds the kernel's output printed.
        const CScopedLock lock(PlatformInstance.EventMapLock());
        // The temporary use keeps the queue alive until UpdateCompleted returns. If that gives the
        // event a final status, the next line leaves it alone.
        if (m_hostQueue) TakeUse(*m_hostQueue)->UpdateCompleted();
        SetStatusIfPending(CL_COMPLETE);
    } else if (m_queue && OsInterfaceInstance.IsPollingMode() && TagStatus() == CL_RUNNING) {
        SetStatusIfPending(CL_RUNNING);
    }
    return m_status;
}

// The use is taken under the lock that guards the pointer. Null means that the event has no host
// queue.
InternalRef<COCLHostCommandQueue> COCLEvent::HostQueue() const {
    const CScopedLock lock(PlatformInstance.EventMapLock());
    return m_hostQueue ? TakeUse(*m_hostQueue) : nullptr;
}

void COCLEvent::SetStatusIfPending(cl_int status) {
    cl_int current = m_status;
    // A failed exchange reloads `current`: if another thread completes the event while this one
    // tries to set CL_RUNNING, the loop sees 0 and stops. The order among pending statuses is left
    // to the callers.
    while (!IsFinal(current) && !m_status.compare_exchange_weak(current, status)) {
    }
}

bool COCLEvent::SetUserStatus(cl_int status) {
    // An application that picks the one value which is no status still gets a failed event.
    cl_int expected = CL_SUBMITTED;
    // Only the first call finds CL_SUBMITTED; a later one changes nothing and returns false.
    return m_status.compare_exchange_strong(expected, status == kEventStatusUnset ? kEventStatusFailed : status);
}

void COCLEvent::LetGpuPass() {
    if (m_tag) m_tag.Value() = CL_COMPLETE;
}

void COCLEvent::MarkQueued(COCLHostCommandQueue& queue, uint64_t expectedStamp) {
    m_hostQueue = &queue;
    // Stored before the status, so that the stamp is in place by the time the event runs and
    // IsTagReached compares it.
    m_expectedStamp = expectedStamp;
    SetStatusIfPending(CL_QUEUED);
}

// Both values are the same moment on two clocks: ticks are the origin for differences, nanoseconds
// the base to which GetProfilingInfo adds them.
void COCLEvent::SetQueuedTime(uint64_t gpuTicks, uint64_t hostNanoseconds) {
    m_queuedTicks = gpuTicks;
    m_queuedNanoseconds = hostNanoseconds;
}

void COCLEvent::Fail(cl_int status) {
    // The failure goes in before the tag. In the other order, a thread polling a running event
    // could see the stamp and record it as complete.
    SetStatusIfPending(status);
    m_tag.Value() = m_expectedStamp;
}

cl_int COCLEvent::GetInfo(cl_event_info param, const CInfoWriter& info) {
    switch (param) {
    case CL_EVENT_COMMAND_QUEUE: return info.Write<cl_command_queue>(m_queue);
    case CL_EVENT_COMMAND_TYPE: return info.Write<cl_command_type>(m_commandType);
    case CL_EVENT_REFERENCE_COUNT: return info.Write<cl_uint>(m_refCounter.ApiCount());
    // Not a plain read: it may take the event-map lock and retire finished commands.
    case CL_EVENT_COMMAND_EXECUTION_STATUS: return info.Write<cl_int>(UpdateStatus());
    case CL_EVENT_CONTEXT: return info.Write<cl_context>(m_context->Handle());
    default: return CL_INVALID_VALUE;
    }
}

cl_int COCLEvent::GetProfilingInfo(cl_profiling_info param, const CInfoWriter& info) {
    if (!IsComplete() || !m_profiling) return CL_PROFILING_INFO_NOT_AVAILABLE;

    const COCLDevice& device = m_context->Device();
    const auto writeTime = [&](uint64_t ticksSinceQueued) {
        // With a resolution of 80 ns, 1000 ticks add 80000 ns to the host time of queueing.
        const float nanoseconds = static_cast<float>(ticksSinceQueued) * device.timerResolutionNs;
        return info.Write<cl_ulong>(m_queuedNanoseconds + static_cast<uint64_t>(nanoseconds));
    };
    switch (param) {
    case CL_PROFILING_COMMAND_QUEUED: return writeTime(0);
    case CL_PROFILING_COMMAND_SUBMIT: return writeTime(TimestampDelta36(m_queuedTicks, m_submitTicks));
    case CL_PROFILING_COMMAND_START: return writeTime(ElapsedTicks().start);
    case CL_PROFILING_COMMAND_END: return writeTime(ElapsedTicks().end);
    case CL_PROFILING_COMMAND_COMPLETE:
        return device.SupportsOpenCL20() ? writeTime(ElapsedTicks().complete) : CL_INVALID_VALUE;
    case CL_PROFILING_COMMAND_PERFCOUNTERS_ZORVA: return GetPerfCounterReport(info);
    default: return CL_INVALID_VALUE;
    }
}

cl_int COCLEvent::GetPerfCounterReport(const CInfoWriter& info) const {
    if (!m_extendedProfiling) return CL_INVALID_VALUE;
    size_t size = 0;
    if (!OsInterfaceInstance.GetPerfQueryReport(info.Capacity(), info.Buffer(), &size, m_timestampBlock->Bytes())) {
        return CL_PROFILING_INFO_NOT_AVAILABLE;
    }
    // The report is already in the caller's buffer, so the writer gets its size and a filler that
    // does nothing.
    return info.WriteWith(size, [](void*) {});
}

// From the moment when the command was queued. The clock may wrap once in each step.
TimestampRecord COCLEvent::ElapsedTicks() const {
    const uint64_t submitted = TimestampDelta36(m_queuedTicks, m_submitTicks);
    if (DebugSettingsInstance.SkipGpuTimestampRead != 0 || DebugSettingsInstance.NullHardware != 0) {
        // No GPU timestamps are read in these modes, so start, end and complete coincide with the
        // submission.
        return {submitted, submitted, submitted};
    }

    TimestampRecord ticks;
    std::memcpy(&ticks, m_timestampBlock->Bytes() + (m_extendedProfiling ? kExtendedTimestampRecordOffset : 0),
                sizeof(ticks));
    // Each step adds to the last: queued at 100, submitted at 150, started at 400 and ended at 900
    // gives 50, 300 and 800. A completion time of zero is replaced by the end, here 800.
    const uint64_t started = submitted + TimestampDelta36(m_submitTicks, ticks.start);
    return {.start = started,
            .end = started + TimestampDelta36(ticks.start, ticks.end),
            .complete = started + TimestampDelta36(ticks.start, ticks.complete != 0 ? ticks.complete : ticks.end)};
}

}  // namespace QUARN
