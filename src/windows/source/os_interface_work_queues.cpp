/*
 * Carries work queue calls to the driver, as escapes, and to the table behind m_workQueues.
 * Creation takes a slot and then registers it with the driver; DestroyWorkQueue undoes both. The
 * calls in between pass the slot on.
 */
#include <utility>

#include "instrumentation/debug_settings.h"
#include "windows/headers/os_interface.h"
#include "windows/headers/work_queue_table.h"

namespace QUARN {
namespace {

std::optional<WorkQueueRegistration> EscapeRegister(const EscapeChannel& channel) {
    RegisterWorkQueuePacket packet;
    // The driver can answer a packet that was sent with a status other than 0 or without a
    // descriptor, which the table would dereference.
    if (!channel.Send(packet) || packet.status != 0 || !packet.descriptor) return std::nullopt;
    return WorkQueueRegistration{packet.queueHandle, packet.doorbellHandle, packet.descriptor};
}

bool EscapeUnregister(const EscapeChannel& channel, const WorkQueueRegistration& registration) {
    UnregisterWorkQueuePacket packet{.queueHandle = registration.queueHandle,
                                     .doorbellHandle = registration.doorbellHandle};
    return channel.Send(packet) && packet.status == 0;
}

}  // namespace

bool COCLOSInterface::IsPollingMode() const {
    return DebugSettingsInstance.EnablePollingMode && m_adapterOpened && Family() >= RenderCoreFamily::Kov8 &&
           m_adapterInfo.Has(SkuFeature::WorkQueues);
}

// When registration fails the slot stays in `queue`, and DestroyWorkQueue gives it back.
bool COCLOSInterface::CreateWorkQueue(WorkQueueReference& queue) const {
    queue.slot = m_workQueues->AcquireSlot();
    if (!queue.slot) return false;
    const auto registration = EscapeRegister(Escapes());
    if (registration) m_workQueues->Attach(*queue.slot, *registration);
    return registration.has_value();
}

bool COCLOSInterface::DestroyWorkQueue(WorkQueueReference& queue) const {
    if (!queue.slot) return false;
    // The reference is emptied first, so a second call returns false and frees no slot that
    // another queue has since taken.
    const WorkQueueRegistration registration = m_workQueues->ReleaseSlot(*std::exchange(queue.slot, std::nullopt));
    // Without a descriptor the slot was never registered, and the driver has nothing to undo.
    return !registration.descriptor || EscapeUnregister(Escapes(), registration);
}

bool COCLOSInterface::WriteWorkItem(const WorkQueueReference& queue, uint64_t batchAddress) const {
    return m_workQueues->WriteWorkItem(*queue.slot, batchAddress);
}

uint32_t COCLOSInterface::CountFreeWorkItems(const WorkQueueReference& queue) const {
    return m_workQueues->CountFreeItems(*queue.slot);
}

void COCLOSInterface::CommitWorkItems(const WorkQueueReference& queue) const { m_workQueues->Commit(*queue.slot); }

bool COCLOSInterface::IsWorkQueueEmpty(const WorkQueueReference& queue) const {
    return m_workQueues->IsEmpty(*queue.slot);
}

}  // namespace QUARN
