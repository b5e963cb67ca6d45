/*
 * Keeps the rings through which work items reach the GPU, one per slot, all under m_lock. A slot
 * is acquired, attached to the driver's registration, written to and committed, then released.
 * Written items move only the slot's own tail; Commit publishes it and rings the doorbell.
 */
#include "windows/headers/work_queue_table.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "windows/headers/gpu_address.h"

namespace QUARN {
namespace {

using RingState = CWorkQueueTable::RingState;
using SharedWord = std::atomic_ref<uint32_t>;

}  // namespace

std::optional<uint32_t> CWorkQueueTable::AcquireSlot() {
    CScopedLock lock(m_lock);
    uint32_t slot = m_nextFreeHint;
    if (m_slots[slot].inUse) {
        // The hint moves on only when its own slot was free. With hint 3 free, the call takes 3
        // and leaves 4; if 4 is in use next time, the first free slot from 0 is taken and the hint
        // stays at 4.
        slot = std::ranges::find(m_slots, false, &Slot::inUse) - m_slots.begin();
        if (slot == kSlotCount) return std::nullopt;
    } else {
        m_nextFreeHint = (slot + 1) % kSlotCount;
    }
    m_slots[slot].inUse = true;
    return slot;
}

void CWorkQueueTable::Attach(uint32_t slot, const WorkQueueRegistration& registration) {
    CScopedLock lock(m_lock);
    const WorkQueueDescriptor& descriptor = *registration.descriptor;
    // The whole slot is replaced, so inUse has to be set again or the slot would read as free.
    m_slots[slot] = {.inUse = true,
                     .registration = registration,
                     .committedTail = descriptor.tail,
                     .writeTail = descriptor.tail,
                     .cookie = descriptor.doorbell->cookie};
}

WorkQueueRegistration CWorkQueueTable::ReleaseSlot(uint32_t slot) {
    CScopedLock lock(m_lock);
    return std::exchange(m_slots[slot], {}).registration;
}

// One item always stays free: a tail that came round to the head would read as an empty ring.
uint32_t CWorkQueueTable::CountFreeItems(uint32_t index) {
    CScopedLock lock(m_lock);
    const Slot& slot = m_slots[index];
    WorkQueueDescriptor& descriptor = *slot.registration.descriptor;
    const uint32_t head = SharedWord(descriptor.head).load(std::memory_order_acquire);
    // Adding ringSize first keeps the unsigned difference from going below zero. Counted in items,
    // with a ring of 8, tail 2 and head 6, (2 + 8 - 6) % 8 = 4 are used and 8 - 4 - 1 = 3 are
    // free.
    const uint32_t usedBytes = (slot.writeTail + descriptor.ringSize - head) % descriptor.ringSize;
    return (descriptor.ringSize - usedBytes) / sizeof(CWorkItem) - 1;
}

bool CWorkQueueTable::WriteWorkItem(uint32_t index, uint64_t batchAddress) {
    CScopedLock lock(m_lock);
    Slot& slot = m_slots[index];
    WorkQueueDescriptor& descriptor = *slot.registration.descriptor;
    const uint32_t head = SharedWord(descriptor.head).load(std::memory_order_acquire);

    // CountFreeItems takes m_lock again, so the lock has to admit the thread that already holds
    // it.
    if (CountFreeItems(index) == 0) {
        slot.state = RingState::Full;
        return false;
    }

    const CWorkItem item{.batchAddressLow = GetQwordLow(batchAddress), .batchAddressHigh = GetQwordHigh(batchAddress)};
    std::memcpy(descriptor.ring + slot.writeTail, &item, sizeof(item));
    slot.writeTail = (slot.writeTail + sizeof(item)) % descriptor.ringSize;
    slot.state = slot.writeTail < head ? RingState::Wrapped : RingState::Normal;
    return true;
}

void CWorkQueueTable::Commit(uint32_t index) {
    CScopedLock lock(m_lock);
    Slot& slot = m_slots[index];
    if (slot.writeTail == slot.committedTail) return;
    slot.committedTail = slot.writeTail;
    slot.cookie = slot.cookie == UINT32_MAX ? 1 : slot.cookie + 1;  // never 0

    WorkQueueDescriptor& descriptor = *slot.registration.descriptor;
    // The tail goes out before the doorbell, and with release order, so that a reader who acquires
    // the new tail or cookie also sees the items copied before it.
    SharedWord(descriptor.tail).store(slot.writeTail, std::memory_order_release);
    SharedWord(descriptor.doorbell->rung).store(1, std::memory_order_release);
    SharedWord(descriptor.doorbell->cookie).store(slot.cookie, std::memory_order_release);
}

bool CWorkQueueTable::IsEmpty(uint32_t slot) {
    CScopedLock lock(m_lock);
    WorkQueueDescriptor& descriptor = *m_slots[slot].registration.descriptor;
    // Items written but not yet committed do not count, as descriptor.tail moves only in Commit.
    return SharedWord(descriptor.head).load(std::memory_order_acquire) == descriptor.tail;
}

// Tells how the last write went and is not worked out anew: Full stays after the ring drains,
// until another write finds room.
RingState CWorkQueueTable::State(uint32_t slot) {
    CScopedLock lock(m_lock);
    return m_slots[slot].state;
}

}  // namespace QUARN
