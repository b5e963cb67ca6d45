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
    void (*freePages)(std::byte*) = nullptr;  // for a block that did not come from the heap

    void operator()(std::byte* block) const { freePages ? freePages(block) : ::operator delete(block, alignment); }
};

// Host memory with a chosen alignment, as the GPU needs it.
using AlignedBlock = std::unique_ptr<std::byte[], FreeAlignedBlock>;

// The bytes are not cleared. Null when there is no memory, because callers answer that with codes of their own.
inline AlignedBlock AllocateAligned(uint64_t size, size_t alignment = kPageSize) {
    if (!RangeFits(alignment, size, PTRDIFF_MAX)) return nullptr;
    const std::align_val_t aligned{alignment};
    return {static_cast<std::byte*>(::operator new(static_cast<size_t>(size), aligned, std::nothrow)), {aligned}};
}

inline AlignedBlock AllocateAlignedZeroed(uint64_t size, size_t alignment = kPageSize) {
    AlignedBlock block = AllocateAligned(size, alignment);
    if (block) std::memset(block.get(), 0, static_cast<size_t>(size));
    return block;
}

// A page-aligned block that is about to be written whole. A large one comes straight from the system, which is then
// free to back it with large pages: faulting in small ones costs several times the writing.
AlignedBlock AllocatePages(size_t size);

}  // namespace QUARN
