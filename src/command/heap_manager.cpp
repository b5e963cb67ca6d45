/*
 * Hands out heap space and descriptor entries to commands, and reclaims them by stamp instead of
 * by a free call. A request tries the two halves of the current block, then an outlived or new
 * block. Each reservation marks its half or table with its command's stamp, so the stamps passed
 * in must not decrease. A change of block makes the slot ring start over on that block's tables.
 */
#include "command/heap_manager.h"

#include <algorithm>
#include <utility>

namespace QUARN {
namespace {

constexpr size_t kMaxBlocks = 32;

}  // namespace

std::optional<HeapReservation> COCLHeapManager::Block::Allocate(uint32_t size, StampWindow stamps) {
    // Tries the current half, then the other. When both fail, the second flip leaves currentHalf
    // where it was.
    for (size_t attempt = 0; attempt < lastStampOfHalf.size(); ++attempt, currentHalf ^= 1) {
        if (const auto reservation = AllocateInHalf(currentHalf, size, stamps)) return reservation;
    }
    return std::nullopt;
}

std::optional<HeapReservation> COCLHeapManager::Block::AllocateInHalf(uint32_t half, uint32_t size,
                                                                      StampWindow stamps) {
    // A full half is emptied only once its newest command is done: with last stamp 7 it is reset
    // at completed 7, but not at 6.
    if (!memory.Fits(half, size) && lastStampOfHalf[half] <= stamps.completed) memory.Reset(half);
    if (!memory.Fits(half, size)) return std::nullopt;
    lastStampOfHalf[half] = stamps.command;
    return memory.Take(half, size);
}

bool COCLHeapManager::Block::IsOutlived(StampWindow stamps) const {
    // Stricter than the reset of a half: halves stamped 5 and 7 make the block outlived from 8 on.
    return std::ranges::max(lastStampOfHalf) < stamps.completed;
}

bool COCLHeapManager::Init(uint32_t headerSize) {
    m_headerSize = headerSize;
    return AddBlock();
}

bool COCLHeapManager::AddBlock() {
    auto block = std::make_unique<Block>();
    const AllocationFlags flags = kSystemMemoryBuffer | AllocationFlags::SharedVirtualMemory | AllocationFlags::Heap;
    if (!block->memory.Init(kHalfSize, m_headerSize, flags)) return false;
    m_blocks.push_back(std::move(block));
    return true;
}

std::optional<HeapReservation> COCLHeapManager::Allocate(uint32_t size, StampWindow stamps) {
    if (const auto reservation = m_blocks.back()->Allocate(size, stamps)) return reservation;
    return AllocateInNewBlock(size, stamps);
}

std::optional<HeapReservation> COCLHeapManager::AllocateInNewBlock(uint32_t size, StampWindow stamps) {
    // The size is tested first, so that a request no half can hold neither switches nor frees
    // blocks.
    return size <= kHalfSize && SwitchBlock(stamps) ? m_blocks.back()->Allocate(size, stamps) : std::nullopt;
}

// Takes a block that the GPU is done with, and frees any further ones; failing that, makes a new one.
bool COCLHeapManager::SwitchBlock(StampWindow stamps) {
    const auto isOutlived = [&](const std::unique_ptr<Block>& block) { return block->IsOutlived(stamps); };
    const auto idle = std::ranges::find_if(m_blocks, isOutlived);
    if (idle == m_blocks.end()) return m_blocks.size() < kMaxBlocks && AddBlock();

    // Blocks A B C D with B and D outlived become A C D B, then A C B: the chosen one moves to the
    // back, out of reach of remove_if.
    std::rotate(idle, idle + 1, m_blocks.end());
    const auto current = m_blocks.end() - 1;
    m_blocks.erase(std::remove_if(m_blocks.begin(), current, isOutlived), current);
    m_blocks.back()->memory.Reset(0);
    m_blocks.back()->memory.Reset(1);
    return true;
}

void COCLSlotRing::Init(uint32_t tableSize, uint32_t entriesPerTable) {
    m_tableSize = tableSize;
    m_entriesPerTable = entriesPerTable;
}

void COCLSlotRing::Rebase(std::byte* heapBase) {
    m_heapBase = heapBase;
    m_slots = {};
    m_current = 0;
}

std::optional<DescriptorReservation> COCLSlotRing::Allocate(uint32_t entryCount, std::byte* heapBase,
                                                            StampWindow stamps) {
    if (heapBase != m_heapBase) Rebase(heapBase);

    // A reservation is consecutive: with 64 entries per table and 62 taken, a request for 3 leaves
    // two unused and goes to the first slot whose last command is done.
    if (m_slots[m_current].nextEntry + entryCount > m_entriesPerTable) {
        const auto idle =
            std::ranges::find_if(m_slots, [&](const Slot& slot) { return slot.lastStamp <= stamps.completed; });
        if (idle == m_slots.end()) return std::nullopt;
        idle->nextEntry = 0;
        m_current = idle - m_slots.begin();
    }

    Slot& slot = m_slots[m_current];
    slot.lastStamp = stamps.command;
    const uint32_t offset = kDescriptorAreaOffset + m_current * m_tableSize;
    return DescriptorReservation{.table = m_heapBase + offset,
                                 .tableOffset = offset,
                                 .firstEntry = std::exchange(slot.nextEntry, slot.nextEntry + entryCount),
                                 .entryCount = entryCount,
                                 .slot = m_current};
}

}  // namespace QUARN
