/*
 * Hands out two kinds of space from one GPU allocation: byte ranges in its halves, and runs of
 * table entries in its header. Both allocators stay at their current half or table until a request
 * fails there, then try the next, and give nullopt once each has refused. Neither waits: space
 * comes back only through Return, which needs the reservation exactly as it was handed out.
 */
#include "command/queue_heaps.h"

#include "windows/headers/os_interface.h"

namespace QUARN {
namespace {

// For first 3 and count 2, all ones shifted right by 62 leave two bits, which move up to bits 3
// and 4.
std::bitset<kMaxDescriptorsPerTable> EntryMask(uint32_t first, uint32_t count) {
    return ~std::bitset<kMaxDescriptorsPerTable>() >> (kMaxDescriptorsPerTable - count) << first;
}

}  // namespace

bool CHeapBlock::Init(uint32_t halfSize, uint32_t headerSize, AllocationFlags flags) {
    // The limits also keep the size sum below within 32 bits.
    if (m_memory || halfSize > kMaxHeapHalfSize || headerSize > kMaxHeapHeaderSize) return false;
    m_memory = AllocateZeroedGpuBlock(AlignUp(headerSize + 2 * halfSize, kPageSize), LumoUsage::StateHeap, flags);
    if (!m_memory) return false;
    m_halfSize = halfSize;
    m_headerSize = headerSize;
    m_cacheControl = LumoCachePolicyGetResourceMemoryObject(m_memory->resource.description.get());
    return true;
}

// Checks nothing itself: the caller must have seen the size fit, or have reset the half.
HeapReservation CHeapBlock::Take(uint32_t half, uint32_t size) {
    const uint32_t offset = m_headerSize + half * m_halfSize + m_taken[half];
    m_taken[half] += size;
    return {.heap = &m_memory->resource,
            .heapBase = m_memory->Bytes(),
            .heapSize = m_memory->resource.size,
            .cacheControl = m_cacheControl,
            .offset = offset,
            .size = size,
            .half = half};
}

bool COCLPingPongHeap::Init(uint32_t halfSize, uint32_t headerSize) {
    if (!m_block.Init(halfSize, headerSize, kSystemMemoryBuffer)) return false;
    OsInterfaceInstance.BeginCpuAccess(Memory().resource);
    return true;
}

std::optional<HeapReservation> COCLPingPongHeap::Allocate(uint32_t size) {
    for (size_t attempt = 0; attempt < m_halves.size(); ++attempt, m_current ^= 1) {
        if (const auto reservation = TryAllocate(m_current, size)) return reservation;
    }
    return std::nullopt;
}

std::optional<HeapReservation> COCLPingPongHeap::TryAllocate(uint32_t half, uint32_t size) {
    // An oversized request leaves the half usable. An exhausted one refuses even what would fit,
    // so that it can drain.
    if (size > m_block.HalfSize() || m_halves[half].exhausted) return std::nullopt;
    // With 80 of 100 bytes taken and all returned, a request for 30 resets the half and starts at
    // its front.
    if (!m_block.Fits(half, size) && !ResetIfAllReturned(half)) {
        m_halves[half].exhausted = true;
        return std::nullopt;
    }
    m_halves[half].outstanding += size;
    return m_block.Take(half, size);
}

void COCLPingPongHeap::Return(const HeapReservation& reservation) {
    Half& half = m_halves[reservation.half];
    half.outstanding -= reservation.size;
    // A half not yet exhausted goes on filling forward; TryAllocate rewinds it when it runs out.
    if (half.exhausted) ResetIfAllReturned(reservation.half);
}

bool COCLPingPongHeap::ResetIfAllReturned(uint32_t half) {
    if (m_halves[half].outstanding != 0) return false;
    m_halves[half].exhausted = false;
    m_block.Reset(half);
    return true;
}

void COCLQueueSlotRing::Init(uint32_t tableSize, uint32_t entriesPerTable, std::byte* heapBase) {
    m_tableSize = tableSize;
    m_entriesPerTable = entriesPerTable;
    m_heapBase = heapBase;
}

std::optional<DescriptorReservation> COCLQueueSlotRing::Reserve(uint32_t entryCount) {
    for (size_t attempt = 0; attempt < m_slots.size(); ++attempt, m_current = (m_current + 1) % m_slots.size()) {
        if (const auto reservation = ReserveInSlot(m_current, entryCount)) return reservation;
    }
    return std::nullopt;
}

std::optional<DescriptorReservation> COCLQueueSlotRing::ReserveInSlot(uint32_t index, uint32_t entryCount) {
    Slot& slot = m_slots[index];
    // A run never wraps: with 64 entries and the next at 62, four entries start at 0, and 62 and
    // 63 are passed over.
    const uint32_t first = slot.nextEntry + entryCount > m_entriesPerTable ? 0 : slot.nextEntry;
    const auto wanted = EntryMask(first, entryCount);
    // Only this one place is tried, not gaps elsewhere in the table. A refusal changes nothing in
    // the slot.
    if ((slot.inUse & wanted).any()) return std::nullopt;

    slot.inUse |= wanted;
    slot.nextEntry = (first + entryCount) % m_entriesPerTable;
    const uint32_t offset = kDescriptorAreaOffset + index * m_tableSize;
    return DescriptorReservation{.table = m_heapBase + offset,
                                 .tableOffset = offset,
                                 .firstEntry = first,
                                 .entryCount = entryCount,
                                 .slot = index};
}

void COCLQueueSlotRing::Return(const DescriptorReservation& reservation) {
    m_slots[reservation.slot].inUse &= ~EntryMask(reservation.firstEntry, reservation.entryCount);
}

}  // namespace QUARN
