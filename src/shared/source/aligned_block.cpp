#include "shared/source/aligned_block.h"
#include "shared/source/page_reserve.h"

namespace QUARN {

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

}  // namespace QUARN
