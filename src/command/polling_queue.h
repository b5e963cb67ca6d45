// The host queue of polling mode. Nothing is ever pending: each command becomes work items in a ring that the GPU
// polls, and the GPU itself waits for the command's events. The queue keeps a command only to retire it.
//
// The platform's event-map lock guards the queue, its stream and its heaps.
#pragma once

#include <list>

#include "command/heap_manager.h"
#include "command/host_queue.h"
#include "shared/source/unique_handle.h"

namespace QUARN {

class COCLWorkQueueCommandStream;

class COCLPollingCommandQueue final : public COCLHostCommandQueue {
public:
    COCLPollingCommandQueue(COCLContext& context, cl_command_queue_properties properties, CPoolUnit stampSlot);
    ~COCLPollingCommandQueue() override;

    cl_int Enqueue(CommandPtr command) override;
    cl_int Process() override;
    cl_int Flush() override;
    bool UpdateCompleted() override;
    void SetUserEventStatus(const COCLEvent& event, cl_int status) override;

    // Nothing ever waits here for events, but the GPU does not see the work items that nobody has committed yet. Those
    // can come while clFinish waits, from another thread or from the callbacks of its own retirement.
    bool NeedsSubmit() const override { return !IsPendingEmpty(); }
    bool IsPendingEmpty() const override;
    bool NothingInFlight() const override;
    std::vector<const CCommandDescriptor*> Unretired() const override;

protected:
    bool TakeFinished() override;

private:
    cl_int InitSubmission() override;
    COCLWorkQueueCommandStream& Stream() const;

    // Room in the ring and the heaps comes back as the GPU passes the stamps that it was taken for, which nothing
    // signals: so the enqueue that finds none looks again after each host slice, and at once when a retirement of this
    // queue on another thread has seen the GPU go on. At most the time limit of a wait for the GPU.
    cl_int WaitForRoomAndSubmit(std::list<CommandPtr>& entry);
    bool ReserveHeaps(CCommandDescriptor& command);
    bool ReserveDynamicStateSpace(CDispatchRecord& dispatch, StampWindow stamps);
    bool ReserveSurfaceStateSpace(CDispatchRecord& dispatch, StampWindow stamps);
    cl_int Submit(std::list<CommandPtr>& entry);

    COCLHeapManager m_dynamicStateHeap;
    COCLHeapManager m_surfaceStateHeap;
    COCLSlotRing m_slotRing;
    // Auto-reset; set whenever commands of the queue are taken as finished. Null when it could not be made, and then
    // the wait only yields.
    UniqueHandle m_retiredEvent;
    // The stamps of the last command written into the ring, and of the last that the GPU was told of.
    uint64_t m_submittedStamp = 0;
    uint64_t m_committedStamp = 0;
};

}  // namespace QUARN
