// Which queues use the pages at the two ends of a dispatch's host memory, where unrelated ranges can meet. The queues
// keep no such record of their own accord. The registry locks itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "shared/source/locked_map.h"

namespace QUARN {

class COCLCommandQueue;
struct CDispatchRecord;

class CHostPageRegistry {
public:
    struct Page {
        uint32_t useCount = 0;
        std::vector<const COCLCommandQueue*> queues;
    };

    // The buffer arguments of a kernel; the host memory and the buffers of a transfer.
    void RegisterHostPointerPages(const CDispatchRecord& record, const COCLCommandQueue& queue);
    void RegisterHostPointerPage(const void* memory, size_t size, const COCLCommandQueue& queue);
    Page PageOf(const void* address) const;

private:
    // By the page's number.
    CLockedMap<uintptr_t, Page> m_pages;
};

}  // namespace QUARN
