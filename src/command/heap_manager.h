// The memory behind the work items of polling mode. Nothing is given back piece by piece: memory is used again once
// the GPU has passed the stamp of the last command in it. The platform's event-map lock guards both classes.
#pragma once

#include <vector>

#include "command/queue_heaps.h"

namespace QUARN {

// The stamp of the command that asks for memory, and the newest one that the GPU is done with.
struct StampWindow {
    uint64_t command = 0;
    uint64_t completed = 0;
};

// A heap that grows and shrinks by whole blocks.
class COCLHeapManager {
public:
    static constexpr uint32_t kHalfSize = 0x8000;

    bool Init(uint32_t headerSize);
    // Nothing when every block is in use, or when no block can hold that much.
    std::optional<HeapReservation> Allocate(uint32_t size, StampWindow stamps);
    // Passes over what is left of the current block.
    std::optional<HeapReservation> AllocateInNewBlock(uint32_t size, StampWindow stamps);

private:
    struct Block {
        CHeapBlock memory;
        std::array<uint64_t, 2> lastStampOfHalf{};
        uint32_t currentHalf = 0;

        std::optional<HeapReservation> Allocate(uint32_t size, StampWindow stamps);
        std::optional<HeapReservation> AllocateInHalf(uint32_t half, uint32_t size, StampWindow stamps);
        bool IsOutlived(StampWindow stamps) const;
    };

    bool AddBlock();
    bool SwitchBlock(StampWindow stamps);

    uint32_t m_headerSize = 0;
    // The last one is being filled; the others are full.
    std::vector<std::unique_ptr<Block>> m_blocks;
};

// The interface-descriptor tables in the header of a heap manager's current block.
class COCLSlotRing {
public:
    void Init(uint32_t tableSize, uint32_t entriesPerTable);
    // Starts afresh when `heapBase` is another block than last time.
    std::optional<DescriptorReservation> Allocate(uint32_t entryCount, std::byte* heapBase, StampWindow stamps);

private:
    struct Slot {
        uint32_t nextEntry = 0;
        uint64_t lastStamp = 0;
    };

    void Rebase(std::byte* heapBase);

    std::array<Slot, kDescriptorTableCount> m_slots;
    uint32_t m_current = 0;
    uint32_t m_tableSize = 0;
    uint32_t m_entriesPerTable = 0;
    std::byte* m_heapBase = nullptr;
};

}  // namespace QUARN
