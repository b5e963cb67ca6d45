#pragma once

#include <cstddef>
#include <cstdint>

namespace QUARN {

struct CDevResource;

// Of everything that a dispatch puts into a dynamic-state heap.
inline constexpr uint32_t kStateAlignment = 64;

// The GPU-visible bytes of one dispatch, as a heap handed them out.
struct HeapReservation {
    const CDevResource* heap = nullptr;
    std::byte* heapBase = nullptr;
    uint32_t heapSize = 0;
    uint32_t cacheControl = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t half = 0;

    bool IsValid() const { return heap != nullptr; }
    std::byte* Bytes() const { return heapBase + offset; }
};

// Consecutive entries of one interface-descriptor table, one for each region of a dispatch.
struct DescriptorReservation {
    std::byte* table = nullptr;
    uint32_t tableOffset = 0;  // from the start of the dispatch's dynamic-state heap
    uint32_t firstEntry = 0;
    uint32_t entryCount = 0;
    uint32_t slot = 0;
};

}  // namespace QUARN
