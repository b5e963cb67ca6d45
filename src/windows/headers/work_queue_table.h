// The rings through which polling mode hands batches to the kernel-mode driver. The driver interface owns the one
// table. Its lock guards the slots; the driver advances each ring's head at any time.
#pragma once

#include <array>
#include <optional>

#include "shared/source/critical_section.h"
#include "windows/headers/kmd_packets.h"

namespace QUARN {

// What the driver gave for one ring.
struct WorkQueueRegistration {
    uint32_t queueHandle = 0;
    uint32_t doorbellHandle = 0;
    WorkQueueDescriptor* descriptor = nullptr;  // null until the ring is registered
};

class CWorkQueueTable {
public:
    static constexpr uint32_t kSlotCount = 128;

    enum class RingState { Normal, Wrapped, Full };

    std::optional<uint32_t> AcquireSlot();
    void Attach(uint32_t slot, const WorkQueueRegistration& registration);
    // Returns what the slot held, since another thread may take it at once.
    WorkQueueRegistration ReleaseSlot(uint32_t slot);

    uint32_t CountFreeItems(uint32_t slot);
    // False when the ring is full. The driver sees the item only after Commit.
    bool WriteWorkItem(uint32_t slot, uint64_t batchAddress);
    // Publishes the written items, if there are any, and rings the doorbell.
    void Commit(uint32_t slot);
    bool IsEmpty(uint32_t slot);
    RingState State(uint32_t slot);

private:
    struct Slot {
        bool inUse = false;
        WorkQueueRegistration registration;
        uint32_t committedTail = 0;
        uint32_t writeTail = 0;
        uint32_t cookie = 0;
        RingState state = RingState::Normal;
    };

    CCriticalSection m_lock;
    std::array<Slot, kSlotCount> m_slots;
    uint32_t m_nextFreeHint = 0;
};

}  // namespace QUARN
