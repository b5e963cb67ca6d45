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
    void operator()(std::byte* block) const { ::operator delete(block, alignment); }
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

}  // namespace QUARN
