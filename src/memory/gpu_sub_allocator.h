#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "memory/host_allocation.h"
#include "shared/source/critical_section.h"

namespace QUARN {

class COCLGpuSubAllocator;

// Where a unit of a pool lies, for the host and for the GPU.
struct CGpuSubAllocation {
    D3DKMT_HANDLE allocationHandle = 0;
    void* cpuAddress = nullptr;
    uint32_t chunkIndex = 0;
    uint32_t offset = 0;  // within the chunk
    uint32_t chunkSize = 0;

    // The unit's first 64 bits, which the GPU writes while the host looks.
    std::atomic_ref<uint64_t> Value() const { return std::atomic_ref(*static_cast<uint64_t*>(cpuAddress)); }
};

// Owns a unit, or nothing, and gives it back when it dies. The pool must outlive it.
class CPoolUnit : public CGpuSubAllocation {
public:
    CPoolUnit() = default;
    CPoolUnit(COCLGpuSubAllocator& pool, const CGpuSubAllocation& unit) : CGpuSubAllocation(unit), m_pool(&pool) {}
    CPoolUnit(CPoolUnit&& other) noexcept;
    CPoolUnit& operator=(CPoolUnit other) noexcept;
    ~CPoolUnit();

    explicit operator bool() const { return m_pool != nullptr; }

private:
    COCLGpuSubAllocator* m_pool = nullptr;
};

// A pool of small GPU-visible blocks of one size, carved from a few allocations. Each context owns three. Any thread
// may take and give back units; m_lock guards the chunks.
class COCLGpuSubAllocator {
public:
    // Makes the first chunk. A pool is initialised once.
    bool Init(uint32_t unitSize);

    // A zeroed unit; nothing when the pool is full and cannot grow.
    CPoolUnit Allocate();

private:
    friend class CPoolUnit;

    static constexpr uint32_t kUnitsPerRegion = 8;
    static constexpr uint32_t kRegionsPerChunk = 64;
    static constexpr uint32_t kMaxChunks = 64;

    // Units are handed out in order, and used again only when all of them have come back.
    struct Region {
        uint8_t handedOut = 0;
        uint8_t returned = 0;
    };

    struct Chunk : CHostAllocation {
        std::array<Region, kRegionsPerChunk> regions;
    };

    uint32_t ChunkSize() const { return m_unitSize * kUnitsPerRegion * kRegionsPerChunk; }
    bool AddChunk();
    CPoolUnit TakeUnit(uint32_t chunkIndex);
    void Free(const CGpuSubAllocation& unit);

    CCriticalSection m_lock;
    uint32_t m_unitSize = 0;
    std::vector<std::unique_ptr<Chunk>> m_chunks;
};

}  // namespace QUARN
