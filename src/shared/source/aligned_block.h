#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "shared/source/checked_math.h"

namespace QUARN {

struct FreeAlignedBlock {
    std::align_val_t alignment{};
    // For a block that did not come from the heap: gives back its `size` bytes.
    void (*freePages)(std::byte* block, size_t size) = nullptr;
    size_t size = 0;

    void operator()(std::byte* block) const {
        freePages ? freePages(block, size) : ::operator delete(block, alignment);
    }
};

// Host memory with a chosen alignment, as the GPU needs it.
using AlignedBlock = std::unique_ptr<std::byte[], FreeAlignedBlock>;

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

// The blocks of kept pages given back so far, and those on their way back: taken out by a thread that is giving them
// back, so that their room is there in a moment.
struct PagesGivenBack {
    uint64_t count = 0;
    uint32_t underway = 0;
};
PagesGivenBack CountPagesGivenBack();

// The bytes are not cleared. Null when there is no memory, because callers answer that with codes of their own; the
// pages kept for reuse go back to the system first, since they may be all that stands in the way.
AlignedBlock AllocateAligned(uint64_t size, size_t alignment = kPageSize);
AlignedBlock AllocateAlignedZeroed(uint64_t size, size_t alignment = kPageSize);

// A page-aligned block that is about to be written whole. A large one comes straight from the system, which is then
// free to back it with large pages: faulting in small ones costs several times the writing. A few large ones are kept
// once freed, so that a later block is written into pages that are there already, whatever they hold; one that no
// copy has taken for about a second goes back to the system.
AlignedBlock AllocatePages(size_t size);

}  // namespace QUARN
