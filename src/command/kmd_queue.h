// The host queue of the normal mode. An accepted command is pending until its wait list is done; then it goes into the
// stream's batch and is in flight until it retires. Whoever puts commands into the batch flushes it before letting go
// of the locks, so a running event always belongs to work that the GPU has.
//
// Lock order: the platform's event-map lock, m_enqueueLock (the pending list), m_submissionLock (everything else).
#pragma once

#include <list>
#include <optional>

#include "command/host_queue.h"
#include "command/queue_heaps.h"

namespace QUARN {

class COCLKmdCommandQueue final : public COCLHostCommandQueue {
public:
    COCLKmdCommandQueue(COCLContext& context, cl_command_queue_properties properties, CPoolUnit stampSlot);
    ~COCLKmdCommandQueue() override;

    cl_int Enqueue(CommandPtr command) override;
    cl_int Process() override;
    WakeEvent ProcessWithoutWaiting() override;
    cl_int Flush() override;
    bool UpdateCompleted() override;
    void SetUserEventStatus(const COCLEvent& event, cl_int status) override;

    bool NeedsSubmit() const override { return m_blockedOnEvents; }
    bool IsPendingEmpty() const override;
    bool NothingInFlight() const override;
    std::vector<const CCommandDescriptor*> Unretired() const override;

protected:
    bool TakeFinished() override;
    // The GPU writes no stamp for a command that failed, or for one that only holds back the commands behind it.
    bool RetiresWithoutStamp(const CCommandDescriptor& command) const override;

private:
    // Commands move between lists by splicing, which cannot fail.
    using CommandList = std::list<CommandPtr>;

    // Whether somebody asked for a submission, or the queue makes it because it is filling up.
    enum class Occasion { Demand, Backlog };

    // How a submission ended.
    struct Submitted {
        cl_int code = CL_SUCCESS;
        // Set when only the GPU holds the oldest pending command up: what to wait on for that.
        std::optional<WakeEvent> awaitedWork;
    };

    struct [[nodiscard]] AllLocks {
        explicit AllLocks(COCLKmdCommandQueue& queue);
        const CScopedLock eventMap;
        const CScopedLock enqueue;
        const CScopedLock submission;
    };

    cl_int InitSubmission() override;

    // Enqueue
    cl_int WaitForRoomAndAppend(CommandList& entry);
    bool ReserveHeapSpace(CCommandDescriptor& command);
    bool ReserveStateSpace(CDispatchRecord& dispatch);
    void ReturnHeapSpace(CCommandDescriptor& command);
    cl_int AppendToPending(CommandList& entry);
    cl_int SubmitIfDue();

    // Submission
    Submitted SubmitPending(Occasion occasion);
    Submitted MoveReadyCommandsIntoBatch(Occasion occasion);
    bool AreWaitEventsReady(CCommandDescriptor& command, std::optional<WakeEvent>& awaitedWork);
    cl_int SubmitOldestPending();
    void FailOldestPending(cl_int status);
    cl_int FlushBatch();
    void DiscardNewestInFlight();
    void Fail(CCommandDescriptor& command, cl_int status);

    mutable CCriticalSection m_enqueueLock;
    mutable CCriticalSection m_submissionLock;
    const uint32_t m_submitThreshold;
    COCLPingPongHeap m_stateHeap;
    COCLQueueSlotRing m_slotRing;
    CommandList m_pending;
    std::atomic<bool> m_blockedOnEvents = false;
    bool m_hasNewFailures = false;
};

}  // namespace QUARN
