// Allocations, share handles, locks and 32-bit aliases. Every surface is stored linearly, so a lock is just an address.

#include <utility>

#include "lumo/resource.h"
#include "shared/source/checked_math.h"
#include "sim/driver/driver.h"

namespace sim::driver {
namespace {

// The application's memory is used where it lies, even when the aligned address comes after its start.
void* SystemMemoryOf(const LumoResourceInfo& description) {
    return LumoResGetSystemMemPointer(description, /*aligned=*/description.ownsSystemMemory);
}

}  // namespace

// The pointer leads into the map's own entry, so it is good only while m_mutex is held and the
// entry stays in the map. An unknown handle gives null.
Allocation* Driver::FindAllocation(D3DKMT_HANDLE handle) {
    const auto found = m_allocations.find(handle);
    return found == m_allocations.end() ? nullptr : &found->second;
}

// The map holds weak references, so a share handle alone keeps no storage alive. An unknown handle
// and one whose storage has gone both give null.
std::shared_ptr<Storage> Driver::FindShared(D3DKMT_HANDLE shareHandle) {
    const auto found = m_shared.find(shareHandle);
    return found == m_shared.end() ? nullptr : found->second.lock();
}

// Every call makes a separate entry with its own lock count and alias, though several entries may
// hold one Storage: CreateAllocation adds the first, and OpenResource one more for each opening.
D3DKMT_HANDLE Driver::AddAllocation(std::shared_ptr<Storage> storage) {
    return m_allocations.emplace(NewHandle(), Allocation{std::move(storage)}).first->first;
}

void Driver::WaitForGpuToLeave(const Storage& storage, std::unique_lock<std::mutex>& lock) {
    // The fence is read while the mutex is still held. The mutex is then released and not taken
    // again, so callers finish their work on the driver's state first, and other threads can go on
    // submitting during the wait. Fence 0 means that there is nothing to wait for. With
    // m_listsAreIncomplete set, lastUse does not decide, and the wait is for the last submission
    // of all.
    const gpu::Fence fence = m_listsAreIncomplete ? m_lastSubmission : storage.lastUse;
    lock.unlock();
    if (fence != 0) Gpu().Wait(fence);
}

KmtStatus Driver::CreateAllocation(D3DKMT_CREATEALLOCATION& create) {
    const std::lock_guard lock(m_mutex);
    if (!m_devices.contains(create.hDevice)) return kInvalidHandle;
    if (create.NumAllocations != 1 || !(create.Flags & kAllocationCreateResource)) return kInvalidParameter;
    D3DDDI_ALLOCATIONINFO& info = *create.pAllocationInfo;
    if (!info.pPrivateDriverData || info.PrivateDriverDataSize != sizeof(LumoResourceInfo)) return kInvalidParameter;

    const auto storage = std::make_shared<Storage>();
    LumoResourceInfo& description = storage->description;
    std::memcpy(&description, info.pPrivateDriverData, sizeof(description));
    // The caller may send a finished layout, or leave main.size at 0 to have one computed here and
    // returned by the copy at the end.
    if (description.main.size == 0 && !LumoResLayOut(description)) return kInvalidParameter;
    const uint64_t size = SaturatingSum(description.main.size, description.aux.size);
    if (size == 0 || !FitsIn32Bits(size)) return kInvalidParameter;

    if (description.main.flags.Has(LumoFlag::SystemMemory)) {
        storage->start = SystemMemoryOf(description);
        if (!storage->start || !info.pSystemMem) return kInvalidParameter;
    } else {
        if (size > m_adapter.info.memorySize) return kNoMemory;
        storage->ownPages.reset(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        storage->start = storage->ownPages.get();
        if (!storage->start) return kNoMemory;
    }
    // The returns for bad input or lack of memory all lie above, before any handle is made, so a
    // refused call leaves no entry behind.
    storage->mapping.emplace(Gpu(), storage->start, size);
    if (m_adapter.info.Has(SkuFeature::FixedGpuAddresses) || m_adapter.info.Has(SkuFeature::SharedAddressSpace)) {
        // This has to precede the copy back to the caller, which is how user mode learns the
        // address.
        description.gpuAddress = AddressOf(storage->start);
    }
    if (create.Flags & kAllocationCreateShared) {
        storage->shareHandle = m_shared.emplace(NewHandle(), storage).first->first;
    }

    info.hAllocation = AddAllocation(storage);
    create.hResource = info.hAllocation + Allocation::kResourceHandleOffset;
    create.hGlobalShare = storage->shareHandle;
    std::memcpy(info.pPrivateDriverData, &description, sizeof(description));
    return kKmtSuccess;
}

// The caller frees its host memory right after this returns, so the GPU has to be done with it.
KmtStatus Driver::DestroyAllocation(D3DKMT_DESTROYALLOCATION& destroy) {
    std::unique_lock lock(m_mutex);
    if (!m_devices.contains(destroy.hDevice)) return kInvalidHandle;
    if (destroy.AllocationCount != 0) return kInvalidParameter;
    // The resource handle is the allocation handle plus a fixed offset. Extracting the entry hides
    // it from other calls at once, but the node keeps the storage alive until the function
    // returns, which is after the wait.
    const auto removed = m_allocations.extract(destroy.hResource - Allocation::kResourceHandleOffset);
    if (!removed) return kInvalidHandle;

    const std::shared_ptr<Storage>& storage = removed.mapped().storage;
    // A count of 1 means that no other entry holds this storage, so its share handle goes too.
    // Until then the handle can still be opened.
    if (storage.use_count() == 1) m_shared.erase(storage->shareHandle);
    WaitForGpuToLeave(*storage, lock);
    return kKmtSuccess;
}

KmtStatus Driver::QueryResourceInfo(D3DKMT_QUERYRESOURCEINFO& query) {
    const std::lock_guard lock(m_mutex);
    if (!m_devices.contains(query.hDevice) || !FindShared(query.hGlobalShare)) return kInvalidHandle;
    query.PrivateRuntimeDataSize = 0;
    query.TotalPrivateDriverDataSize = sizeof(LumoResourceInfo);
    query.ResourcePrivateDriverDataSize = 0;
    query.NumAllocations = 1;
    return kKmtSuccess;
}

KmtStatus Driver::OpenResource(D3DKMT_OPENRESOURCE& open) {
    const std::lock_guard lock(m_mutex);
    const std::shared_ptr<Storage> storage = FindShared(open.hGlobalShare);
    if (!m_devices.contains(open.hDevice) || !storage) return kInvalidHandle;
    if (open.NumAllocations != 1 || open.TotalPrivateDriverDataBufferSize < sizeof(LumoResourceInfo)) {
        return kInvalidParameter;
    }
    const D3DKMT_HANDLE allocation = AddAllocation(storage);
    std::memcpy(open.pTotalPrivateDriverDataBuffer, &storage->description, sizeof(LumoResourceInfo));
    *open.pOpenAllocationInfo = {allocation, open.pTotalPrivateDriverDataBuffer, sizeof(LumoResourceInfo)};
    open.hResource = allocation + Allocation::kResourceHandleOffset;
    return kKmtSuccess;
}

KmtStatus Driver::Lock(D3DKMT_LOCK& request) {
    std::unique_lock lock(m_mutex);
    Allocation* const allocation = FindAllocation(request.hAllocation);
    if (!m_devices.contains(request.hDevice) || !allocation) return kInvalidHandle;
    // The count and the address are written before the wait, because the wait gives up the mutex
    // and another thread may then destroy the allocation.
    ++allocation->locks;
    request.pData = allocation->storage->start;
    WaitForGpuToLeave(*allocation->storage, lock);
    return kKmtSuccess;
}

KmtStatus Driver::Unlock(D3DKMT_UNLOCK& unlock) {
    const std::lock_guard lock(m_mutex);
    if (unlock.NumAllocations != 1) return kInvalidParameter;
    Allocation* const allocation = FindAllocation(*unlock.phAllocations);
    if (!m_devices.contains(unlock.hDevice) || !allocation) return kInvalidHandle;
    if (allocation->locks > 0) --allocation->locks;
    return kKmtSuccess;
}

// The GPU translates no addresses, so an alias is memory of its own. That serves private memory, which is reached in
// no other way. What others see too, they see at its own address, which is below 4 GB already: it needs no range.
KmtStatus Driver::Alias(AliasPacket& packet, std::unique_lock<std::mutex>& lock) {
    Allocation* const allocation = FindAllocation(packet.allocation);
    if (!allocation) return kInvalidHandle;
    if (packet.rangeSize == 0) {
        // Size 0 takes the alias away and hands its range back, or null if there was none. The
        // mapping moves into a local variable so that it ends only after the GPU has finished with
        // it.
        packet.range = std::exchange(allocation->aliasRange, nullptr);
        const auto mapping = std::move(allocation->aliasMapping);
        if (mapping) WaitForGpuToLeave(*allocation->storage, lock);
        return kKmtSuccess;
    }

    if (allocation->aliasRange) return kInvalidParameter;
    if (allocation->storage->shareHandle != 0) return kKmtSuccess;
    if (!packet.range) {
        packet.rangeSize = 0;
        return kKmtSuccess;
    }
    // MEM_COMMIT alone works only on address space that is already reserved, so the caller must
    // have reserved the range. The allocation's fields are set afterwards, so a failed commit
    // leaves it without an alias.
    if (!VirtualAlloc(packet.range, packet.rangeSize, MEM_COMMIT, PAGE_READWRITE)) return kNoMemory;
    allocation->aliasMapping = std::make_unique<GpuMapping>(Gpu(), packet.range, packet.rangeSize);
    allocation->aliasRange = packet.range;
    return kKmtSuccess;
}

}  // namespace sim::driver
