// What the two kinds of host queue share: the stamps by which completion is learnt, the command stream, the commands in
// flight, the steps that every command takes when it is accepted and when it retires, and the list of the process's
// queues that have work to retire. The platform's event-map lock is the outermost lock of every host queue. It serves
// the whole process, so no wait for the GPU holds it.
//
// Whoever reaches a queue through an event or a list takes a use of it under that lock. The lock alone is not enough:
// the application's callbacks that retiring makes due (the destructor callbacks of the memory objects whose last
// reference it drops, and those of SVM frees) run once the retiring thread has let go of its last lock, before its call
// into the runtime returns, and one of them may release the queue. So every call that may retire holds a use until it
// returns. The use that goes last destroys the queue, under whatever locks its holder has. A queue that still has
// commands then goes to the context's worker instead, which lets it go once they have retired: a call whose command the
// queue took after the last release, which a callback of the call's own retirement made, holds the last use. Of the
// queue locks the destructor takes only this queue's own, and only if commands are left, as the library unloads; every
// other thread takes a queue lock only under the event-map lock, so none of them can hold one against it.
//
// Nor do those callbacks nest: one that comes back to its queue, to enqueue, wait or release, makes due the callbacks
// of what retires in there, and those run after it, in order, not inside it. However long the backlog of finished
// commands, the thread's stack holds one callback at a time, and a wait in a callback waits for the GPU, with no lock
// of the runtime held.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <vector>

#include "command/command_descriptor.h"
#include "command/command_queue.h"
#include "command/completion_wait.h"
#include "command/room_watch.h"
#include "memory/gpu_sub_allocator.h"
#include "shared/source/handle.h"
#include "shared/source/unique_handle.h"

namespace QUARN {

class COCLCommandStream;

class COCLHostCommandQueue : public COCLCommandQueue {
public:
    ~COCLHostCommandQueue() override;

    cl_int Init();
    bool EnablePerfCounters(cl_uint configuration);
    bool HasPerfCounters() const { return m_hasPerfCounters; }
    const WakeEvent& GetWakeEvent() const { return m_wakeEvent; }
    const CGpuSubAllocation& StampSlot() const { return m_stampSlot; }
    uint64_t CompletedStamp() const { return m_stampSlot.Value(); }

    // Takes the command, whatever the result.
    virtual cl_int Enqueue(CommandPtr command) = 0;
    // Hands the GPU every command that is ready, or that only waits for the GPU itself.
    virtual cl_int Process() = 0;
    // Leaves the latter pending, and returns the wake event of the queue that they wait for. A failure shows only in
    // the events of the commands.
    virtual WakeEvent ProcessWithoutWaiting();
    // The first step of clFinish.
    virtual cl_int Flush() = 0;
    // Retires the commands that are done, oldest first. True when there was one.
    virtual bool UpdateCompleted() = 0;
    // Fails the pending commands that wait for `event`.
    virtual void SetUserEventStatus(const COCLEvent& event, cl_int status) = 0;

    // Whether the oldest pending command was found waiting, so that somebody has to come back for it.
    virtual bool NeedsSubmit() const = 0;
    virtual bool IsPendingEmpty() const = 0;
    virtual bool NothingInFlight() const = 0;
    bool HasPendingWork() const;
    // Nothing pending or in flight. Every retirement releases what it takes before it lets go of the event-map lock,
    // which this takes, so an idle queue has released all its commands.
    bool IsIdle() const;
    // Whether the oldest command in flight completes without the application: it retires without its stamp, or its
    // wait list is done. Under the event-map lock.
    bool CanCompleteOldest() const;
    // Under the event-map lock: a use of each host queue of the process that has commands it has not retired. Commands
    // are accepted and retire under that lock, so no other queue has any then.
    static std::vector<InternalRef<COCLHostCommandQueue>> TakeUsesOfBusyQueues();
    // Under the event-map lock: the commands that it holds pending or in flight, oldest first.
    virtual std::vector<const CCommandDescriptor*> Unretired() const = 0;

    // Waits until all that has been enqueued is done and retired, and the callbacks that another thread's retirement
    // made due have run. Each pass that retires nothing also submits what the commands depend on
    // (SubmitQueuesAwaitedBy).
    cl_int Finish();
    // Retires what the GPU has finished, so that it gives its memory back before an enqueue asks for more. Takes no
    // lock unless the oldest command in flight is done. The caller holds a use.
    void RetireFinished();
    Released Release() override { return ReleaseAndWait(); }

protected:
    // An accepted command runs although nobody holds its queue any more: a call whose command came after the last
    // release, which a callback of its own retirement made, has let go. The context's worker keeps the queue until it
    // is idle.
    bool HandOverWork() override;

    // The context takes the stamp slot before anything else of the queue, so that a full pool refuses it first.
    COCLHostCommandQueue(COCLContext& context, QueueKind kind, cl_command_queue_properties properties,
                         CPoolUnit stampSlot);

    virtual cl_int InitSubmission() = 0;

    bool IsStampCompleted(uint64_t stamp) const;
    // Whether the GPU has no more use for a command that it was given.
    bool IsCommandDone(const CCommandDescriptor& command) const;
    // Whether waiting for room in a state heap with halves of that size can be of any use.
    bool CanEverFit(CCommandDescriptor& command, uint32_t halfSize) const;
    // Gives each record its stamp and what else it needs of the queue.
    void StampCommand(CCommandDescriptor& command);
    // The last step of an enqueue that can fail.
    cl_int MarkCommandQueued(CCommandDescriptor& command);
    // Does what an accepted command leaves to its end, and completes its event. The application's callbacks that this
    // makes due wait until the thread has let go of its locks.
    void ReleaseCommandResources(CommandPtr command);
    // Moves the commands that the GPU is done with, oldest first, from the list in flight to m_finished, and gives back
    // the room that they held in the queue. It runs no application code. True when there was one.
    virtual bool TakeFinished() = 0;
    // What UpdateCompleted does under the queue's locks: takes and releases, oldest first, until nothing more has
    // finished.
    bool TakeAndRelease();
    // Whether a retirement on another thread made callbacks due that have not run yet. A thread that holds a lock of
    // the runtime or runs kept calls may owe some itself, and does not wait for them.
    bool OwesCallbacksElsewhere() const;
    cl_int ReportHang() const;
    WaitingFor WaitCause() const;
    // Whether a command retires in its turn whatever its stamp says.
    virtual bool RetiresWithoutStamp(const CCommandDescriptor&) const { return false; }
    // Whoever changes the oldest command in flight calls this, under the event-map lock.
    void PublishOldestInFlight();
    // Under the event-map lock: after the queue has accepted a command, and as the derived queue's destructor begins.
    void ListAsBusy();
    void Unlist();

    std::unique_ptr<COCLCommandStream> m_stream;
    WakeEvent m_wakeEvent;
    // Taken off the list in flight and not yet released: empty but inside TakeAndRelease. Under the event-map lock.
    std::list<CommandPtr> m_finished;
    // Oldest first. Changed only under the event-map lock, and in normal mode also under the submission lock.
    std::list<CommandPtr> m_inFlight;

private:
    Released ReleaseAndWait();
    bool AllocateQueueSurface();
    bool AllocateOptionalQueueSurface();
    void ReleaseNonKernelCommand(CCommandDescriptor& command);
    void StampDispatch(CDispatchRecord& dispatch, COCLEvent* event, uint64_t stamp) const;
    // Under the event-map lock, once nothing is left to retire.
    void UnlistIfIdle();

    static constexpr uint64_t kNothingInFlight = UINT64_MAX;

    // The GPU writes the stamp of each command here when it is done with it.
    CPoolUnit m_stampSlot;
    uint64_t m_nextStamp = 1;
    // What RetireFinished looks at without a lock: from which stamp on the oldest command in flight retires, 0 when it
    // does whatever the stamp says.
    std::atomic<uint64_t> m_oldestRetiresAt = kNothingInFlight;
    // The process's queues with unretired work, in no order; under the event-map lock.
    bool m_listedAsBusy = false;
    COCLHostCommandQueue* m_previousBusy = nullptr;
    COCLHostCommandQueue* m_nextBusy = nullptr;
    // The retirements whose callbacks wait for their thread to let go of its locks. The last of them to run sets the
    // event, which wakes a clFinish that waits for them; one that it wakes early looks again. Shared with those calls,
    // which may outlive the queue.
    struct OwedCallbacks {
        std::atomic<int> count = 0;
        UniqueHandle ran;
    };
    const std::shared_ptr<OwedCallbacks> m_owedCallbacks = std::make_shared<OwedCallbacks>();
    bool m_hasPerfCounters = false;
    std::unique_ptr<CHostAllocation> m_stateSaveSurface;
    std::unique_ptr<CHostAllocation> m_debugSurface;
};

// For a handle that has been validated with device queues refused.
inline COCLHostCommandQueue& HostQueueOf(cl_command_queue queue) {
    return static_cast<COCLHostCommandQueue&>(*queue->object);
}

}  // namespace QUARN
