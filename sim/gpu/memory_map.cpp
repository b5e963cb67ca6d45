/*
 * Tracks which address ranges are live and checks accesses against them. MemoryMap keeps the
 * ranges in address order under its own lock, and AddressSpace adds one batch's state area and
 * turns a failed check into a Fault.
 */
#include "sim/gpu/memory_map.h"

#include <algorithm>
#include <atomic>

#include "sim/gpu/fault.h"

namespace sim::gpu {
namespace {

// Start 0x10000 with serial 3 gives 0x0001000000000003. The serial lets one start be mapped
// several times.
constexpr RangeId MakeId(Address start, uint32_t serial) { return RangeId{start} << 32 | serial; }
constexpr Address StartOf(RangeId range) { return static_cast<Address>(range >> 32); }

}  // namespace

RangeId MemoryMap::Map(Address start, uint32_t size) {
    const std::lock_guard lock(m_lock);
    return m_sizes.emplace(MakeId(start, ++m_serial), size).first->first;
}

void MemoryMap::Unmap(RangeId range) {
    const std::lock_guard lock(m_lock);
    m_sizes.erase(range);
}

uint32_t MemoryMap::MappedBytes(Address address, uint32_t wanted) const {
    const std::lock_guard lock(m_lock);
    return MappedBytesLocked(address, wanted);
}

// Ranges nest, so the nearest one below the address need not be the one that holds it. It nearly always is.
uint32_t MemoryMap::MappedBytesLocked(Address address, uint32_t wanted) const {
    uint32_t most = 0;
    // The largest serial includes ranges that start at the address itself; from there the walk
    // goes downwards, so the offset below cannot wrap.
    auto range = std::make_reverse_iterator(m_sizes.upper_bound(MakeId(address, UINT32_MAX)));
    for (; range != m_sizes.rend() && most < wanted; ++range) {
        const uint32_t offset = address - StartOf(range->first);
        if (offset < range->second) most = std::max(most, range->second - offset);
    }
    return most;
}

void MemoryMap::Publish(std::span<const QwordStore> stores) const {
    // Held across all the stores, so an Unmap waits until the last one is made. Targets that are
    // not mapped are skipped.
    const std::lock_guard lock(m_lock);
    for (const auto& [address, value] : stores) {
        if (MappedBytesLocked(address, sizeof(value)) < sizeof(value)) continue;
        std::atomic_ref(*HostPointer<uint64_t>(address)).store(value, std::memory_order_release);
    }
}

void AddressSpace::Require(Address address, uint32_t size, const char* what) const {
    const uint32_t stateOffset = address - AddressOf(m_stateArea.data());
    // An address below the state area wraps to a huge offset and fails the first test. Subtracting
    // in the second avoids a sum that could overflow.
    if (stateOffset < m_stateArea.size() && size <= m_stateArea.size() - stateOffset) return;
    if (m_map.MappedBytes(address, size) < size) {
        throw Fault(Printed("%s (%u bytes at 0x%08X) lies outside every live allocation", what, size, address));
    }
}

void AddressSpace::RequireAligned(Address address, uint32_t alignment, const char* what) {
    if (address % alignment != 0) throw Fault(Printed("%s (0x%08X) is not aligned to %u", what, address, alignment));
}

}  // namespace sim::gpu
