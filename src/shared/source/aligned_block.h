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

// The bytes are not cleared. Null when there is no memory, because callers answer that with codes of their own; the
// pages kept for reuse go back to the system first, since they may be all that stands in the way.
AlignedBlock AllocateAligned(uint64_t size, size_t alignment = kPageSize);
AlignedBlock AllocateAlignedZeroed(uint64_t size, size_t alignment = kPageSize);

}  // namespace QUARN
