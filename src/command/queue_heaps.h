#pragma once

// The memory behind the batches of a kernel-mode-driver queue. The queue owns one heap and one ring, takes space at
// enqueue, returns it at retirement, and guards both with its own locks.

#include <array>
#include <bitset>
#include <memory>
#include <optional>

#include "command/heap_reservation.h"

namespace QUARN {

class CHostAllocation;

// The start of a state heap's header stays zero; the interface-descriptor tables follow.
inline constexpr uint32_t kDescriptorAreaOffset = 0xC0;
inline constexpr uint32_t kDescriptorTableCount = 8;
inline constexpr uint32_t kMaxDescriptorsPerTable = 64;
inline constexpr uint32_t kMaxHeapHalfSize = 0x200000;
inline constexpr uint32_t kMaxHeapHeaderSize = 0x100000;

// A header and two halves that fill in turn. A half is used again once all that was taken from it has come back.
class COCLPingPongHeap {
public:
    COCLPingPongHeap();
    ~COCLPingPongHeap();

    bool Init(uint32_t halfSize, uint32_t headerSize, uint32_t bytesToZero);
    std::optional<HeapReservation> Allocate(uint32_t size);
    void Return(const HeapReservation& reservation);

    uint32_t HalfSize() const { return m_halfSize; }
    // All of the heap, header included.
    const HeapReservation& Whole() const { return m_whole; }

private:
    struct Half {
        uint32_t taken = 0;
        uint32_t returned = 0;
        bool exhausted = false;
    };

    std::unique_ptr<CHostAllocation> m_memory;
    HeapReservation m_whole;
    uint32_t m_headerSize = 0;
    uint32_t m_halfSize = 0;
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

    std::array<Slot, kDescriptorTableCount> m_slots;
    uint32_t m_current = 0;
    uint32_t m_tableSize = 0;
    uint32_t m_entriesPerTable = 0;
    std::byte* m_heapBase = nullptr;
};

}  // namespace QUARN
