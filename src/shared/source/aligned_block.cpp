#include "shared/source/aligned_block.h"

#include <windows.h>

#include <process.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <optional>
#include <utility>

#include "shared/source/critical_section.h"
#include "shared/source/immortal.h"
#include "shared/source/unique_handle.h"

namespace QUARN {
namespace {

// The blocks of pages that have been freed and may serve again. It holds few, and little of a 32-bit address space,
// so that it costs the rest of the process nothing that it cannot have back at once. Nor does it hold them for long: a
// block that no copy has taken for kUnusedLimitMs goes back to the system, so that a process that has done its copies
// does not stay larger for nobody. Any thread may use it; `m_lock` guards all of it.
//
// The giver is a thread that runs only while a block is kept. It sleeps until the oldest block has been unused for the
// limit, by the tick count, and is woken early only to end: when Release or Close has emptied the reserve. Keep need
// not wake it, since a block kept now is due after those it sleeps for. A Take may race it: each takes blocks out under
// the lock before it uses them, so a block that a copy has taken is never given back under it, and comes back with a
// time of its own. The giver ends once nothing is kept, so it never outlives the pages it waits on. Close, at unload,
// ends it and keeps nothing from then on; only a giver that ended by itself in the same moment may still be taking the
// few steps of its return, since it has given up its handle by then.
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
            if (free != m_blocks.end() && m_bytes + size <= kMaxBytes && HasGiver()) {
                *free = {pages, size, GetTickCount64()};
                m_bytes += size;
                return;
            }
        }
        UnmapPages(pages);
    }

    bool Release() {
        Blocks released;
        {
            const CScopedLock lock(m_lock);
            released = TakeAll();
        }
        return GiveBack(released);
    }

    // For unload, which must leave no thread in the library's code: from now on nothing is kept.
    void Close() {
        Blocks released;
        UniqueHandle giver;
        {
            const CScopedLock lock(m_lock);
            m_closed = true;
            released = TakeAll();
            giver = std::move(m_giver);
        }
        GiveBack(released);
        if (giver) WaitForSingleObject(giver.get(), kGiverExitLimitMs);
    }

    static std::byte* MapPages(size_t size) {
        return static_cast<std::byte*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    }

    static void KeepPages(std::byte* pages, size_t size);

    // The underway blocks are read first, so that a block that is no longer underway has been counted.
    PagesGivenBack CountGivenBack() const {
        const uint32_t underway = m_underway;
        return {.count = m_givenBack, .underway = underway};
    }

private:
    static constexpr size_t kMaxBlocks = 4;
    static constexpr size_t kMaxBytes = 256 << 20;
    // How long a block may wait for a copy to take it. Copies that follow one another take their blocks far sooner;
    // one that comes later pays once for fresh pages.
    static constexpr uint64_t kUnusedLimitMs = 1000;
    // How long Close waits for the giver, which ends as soon as it wakes. Inside FreeLibrary it cannot end, since that
    // needs the loader lock, but by then it has left the library's code.
    static constexpr DWORD kGiverExitLimitMs = 1000;

    struct Block {
        std::byte* pages = nullptr;
        size_t size = 0;
        uint64_t keptAtMs = 0;
    };
    using Blocks = std::array<Block, kMaxBlocks>;

    static void UnmapPages(std::byte* pages) { VirtualFree(pages, 0, MEM_RELEASE); }

    // Under the lock. The giver, which has nothing left to wait for, is woken to end.
    Blocks TakeAll() {
        m_bytes = 0;
        if (m_giving) SetEvent(m_wakeGiver.get());
        m_underway += std::ranges::count_if(m_blocks, [](const Block& block) { return block.pages != nullptr; });
        return std::exchange(m_blocks, {});
    }

    // Outside the lock, so that no copy waits for the unmapping.
    bool GiveBack(const Blocks& blocks) {
        bool any = false;
        for (const Block& block : blocks) {
            if (!block.pages) continue;
            UnmapPages(block.pages);
            ++m_givenBack;
            --m_underway;
            any = true;
        }
        return any;
    }

    bool HasGiver();
    static unsigned __stdcall GiverThreadProc(void* reserve);
    Blocks TakeUnused();
    std::optional<DWORD> TimeToNextDue();

    CCriticalSection m_lock;
    Blocks m_blocks{};
    size_t m_bytes = 0;
    // Blocks taken out to be given back, and blocks given back.
    std::atomic<uint32_t> m_underway = 0;
    std::atomic<uint64_t> m_givenBack = 0;
    bool m_closed = false;
    // A giver runs and will look at the blocks again before it ends. It alone uses the handles while it runs, and
    // closes them as it ends, unless Close has taken the thread's to wait for it.
    bool m_giving = false;
    UniqueHandle m_giver;
    UniqueHandle m_wakeGiver;
};

// Blocks may still come back while the library unloads.
Immortal<CPageReserve> g_reserve;

void CPageReserve::KeepPages(std::byte* pages, size_t size) { g_reserve->Keep(pages, size); }

// Under the lock. Nothing is kept that no giver will see: when none can start the block goes back at once.
bool CPageReserve::HasGiver() {
    if (m_giving) return true;
    if (m_closed) return false;
    m_wakeGiver.reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (!m_wakeGiver) return false;
    m_giver.reset(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, GiverThreadProc, this, 0, nullptr)));
    m_giving = m_giver != nullptr;
    if (!m_giving) m_wakeGiver.reset();
    return m_giving;
}

unsigned __stdcall CPageReserve::GiverThreadProc(void* argument) {
    CPageReserve& reserve = *static_cast<CPageReserve*>(argument);
    for (;;) {
        reserve.GiveBack(reserve.TakeUnused());
        const std::optional<DWORD> sleepMs = reserve.TimeToNextDue();
        if (!sleepMs) return 0;
        WaitForSingleObject(reserve.m_wakeGiver.get(), *sleepMs);
    }
}

CPageReserve::Blocks CPageReserve::TakeUnused() {
    Blocks unused{};
    const CScopedLock lock(m_lock);
    const uint64_t now = GetTickCount64();
    for (size_t i = 0; i < kMaxBlocks; ++i) {
        if (!m_blocks[i].pages || now - m_blocks[i].keptAtMs < kUnusedLimitMs) continue;
        m_bytes -= m_blocks[i].size;
        ++m_underway;
        unused[i] = std::exchange(m_blocks[i], {});
    }
    return unused;
}

// Nothing when no block is left, and then the giver has ended but for its return.
std::optional<DWORD> CPageReserve::TimeToNextDue() {
    const CScopedLock lock(m_lock);
    const uint64_t now = GetTickCount64();
    std::optional<DWORD> sleepMs;
    for (const Block& block : m_blocks) {
        if (!block.pages) continue;
        const uint64_t unusedMs = std::min(now - block.keptAtMs, kUnusedLimitMs);
        sleepMs = std::min(sleepMs.value_or(INFINITE), static_cast<DWORD>(kUnusedLimitMs - unusedMs));
    }
    m_giving = sleepMs.has_value();
    if (!m_giving) {
        m_giver.reset();
        m_wakeGiver.reset();
    }
    return sleepMs;
}

}  // namespace

bool ReleaseReservedPages() { return g_reserve->Release(); }

PagesGivenBack CountPagesGivenBack() { return g_reserve->CountGivenBack(); }

void StopKeepingPages() { g_reserve->Close(); }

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
