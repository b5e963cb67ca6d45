// Shared virtual memory. The host and the GPU work on the same bytes, so a map or unmap only orders the host's access
// against the queue's commands.

#include <algorithm>

#include "command/transfer_split.h"
#include "memory/mem_flags.h"
#include "memory/svm_allocation.h"
#include "shared/source/context.h"
#include "windows/headers/os_interface.h"

namespace QUARN {
namespace {

// Room for what the GPU reads beyond the end of a buffer.
constexpr uint32_t kSvmPadding = 2 * kPageSize;

// Expects a pointer that FindSvmAllocation has placed in this allocation. The offset counts
// towards the limit: 4096 bytes from offset 4096 need a `resource.size` of at least 8192.
bool Holds(const SvmAllocationRecord& allocation, const void* pointer, size_t size) {
    return RangeFits(allocation.OffsetOf(pointer), size, allocation.resource.size);
}

}  // namespace

// Finds the allocation around any address, not just its base. With bases 0x10000 and 0x30000, the
// address 0x18000 makes upper_bound stop at 0x30000; the step back gives 0x10000, and Contains
// decides whether the address is still inside. The lock covers the search alone, so the result is
// good only until that allocation is freed.
SvmAllocationRecord* COCLContext::FindSvmAllocation(const void* pointer) const {
    const auto allocations = m_svmAllocations.Lock();
    auto next = allocations->upper_bound(pointer);
    // No base lies at or below the pointer. This also covers an empty map and a null pointer, and
    // stepping back from here would be undefined.
    if (next == allocations.begin()) return nullptr;
    SvmAllocationRecord* candidate = (--next)->second.get();
    return candidate->Contains(pointer) ? candidate : nullptr;
}

void* COCLContext::SvmAlloc(cl_svm_mem_flags flags, size_t size, cl_uint alignment) {
    auto allocation = std::make_unique<SvmAllocationRecord>();
    const CScopedLock lock(m_svmLock);

    const uint32_t cacheLine = m_device.cacheLineSize;
    // An alignment of 0 means a cache line. A size of 100 with alignment 64 becomes 128 plus the
    // padding.
    const uint64_t allocatedSize = AlignUp<uint64_t>(size, alignment != 0 ? alignment : cacheLine) + kSvmPadding;
    // The requested alignment rounds the size above; the block itself starts on kSvmAlignment for
    // any nonzero value and on a page for 0.
    allocation->block = AllocateAligned(allocatedSize, alignment != 0 ? kSvmAlignment : kPageSize);
    std::byte* base = allocation->Base();
    if (!base) return nullptr;

    // Both the start and the length must be whole cache lines. Size 100 with alignment 4 stays
    // 100, so with 64-byte lines, and padding that is whole lines, 36 bytes are left over and the
    // block counts as unaligned.
    const bool unaligned = !IsAligned(base, cacheLine) || allocatedSize % cacheLine != 0;
    allocation->resource.unalignedHostMemory = unaligned;
    // On failure the record goes with its unique_ptr; it was never registered, so no lookup has
    // seen it.
    if (!allocation->Attach(base, static_cast<uint32_t>(allocatedSize),
                            unaligned ? LumoUsage::UnalignedBuffer : LumoUsage::Buffer,
                            kSystemMemoryBuffer | AllocationFlags::SharedVirtualMemory)) {
        return nullptr;
    }

    allocation->flags = flags;
    allocation->size = size;
    // Registered last, so a lookup cannot find a record whose flags and size are not filled in.
    m_svmAllocations.Insert(base, std::move(allocation));
    return base;
}

// A pointer into the middle frees the whole allocation, since the erase goes by base. A null or
// unknown pointer does nothing.
void COCLContext::SvmFree(const void* pointer) {
    const CScopedLock lock(m_svmLock);
    if (const SvmAllocationRecord* allocation = FindSvmAllocation(pointer)) m_svmAllocations.Erase(allocation->Base());
}

cl_int COCLContext::EnqueueSvmFree(cl_command_queue queue, std::span<void* const> pointers, SvmFreeFunction callback,
                                   void* userData, const EnqueueEvents& events) {
    return RunEnqueue(*this, queue, events, [&](CEnqueueCall& call) -> cl_int {
        CL_TRY(call.ValidateQueueAndWaitList());
        SvmFreeRequest request{.callback = callback, .userData = userData};
        for (void* pointer : pointers) {
            const SvmAllocationRecord* allocation = FindSvmAllocation(pointer);
            // One unknown pointer fails the whole call before a descriptor exists, so nothing is
            // freed.
            if (!allocation) return CL_INVALID_VALUE;
            // The callback gets the pointers as the application passed them. Without one the bases
            // are kept, so that two pointers into one allocation, such as base and base + 16,
            // become equal and merge below.
            request.pointers.push_back(callback ? pointer : allocation->Base());
        }
        // A second free of one address could hit what another thread has allocated there in between.
        if (!callback) {
            // unique drops only neighbours that are equal, hence the sort.
            std::ranges::sort(request.pointers);
            request.pointers.erase(std::ranges::unique(request.pointers).begin(), request.pointers.end());
        }
        call.CreateCommandDescriptor(CL_COMMAND_SVM_FREE).svmFree = std::move(request);
        return call.Submit();
    });
}

cl_int COCLContext::EnqueueSvmMemcpy(cl_command_queue queue, bool blocking, void* destination, const void* source,
                                     size_t size, const EnqueueEvents& events) {
    return RunEnqueue(*this, queue, events, [&](CEnqueueCall& call) -> cl_int {
        CL_TRY(call.ValidateQueueAndWaitList());
        const SvmAllocationRecord* to = FindSvmAllocation(destination);
        const SvmAllocationRecord* from = FindSvmAllocation(source);
        if (!to || !from) return CL_INVALID_MEM_OBJECT;
        // Checked before the overlap, so a range that leaves its allocation gives CL_INVALID_VALUE
        // even if the two ranges also overlap.
        if (!Holds(*to, destination, size) || !Holds(*from, source, size)) return CL_INVALID_VALUE;
        if (RangesOverlap(AddressOf(destination), AddressOf(source), size, size)) return CL_MEM_COPY_OVERLAP;

        TransferArguments& transfer = call.CreateCommandDescriptor(CL_COMMAND_SVM_MEMCPY).First().transfer;
        // The records go into the descriptor before the split, which is given the raw addresses
        // but not the allocations.
        transfer.source.svm = from;
        transfer.destination.svm = to;
        CL_TRY(SplitSvmCopyIntoKernels(call, source, destination, size, blocking));
        // A blocking copy returns only after the wait, whose result becomes the call's.
        return blocking ? call.Finish() : CL_SUCCESS;
    });
}

cl_int COCLContext::EnqueueSvmMemFill(cl_command_queue queue, void* pointer, const void* pattern, size_t patternSize,
                                      size_t size, const EnqueueEvents& events) {
    return RunEnqueue(*this, queue, events, [&](CEnqueueCall& call) -> cl_int {
        CL_TRY(call.ValidateQueueAndWaitList());
        const SvmAllocationRecord* allocation = FindSvmAllocation(pointer);
        if (!allocation) return CL_INVALID_MEM_OBJECT;
        if (!pattern || size == 0 || !Holds(*allocation, pointer, size)) return CL_INVALID_VALUE;
        // Pattern check and split both work with the offset from the allocation's base, not with
        // the address.
        const size_t offset = allocation->OffsetOf(pointer);
        CL_TRY(ValidateFillPattern(patternSize, offset, size));

        // The split gets an offset without a base, so the descriptor must name the allocation
        // first.
        call.CreateCommandDescriptor(CL_COMMAND_SVM_MEMFILL).First().transfer.destination.svm = allocation;
        return SplitFillIntoKernels(call, {static_cast<const std::byte*>(pattern), patternSize}, offset, size);
    });
}

cl_int COCLContext::EnqueueSvmMap(cl_command_queue queue, bool blocking, cl_map_flags flags, void* pointer, size_t size,
                                  const EnqueueEvents& events) {
    return RunEnqueue(*this, queue, events, [&](CEnqueueCall& call) -> cl_int {
        // Only a blocking map refuses events in the wait list that have already failed.
        CL_TRY(call.ValidateQueueAndWaitList({.refuseFailedEvents = blocking}));
        const SvmAllocationRecord* allocation = FindSvmAllocation(pointer);
        if (!allocation) return CL_INVALID_MEM_OBJECT;
        CL_TRY(ValidateMapFlags(allocation->flags, flags));
        // The range is checked for writing maps alone; a map for reading passes with any size.
        if (MapsForWriting(flags) && !Holds(*allocation, pointer, size)) return CL_INVALID_OPERATION;
        // With no copy to make, a non-blocking map that is not observed needs no command. The
        // checks above still apply to it.
        if (!blocking && !call.IsObserved()) return CL_SUCCESS;

        call.CreateCommandDescriptor(CL_COMMAND_SVM_MAP);
        CL_TRY(AllocateGpuBuffer(call, allocation->Base(), allocation->resource.size));
        CL_TRY(SubmitAsMarkerOrBarrier(call, blocking));
        return blocking ? call.Finish() : CL_SUCCESS;
    });
}

cl_int COCLContext::EnqueueSvmUnmap(cl_command_queue queue, void* pointer, const EnqueueEvents& events) {
    return RunEnqueue(*this, queue, events, [&](CEnqueueCall& call) -> cl_int {
        CL_TRY(call.ValidateQueueAndWaitList());
        if (!FindSvmAllocation(pointer)) return CL_INVALID_MEM_OBJECT;
        // As for a map, an unobserved unmap succeeds without a command, but only after the pointer
        // has been checked.
        if (!call.IsObserved()) return CL_SUCCESS;

        call.CreateCommandDescriptor(CL_COMMAND_SVM_UNMAP);
        // The descriptor is created as an unmap while the submission goes the way of a marker, as
        // there are no bytes to move.
        return call.SubmitAs(CL_COMMAND_MARKER);
    });
}

}  // namespace QUARN
