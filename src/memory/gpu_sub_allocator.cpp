/*
 * Hands out zeroed units of one size from chunks of GPU-visible memory and takes them back.
 * Allocate walks the chunks in order, and TakeUnit takes the next unit of the first region that
 * has one left. A CPoolUnit carries its chunk index and offset, from which Free finds the region
 * again when the owner dies. Init must come first, since the unit size fixes the offsets.
 */
#include "memory/gpu_sub_allocator.h"

#include "command/room_watch.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace QUARN {

CPoolUnit::CPoolUnit(CPoolUnit&& other) noexcept
    : CGpuSubAllocation(other), m_pool(std::exchange(other.m_pool, nullptr)) {}

// The argument is taken by value, so after the swap it holds the old unit and gives it back as it
// dies.
CPoolUnit& CPoolUnit::operator=(CPoolUnit other) noexcept {
    std::swap<CGpuSubAllocation>(*this, other);
    std::swap(m_pool, other.m_pool);
    return *this;
}

CPoolUnit::~CPoolUnit() {
    if (m_pool) m_pool->Free(*this);
}

bool COCLGpuSubAllocator::Init(uint32_t unitSize) {
    const CScopedLock lock(m_lock);
    if (!m_chunks.empty()) return false;
    m_unitSize = unitSize;
    return AddChunk();
}

CPoolUnit COCLGpuSubAllocator::Allocate() {
    const CScopedLock lock(m_lock);
    // AddChunk appends, so a new chunk lands at exactly this index; the loop ends when none can be
    // added.
    for (uint32_t index = 0; index < m_chunks.size() || AddChunk(); ++index) {
        if (CPoolUnit unit = TakeUnit(index)) return unit;
    }
    return {};
}

bool COCLGpuSubAllocator::AddChunk() {
    if (m_chunks.size() == kMaxChunks) return false;
    auto chunk = std::make_unique<Chunk>();
    chunk->block = AllocateAligned(ChunkSize());
    if (!chunk->block) return false;

    AllocationFlags flags = kSystemMemoryBuffer;
    if (m_chunks.empty()) flags |= AllocationFlags::FirstPoolChunk;
    if (!chunk->Attach(chunk->block.get(), ChunkSize(), LumoUsage::TagMemory, flags)) return false;
    m_chunks.push_back(std::move(chunk));
    return true;
}

CPoolUnit COCLGpuSubAllocator::TakeUnit(uint32_t chunkIndex) {
    Chunk& chunk = *m_chunks[chunkIndex];
    const auto region = std::ranges::find_if(chunk.regions, [](Region r) { return r.handedOut < kUnitsPerRegion; });
    if (region == chunk.regions.end()) return {};

    // With 8 units to a region, region 2 with 3 handed out yields unit 19, and Free gets back to
    // region 2 from 19 / 8.
    const uint32_t unitIndex = (region - chunk.regions.begin()) * kUnitsPerRegion + region->handedOut++;
    const uint32_t offset = unitIndex * m_unitSize;
    std::memset(&chunk.block[offset], 0, m_unitSize);
    return {*this,
            {.allocationHandle = chunk.resource.allocationHandle,
             .cpuAddress = &chunk.block[offset],
             .chunkIndex = chunkIndex,
             .offset = offset,
             .chunkSize = ChunkSize()}};
}

// A region is used again only once all of its units have come back, so only a full one that comes back makes room.
void COCLGpuSubAllocator::Free(const CGpuSubAllocation& unit) {
    bool madeRoom = false;
    {
        const CScopedLock lock(m_lock);
        Region& region = m_chunks[unit.chunkIndex]->regions[unit.offset / m_unitSize / kUnitsPerRegion];
        if (++region.returned == region.handedOut) {
            madeRoom = region.handedOut == kUnitsPerRegion;
            region = {};
        }
    }
    if (madeRoom) RoomWatch().NoteGivenBack();
}

}  // namespace QUARN
