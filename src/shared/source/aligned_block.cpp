#include "shared/source/aligned_block.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "shared/source/critical_section.h"
#include "shared/source/immortal.h"

namespace QUARN {
namespace {

// The blocks of pages that have been freed and may serve again. It holds few, and little of a 32-bit address space,
// so that it costs the rest of the process nothing that it cannot have back at once. Any thread may use it.
class CPageReserve {
public:
    // The smallest kept block that holds `size` bytes, or null.
    AlignedBlock Take(size_t size) {
        const CScopedLock lock(m_lock);
        Block* best = nullptr;
        for (Block& block : m_blocks) {
            if (block.pages && block.size >= size && (!best || block.size < best->size)) best = &block;
        }
        if (!best) return nullptr;
        m_bytes -= best->size;
        const Block taken = std::exchange(*best, {});
        return {taken.pages, {.freePages = KeepPages, .size = taken.size}};
    }

    void Keep(std::byte* pages, size_t size) {
        {
            const CScopedLock lock(m_lock);
            const auto free = std::ranges::find(m_blocks, nullptr, &Block::pages);
            if (free != m_blocks.end() && m_bytes + size <= kMaxBytes) {
                *free = {pages, size};
                m_bytes += size;
                return;
            }
        }
        UnmapPages(pages);
    }

    bool Release() {
        std::array<Block, kMaxBlocks> released;
        {
            const CScopedLock lock(m_lock);
            released = std::exchange(m_blocks, {});
            m_bytes = 0;
        }
        bool any = false;
        for (const Block& block : released) {
            if (!block.pages) continue;
            UnmapPages(block.pages);
            any = true;
        }
        return any;
    }

    static std::byte* MapPages(size_t size) {
        return static_cast<std::byte*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    }

    static void KeepPages(std::byte* pages, size_t size);

private:
    static constexpr size_t kMaxBlocks = 4;
    static constexpr size_t kMaxBytes = 256 << 20;

    struct Block {
        std::byte* pages = nullptr;
        size_t size = 0;
    };

    static void UnmapPages(std::byte* pages) { VirtualFree(pages, 0, MEM_RELEASE); }

    CCriticalSection m_lock;
    std::array<Block, kMaxBlocks> m_blocks{};
    size_t m_bytes = 0;
};

// Blocks may still come back while the library unloads.
Immortal<CPageReserve> g_reserve;

void CPageReserve::KeepPages(std::byte* pages, size_t size) { g_reserve->Keep(pages, size); }

}  // namespace

bool ReleaseReservedPages() { return g_reserve->Release(); }

AlignedBlock AllocateAligned(uint64_t size, size_t alignment) {
    if (!RangeFits(alignment, size, PTRDIFF_MAX)) return nullptr;
    const std::align_val_t aligned{alignment};
    const auto allocate = [&] { return ::operator new(static_cast<size_t>(size), aligned, std::nothrow); };
    void* block = allocate();
    if (!block && ReleaseReservedPages()) block = allocate();
    return {static_cast<std::byte*>(block), {aligned}};
}

AlignedBlock AllocateAlignedZeroed(uint64_t size, size_t alignment) {
    AlignedBlock block = AllocateAligned(size, alignment);
    if (block) std::memset(block.get(), 0, static_cast<size_t>(size));
    return block;
}

AlignedBlock AllocatePages(size_t size) {
    constexpr size_t kLargePageSize = 2 << 20;
    if (size < kLargePageSize) return AllocateAligned(size);
    if (AlignedBlock kept = g_reserve->Take(size)) return kept;
    return {CPageReserve::MapPages(size), {.freePages = CPageReserve::KeepPages, .size = size}};
}

}  // namespace QUARN
