#include "shared/source/aligned_block.h"

#include <windows.h>

namespace QUARN {

AlignedBlock AllocatePages(size_t size) {
    constexpr size_t kLargePageSize = 2 << 20;
    if (size < kLargePageSize) return AllocateAligned(size);
    void* pages = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    return {static_cast<std::byte*>(pages),
            {.freePages = [](std::byte* block) { VirtualFree(block, 0, MEM_RELEASE); }}};
}

}  // namespace QUARN
