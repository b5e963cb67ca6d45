// The memory behind the batches of a kernel-mode-driver queue. The queue owns one heap and one ring, takes space at
// enqueue, returns it at retirement, and guards both with its own locks.
#pragma once

#include <array>
#include <bitset>
#include <memory>
#include <optional>

#include "command/heap_reservation.h"
#include "memory/host_allocation.h"

namespace QUARN {

// The start of a state heap's header stays zero; the interface-descriptor tables follow.
inline constexpr uint32_t kDescriptorAreaOffset = 0xC0;
inline constexpr uint32_t kDescriptorTableCount = 8;
inline constexpr uint32_t kMaxDescriptorsPerTable = 64;
inline constexpr uint32_t kMaxHeapHalfSize = 0x200000;
inline constexpr uint32_t kMaxHeapHeaderSize = 0x100000;

// One GPU allocation: a header, then two halves that are each handed out from the front.
class CHeapBlock {
public:
    bool Init(uint32_t halfSize, uint32_t headerSize, AllocationFlags flags);

    const CHostAllocation& Memory() const { return *m_memory; }
    uint32_t HalfSize() const { return m_halfSize; }
    bool Fits(uint32_t half, uint32_t size) const { return size <= m_halfSize - m_taken[half]; }
    HeapReservation Take(uint32_t half, uint32_t size);
    void Reset(uint32_t half) { m_taken[half] = 0; }

private:
    std::unique_ptr<CHostAllocation> m_memory;
    uint32_t m_headerSize = 0;
    uint32_t m_halfSize = 0;
    uint32_t m_cacheControl = 0;
    std::array<uint32_t, 2> m_taken{};
};

// Fills the halves of its block in turn. A half is used again once all that was taken from it has come back.
class COCLPingPongHeap {
public:
    bool Init(uint32_t halfSize, uint32_t headerSize);
    std::optional<HeapReservation> Allocate(uint32_t size);
    void Return(const HeapReservation& reservation);

    const CHostAllocation& Memory() const { return m_block.Memory(); }
    uint32_t HalfSize() const { return m_block.HalfSize(); }

private:
    struct Half {
        uint32_t outstanding = 0;
        bool exhausted = false;
    };

    std::optional<HeapReservation> TryAllocate(uint32_t half, uint32_t size);
    bool ResetIfAllReturned(uint32_t half);

    CHeapBlock m_block;
    std::array<Half, 2> m_halves;
    uint32_t m_current = 0;
};

// The interface-descriptor tables in a state heap's header.
class COCLQueueSlotRing {
public:
    void Init(uint32_t tableSize, uint32_t entriesPerTable, std::byte* heapBase);
    std::optional<DescriptorReservation> Reserve(uint32_t entryCount);
    void Return(const DescriptorReservation& reservation);

private:
    struct Slot {
        std::bitset<kMaxDescriptorsPerTable> inUse;
        uint32_t nextEntry = 0;
    };

    std::optional<DescriptorReservation> ReserveInSlot(uint32_t index, uint32_t entryCount);

    std::array<Slot, kDescriptorTableCount> m_slots;
    uint32_t m_current = 0;
    uint32_t m_tableSize = 0;
    uint32_t m_entriesPerTable = 0;
    std::byte* m_heapBase = nullptr;
};

}  // namespace QUARN
