#include "command/enqueue_call.h"

#include <utility>

#include "command/event.h"
#include "command/host_queue.h"
#include "shared/source/page_reserve.h"

namespace QUARN {
namespace {

// For a call that ran short before it made a command: any making going on may hold what it lacked.
RoomMark MarkWithoutCommand() {
    RoomMark mark = RoomMark::Now();
    mark.ownGivenBack = 0;
    mark.makings = RoomWatch().MakingsNow();
    return mark;
}

}  // namespace

CEnqueueCall::~CEnqueueCall() { LetGo(); }

void CEnqueueCall::LetGo() {
    m_command.reset();
    if (m_event) std::exchange(m_event, nullptr)->Release();
    EndMaking();
    // Last: what the call held goes before its queue may.
    m_queueUse.reset();
}

void CEnqueueCall::EndMaking() {
    if (!m_making) return;
    m_making.reset();
}

void CEnqueueCall::NoteShortfall() {
    if (m_making && m_room && !std::exchange(m_shortfallSeen, true))
        m_room->makings = RoomWatch().MakingsNow(&*m_making);
}

cl_int CEnqueueCall::ValidateQueue() const {
    return m_context.ValidateCommandQueues({&m_queue, 1}, DeviceQueue::Refused);
}

cl_int CEnqueueCall::ValidateQueueAndWaitList(WaitListRules rules) const {
    CL_TRY(ValidateQueue());
    return m_context.ValidateEventWaitList(m_events, rules);
}

COCLHostCommandQueue& CEnqueueCall::Queue() const { return m_queueUse ? *m_queueUse : HostQueueOf(m_queue); }

// Finished commands give their memory back before the call allocates for its own. Retiring runs
// the application's code and takes the queue's locks: the body holds no lock here, nor an OpenGL context.
CCommandDescriptor& CEnqueueCall::CreateCommandDescriptor(cl_command_type type, size_t dispatchCount) {
    if (!m_queueUse) m_queueUse = TakeUse(HostQueueOf(m_queue));
    COCLHostCommandQueue& queue = *m_queueUse;
    const uint64_t retiredBefore = RoomWatch().RetiredCount();
    queue.RetireFinished();
    // Any retirement in the process counts, which costs no more than a look at the queue map.
    if (RoomWatch().RetiredCount() != retiredBefore) m_retiredEarly = true;
    if (!m_making) {
        m_room = RoomMark::Now();
        m_making.emplace(RoomWatch());
    }
    m_command = std::make_unique<CCommandDescriptor>(type, dispatchCount);
    SetCommandWaitList(*m_command, {m_events.waitList, m_events.waitCount});
    return *m_command;
}

cl_int CEnqueueCall::CreateCommandEvent() {
    if (!WantsEvent() || m_event) return CL_SUCCESS;

    auto event = std::make_unique<COCLEvent>(m_context);
    if (!event->InitForCommand(Queue(), m_command->Type())) return RanShortOfMemory(CL_OUT_OF_HOST_MEMORY);
    if (!event->AllocateTimestampBlock()) return RanShortOfMemory(CL_OUT_OF_HOST_MEMORY, kOutOfDeviceMemoryText);
    m_event = &COCLEvent::Register(std::move(event));
    m_command->event = TakeInternalRef(*m_event);
    return CL_SUCCESS;
}

cl_int CEnqueueCall::Submit() {
    // A callback of the call's own retirement may have released the application's last reference to the queue, which
    // then takes no more commands, as if the release had come first.
    if (m_retiredEarly) CL_TRY(ValidateQueue());
    CL_TRY(CreateCommandEvent());
    m_command->accepted = &m_accepted;
    if (m_command->submitNow) m_command->outcome = m_outcome = std::make_shared<cl_int>(CL_SUCCESS);
    const cl_int code = Queue().Enqueue(std::move(m_command));
    // The queue has the command now, or has freed it.
    EndMaking();
    return code;
}

cl_int CEnqueueCall::SubmitAs(cl_command_type markerOrBarrier) {
    CL_TRY(CreateCommandEvent());
    TrimCommandDispatches(1, *m_command);
    CDispatchRecord& record = m_command->First();
    record.commandType = markerOrBarrier;
    // Such a command takes no reference on the transfer's objects, so they may go before it is submitted.
    record.transfer = {};
    return Submit();
}

cl_int CEnqueueCall::Finish() const {
    CL_TRY(Queue().Finish());
    return m_outcome ? *m_outcome : CL_SUCCESS;
}

cl_int CEnqueueCall::Flush() const { return m_context.FlushHostQueue(Queue()); }

void CEnqueueCall::PublishEvent() {
    if (m_event) *m_events.event = std::exchange(m_event, nullptr)->Handle();
}

bool CRoomForCommands::MakeMore(const std::optional<RoomMark>& seen) {
    // Memory may have run short before the queue was validated.
    if (m_context.ValidateCommandQueues({&m_queue, 1}, DeviceQueue::Refused) != CL_SUCCESS) return false;
    // Only compared: the wait takes the uses that it needs.
    const COCLHostCommandQueue* const own = &HostQueueOf(m_queue);
    if (!m_wait) m_wait.emplace(nullptr);
    if (m_next == Step::GiveBackKeptPages) {
        m_next = Step::WaitForRoom;
        if (ReleaseReservedPages()) return true;
    }
    // Progress ends each wait without moving its limit, and whatever thread retires anything brings progress: so the
    // limit is looked at before each wait too, or a write whose room never comes would go on trying.
    if (m_next == Step::WaitForRoom && m_wait->IsOverdue()) m_next = Step::None;
    if (m_next == Step::WaitForRoom) {
        if (!m_wakeForRoom) m_wakeForRoom.reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
        const bool mayHaveCome = WaitForRoom(*m_wait, m_wakeForRoom.get(), seen.value_or(MarkWithoutCommand()), own);
        if (!mayHaveCome) m_next = Step::None;
        if (ReleaseReservedPages() || mayHaveCome) return true;
    }
    return false;
}

}  // namespace QUARN
