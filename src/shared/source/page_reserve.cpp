#include "shared/source/page_reserve.h"

#include <process.h>

#include <algorithm>
#include <utility>

#include "command/room_watch.h"
#include "shared/source/immortal.h"

namespace QUARN {
namespace {

Immortal<CPageReserve> g_reserve;
thread_local bool t_startsNoGiver = false;

}  // namespace

AlignedBlock CPageReserve::Take(size_t size) {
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

// A block kept is room too, since a copy that ran short takes it next.
void CPageReserve::Keep(std::byte* pages, size_t size) {
    bool kept = false;
    {
        const CScopedLock lock(m_lock);
        const auto free = std::ranges::find(m_blocks, nullptr, &Block::pages);
        kept = !m_closed && free != m_blocks.end() && m_bytes + size <= kMaxBytes && StartGiverUnlessRunning();
        if (kept) {
            *free = {pages, size, GetTickCount64()};
            m_bytes += size;
        }
    }
    if (kept) {
        RoomWatch().NoteGivenBack();
    } else {
        UnmapPages(pages);
    }
}

bool CPageReserve::Release() {
    Blocks released;
    {
        const CScopedLock lock(m_lock);
        released = TakeAll();
    }
    return GiveBack(released);
}

void CPageReserve::Close() {
    Blocks released;
    {
        const CScopedLock lock(m_lock);
        m_closed = true;
        released = TakeAll();
    }
    GiveBack(released);
}

AlignedBlock CPageReserve::MapPages(size_t size) {
    void* const pages = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    return {static_cast<std::byte*>(pages), {.freePages = KeepPages, .size = size}};
}

void CPageReserve::KeepPages(std::byte* pages, size_t size) { g_reserve->Keep(pages, size); }

void CPageReserve::UnmapPages(std::byte* pages) {
    VirtualFree(pages, 0, MEM_RELEASE);
    RoomWatch().NoteGivenBack();
}

// Outside the lock, so that no copy waits for the unmapping.
bool CPageReserve::GiveBack(const Blocks& blocks) {
    bool any = false;
    for (const Block& block : blocks) {
        if (!block.pages) continue;
        UnmapPages(block.pages);
        --m_underway;
        any = true;
    }
    return any;
}

// Under the lock. The giver, which has nothing left to wait for, is woken to end.
CPageReserve::Blocks CPageReserve::TakeAll() {
    m_bytes = 0;
    if (m_giving) SetEvent(m_wakeGiver.get());
    m_underway += std::ranges::count_if(m_blocks, [](const Block& block) { return block.pages != nullptr; });
    return std::exchange(m_blocks, {});
}

// Under the lock. False when no giver can run, and then nothing may be kept, since nobody would give it back.
bool CPageReserve::StartGiverUnlessRunning() {
    if (m_giving) return true;
    if (t_startsNoGiver) return false;
    HMODULE library = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&g_reserve), &library)) {
        return false;
    }
    m_wakeGiver.reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    // Nobody waits for the thread, which only ends by itself.
    const UniqueHandle giver(
        m_wakeGiver ? reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, GiverThreadProc, this, 0, nullptr))
                    : nullptr);
    if (!giver) {
        m_wakeGiver.reset();
        FreeLibrary(library);
        return false;
    }
    m_giving = true;
    m_giverLibrary = library;
    return true;
}

// Its last call, which lets go of the library, does not return, so no step of it is left to take once the library
// may be gone.
unsigned __stdcall CPageReserve::GiverThreadProc(void* argument) {
    CPageReserve& reserve = *static_cast<CPageReserve*>(argument);
    for (;;) {
        const Look look = reserve.TakeDueBlocksOrEndGiver();
        reserve.GiveBack(look.due);
        if (!look.sleepMs) FreeLibraryAndExitThread(look.heldLibrary, 0);
        WaitForSingleObject(reserve.m_wakeGiver.get(), *look.sleepMs);
    }
}

CPageReserve::Look CPageReserve::TakeDueBlocksOrEndGiver() {
    Look look;
    const CScopedLock lock(m_lock);
    const uint64_t now = GetTickCount64();
    for (size_t i = 0; i < kMaxBlocks; ++i) {
        Block& block = m_blocks[i];
        if (!block.pages) continue;
        const uint64_t unusedMs = now - block.keptAtMs;
        if (unusedMs >= kUnusedLimitMs) {
            m_bytes -= block.size;
            ++m_underway;
            look.due[i] = std::exchange(block, {});
        } else {
            const auto dueInMs = static_cast<DWORD>(kUnusedLimitMs - unusedMs);
            look.sleepMs = std::min(look.sleepMs.value_or(INFINITE), dueInMs);
        }
    }
    if (!look.sleepMs) {
        // A block kept from now on starts another giver.
        m_giving = false;
        m_wakeGiver.reset();
        look.heldLibrary = std::exchange(m_giverLibrary, nullptr);
    }
    return look;
}

bool ReleaseReservedPages() { return g_reserve->Release(); }

uint32_t CountPagesUnderway() { return g_reserve->CountUnderway(); }

void StopKeepingPages() { g_reserve->Close(); }

void StartNoGiverOnThisThread() { t_startsNoGiver = true; }

AlignedBlock AllocatePages(size_t size) {
    constexpr size_t kLargePageSize = 2 << 20;
    if (size < kLargePageSize) return AllocateAligned(size);
    if (AlignedBlock kept = g_reserve->Take(size)) return kept;
    return CPageReserve::MapPages(size);
}

}  // namespace QUARN
