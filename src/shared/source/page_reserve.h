// The blocks of pages that large copies have freed and that may serve again, and the thread that gives back those that
// no copy takes in time. One instance serves the process, behind AllocatePages, ReleaseReservedPages and
// StopKeepingPages; it is never destroyed, since blocks may still come back while the library unloads.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "shared/source/aligned_block.h"
#include "shared/source/critical_section.h"
#include "shared/source/unique_handle.h"

namespace QUARN {

// A page-aligned block that is about to be written whole. A large one comes straight from the system, which is then
// free to back it with large pages: faulting in small ones costs several times the writing. A few large ones are kept
// once freed, so that a later block is written into pages that are there already, whatever they hold; one that no
// copy has taken for about a second goes back to the system.
AlignedBlock AllocatePages(size_t size);

// Gives the system back the blocks of pages that AllocatePages keeps for reuse, and tells whether there were any.
// Whatever finds too little memory calls this before it gives up.
bool ReleaseReservedPages();
// The same for good, for unload: no block is kept from now on. It does not wait for the thread that gives back unused
// blocks, which holds the library until it has ended.
void StopKeepingPages();
// For a thread of the library's own, which may still run while the library unloads: the blocks that it frees are kept
// only while a giver runs. Starting one asks the loader for a reference, and unload holds the loader's lock while it
// waits for this thread and for the locks that it holds.
void StartNoGiverOnThisThread();

// The blocks of kept pages on their way back to the system: taken out by a thread that is giving them back, so that
// their room is there in a moment. Each block, kept or given back, counts as given back in the room watch
// (command/room_watch.h) before it stops being underway.
uint32_t CountPagesUnderway();

// It holds few blocks, and little of a 32-bit address space, so that it costs the rest of the process nothing that it
// cannot have back at once. Nor does it hold them for long: a block that no copy has taken for kUnusedLimitMs goes back
// to the system, so that a process that has done its copies does not stay larger for nobody. Any thread may use it;
// `m_lock` guards all of it.
//
// The giver is a thread that runs only while a block is kept. It sleeps until the oldest block has been unused for the
// limit, by the tick count, and is woken early only to end: when Release or Close has emptied the reserve. Keep need
// not wake it, since a block kept now is due after those it sleeps for. A Take may race it: each takes blocks out under
// the lock before it uses them, so a block that a copy has taken is never given back under it, and comes back with a
// time of its own. The giver ends once nothing is kept, so it never outlives the pages it waits on.
//
// The giver holds a reference on the library from before it starts until it ends with FreeLibraryAndExitThread, so
// the library's code is never unmapped under it, and nothing has to wait for it at unload, where it could not end
// anyway: a thread needs the loader lock to end, and FreeLibrary holds it. An application's FreeLibrary while a block
// is kept therefore leaves the library to the giver, which unloads it once that block is due, or at once when a
// release empties the reserve first, as the last context's destruction does. Close, which unload calls, keeps
// nothing from then on and waits for nothing.
class CPageReserve {
public:
    // The smallest kept block that holds `size` bytes, or null.
    AlignedBlock Take(size_t size);
    // A block that was taken or mapped here, freed: kept where the reserve has room and a giver, else given back.
    void Keep(std::byte* pages, size_t size);
    // Gives back every kept block, and tells whether there were any.
    bool Release();
    // For unload: gives back every kept block, and keeps none from now on.
    void Close();

    // Fresh pages, which come back to the reserve when they are freed.
    static AlignedBlock MapPages(size_t size);

    uint32_t CountUnderway() const { return m_underway; }

private:
    static constexpr size_t kMaxBlocks = 4;
    static constexpr size_t kMaxBytes = 256 << 20;
    // How long a block may wait for a copy to take it. Copies that follow one another take their blocks far sooner;
    // one that comes later pays once for fresh pages.
    static constexpr uint64_t kUnusedLimitMs = 1000;

    struct Block {
        std::byte* pages = nullptr;
        size_t size = 0;
        uint64_t keptAtMs = 0;
    };
    using Blocks = std::array<Block, kMaxBlocks>;

    // What one look of the giver takes under the lock: the blocks that are due, and how long to sleep until the next
    // one falls due. With no time the giver has ended, but for giving back these blocks and the library.
    struct Look {
        Blocks due{};
        std::optional<DWORD> sleepMs;
        HMODULE heldLibrary = nullptr;
    };

    static void KeepPages(std::byte* pages, size_t size);
    static void UnmapPages(std::byte* pages);
    bool GiveBack(const Blocks& blocks);
    static unsigned __stdcall GiverThreadProc(void* reserve);

    Blocks TakeAll();
    bool StartGiverUnlessRunning();
    Look TakeDueBlocksOrEndGiver();

    CCriticalSection m_lock;
    Blocks m_blocks{};
    size_t m_bytes = 0;
    // Blocks taken out to be given back, and blocks given back.
    std::atomic<uint32_t> m_underway = 0;
    bool m_closed = false;
    // A giver runs and will look at the blocks again before it ends. Until then the event that wakes it and the
    // library's reference that it holds are its own.
    bool m_giving = false;
    UniqueHandle m_wakeGiver;
    HMODULE m_giverLibrary = nullptr;
};

}  // namespace QUARN
