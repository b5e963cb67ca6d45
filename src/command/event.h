// The object behind cl_event: the event of a command, a user event, or an OpenGL fence. It lives by its reference
// count, which the application, commands and callbacks hold. Its status is atomic; its link to the queue is guarded by
// the platform's event-map lock.
#pragma once

#include <CL/cl.h>

#include <atomic>
#include <memory>

#include "command/completion_wait.h"
#include "memory/gpu_sub_allocator.h"
#include "shared/source/context_ref.h"
#include "shared/source/info_writer.h"
#include "shared/source/internal_ref.h"
#include "shared/source/ref_counter.h"

namespace QUARN {

class CGLFence;
class CHostAllocation;
class COCLHostCommandQueue;
struct CSyncObjectRecord;

// The status of an event whose command no queue has accepted yet. It is negative, but no error.
inline constexpr cl_int kEventStatusUnset = static_cast<cl_int>(0xDEADBEEF);
// The status of a command that could not be submitted.
inline constexpr cl_int kEventStatusFailed = -1;

// What the GPU writes into an event's timestamp block.
struct TimestampRecord {
    uint64_t start;
    uint64_t end;
    uint64_t complete;
};
// Where it lies on a performance-counter queue; otherwise it starts the block.
inline constexpr uint32_t kExtendedTimestampRecordOffset = 960;

// The distance between two readings of the GPU's 36-bit clock.
constexpr uint64_t TimestampDelta36(uint64_t from, uint64_t to) { return to - from + (to < from ? 0xFFFFFFFFF : 0); }

class COCLEvent {
public:
    explicit COCLEvent(COCLContext& context);
    ~COCLEvent();

    // Each takes the application's reference. An event for which one failed can only be deleted.
    bool InitForCommand(COCLHostCommandQueue& queue, cl_command_type type);
    // The last step of InitForCommand, apart because it is the one that needs device memory. Does nothing on a queue
    // that does not profile.
    bool AllocateTimestampBlock();
    bool InitUserEvent();
    bool InitFromGLSync(std::unique_ptr<CGLFence> fence);
    // Gives an initialised event its handle in the context. From then on the reference count owns it.
    static COCLEvent& Register(std::unique_ptr<COCLEvent> event);

    CRefCounter& RefCounter() { return m_refCounter; }
    // Null once the handle has left the context.
    cl_event Handle() const { return m_handle; }
    // Drops one of the application's references, which may destroy the event.
    void Release();

    // A callback keeps the handle valid until it has run. Its registration holds a reference on the event besides.
    void AddCallback() { ++m_callbackCount; }
    void RemoveCallback();

    bool IsUserEvent() const { return m_commandType == CL_COMMAND_USER; }
    bool IsGLSyncEvent() const { return m_fence != nullptr; }
    bool IsGLSyncValid() const;

    // The status as last stored.
    cl_int Status() const { return m_status; }
    bool HasFailed() const;
    // Whether the event is complete or has failed. Looks at the GPU's memory, but retires nothing.
    bool Poll();
    // Brings the status up to date and returns it. A command that turns out to be done is retired.
    cl_int UpdateStatus();
    bool IsComplete() { return UpdateStatus() == CL_COMPLETE; }
    // Null unless a queue holds the event's command.
    InternalRef<COCLHostCommandQueue> HostQueue() const;
    // False when a user event has been set before.
    bool SetUserStatus(cl_int status);
    // Ends the GPU's waits for a user event in polling mode. After a failure, the queues must have been told first.
    void LetGpuPass();

    cl_int GetInfo(cl_event_info param, const CInfoWriter& info);
    cl_int GetProfilingInfo(cl_profiling_info param, const CInfoWriter& info);

    // For the queue, under the event-map lock
    void MarkQueued(COCLHostCommandQueue& queue, uint64_t expectedStamp);
    void SetQueuedTime(uint64_t gpuTicks, uint64_t hostNanoseconds);
    // A status that is final stays.
    void SetStatusIfPending(cl_int status);
    // Also writes the tag, since the GPU will not.
    void Fail(cl_int status);
    void MarkRetired() { m_hostQueue = nullptr; }
    // Whether the GPU has written that the command is done.
    bool IsTagReached() const;
    const WakeEvent& QueueWakeEvent() const { return m_wakeEvent; }

    // For the streams
    const CGpuSubAllocation& CompletionTag() const { return m_tag; }
    // Null on a queue that does not profile.
    const CDevResource* TimestampBlock() const;
    void SetSubmitTicks(uint64_t gpuTicks) { m_submitTicks = gpuTicks; }

    void KeepSyncRecord(std::shared_ptr<CSyncObjectRecord> record) { m_syncRecord = std::move(record); }

private:
    bool TakeFirstReference(cl_command_type type, cl_int status);
    bool AllocateTag();
    uint32_t GetTimestampRecordSize() const;
    cl_int TagStatus() const;
    cl_int GetPerfCounterReport(const CInfoWriter& info) const;
    // Does nothing while the application or a callback still needs the handle.
    void RemoveFromContext();
    TimestampRecord ElapsedTicks() const;

    const CContextRef m_context;
    CRefCounter m_refCounter;
    std::atomic<cl_event> m_handle = nullptr;
    std::atomic<int32_t> m_callbackCount = 0;
    cl_command_type m_commandType = 0;
    std::atomic<cl_int> m_status = kEventStatusUnset;

    cl_command_queue m_queue = nullptr;
    COCLHostCommandQueue* m_hostQueue = nullptr;
    WakeEvent m_wakeEvent;
    // The GPU writes the command's stamp here; in polling mode, its status.
    CPoolUnit m_tag;
    uint64_t m_expectedStamp = UINT64_MAX;

    bool m_profiling = false;
    bool m_extendedProfiling = false;
    std::unique_ptr<CHostAllocation> m_timestampBlock;
    uint64_t m_queuedNanoseconds = 0;
    uint64_t m_queuedTicks = 0;
    uint64_t m_submitTicks = 0;

    std::unique_ptr<CGLFence> m_fence;
    std::shared_ptr<CSyncObjectRecord> m_syncRecord;
};

}  // namespace QUARN
