/*
 * Keeps, by page number, how often ranges of host memory began or ended there, and for which
 * queues. A dispatch record is broken into ranges, and each range notes its end pages under one
 * lock. Entries are only added here, and the queue pointers are compared, not dereferenced.
 */
#include "command/host_page_registry.h"

#include <algorithm>

#include "command/command_types.h"
#include "command/dispatch_record.h"
#include "shared/source/checked_math.h"

namespace QUARN {

void CHostPageRegistry::RegisterHostPointerPages(const CDispatchRecord& record, const COCLCommandQueue& queue) {
    if (IsKernelCommand(record.commandType)) {
        for (const KernelSurfaceBinding& surface : record.surfaces) {
            if (surface.kind != SurfaceKind::Buffer) continue;
            const SurfaceMemory& memory = surface.memory;
            RegisterHostPointerPage(memory.object ? memory.object->GetHostPtrOrShadow() : memory.hostAddress,
                                    memory.size, queue);
        }
        return;
    }

    const TransferArguments& transfer = record.transfer;
    if (transfer.staging) RegisterHostPointerPage(transfer.staging->hostPointer, transfer.stagingSize, queue);
    for (const COCLMemObject* object : {transfer.source.object, transfer.destination.object}) {
        // Buffers without host memory need no test of their own, since a null pointer is ignored
        // below.
        if (object && !object->IsImage()) RegisterHostPointerPage(object->HostPtr(), object->Size(), queue);
    }
}

void CHostPageRegistry::RegisterHostPointerPage(const void* memory, size_t size, const COCLCommandQueue& queue) {
    if (!memory || size == 0) return;
    const auto pages = m_pages.Lock();
    const auto use = [&](uintptr_t number) {
        Page& page = (*pages)[number];
        if (std::ranges::count(page.queues, &queue) == 0) page.queues.push_back(&queue);
        ++page.useCount;
    };
    const uintptr_t first = AddressOf(memory) / kPageSize;
    // Takes the last byte, not the one after it: with 4096-byte pages, 16 bytes at 0x1FF0 end at
    // 0x1FFF and stay on page 1. A size of 0 would break this, hence the early return.
    const uintptr_t last = (AddressOf(memory) + size - 1) / kPageSize;
    use(first);
    if (last != first) use(last);
}

CHostPageRegistry::Page CHostPageRegistry::PageOf(const void* address) const {
    return m_pages.Find(AddressOf(address) / kPageSize).value_or(Page{});
}

}  // namespace QUARN
