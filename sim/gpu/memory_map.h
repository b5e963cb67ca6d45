// The memory that commands and states may name. The GPU owns the map; its own lock guards it.
#pragma once

#include <map>
#include <mutex>
#include <span>

#include "sim/gpu/bits.h"
#include "sim/gpu/gpu.h"

namespace sim::gpu {

struct QwordStore {
    Address address;
    uint64_t value;
};

class MemoryMap {
public:
    RangeId Map(Address start, uint32_t size);
    void Unmap(RangeId range);

    // The bytes from `address` to the end of a range that holds at least `wanted` of them, else to the end of the
    // range that holds the most; 0 outside every range.
    uint32_t MappedBytes(Address address, uint32_t wanted) const;

    // Makes the atomic stores in order. Whoever sees the first cannot unmap the target of a later one before it is
    // made.
    void Publish(std::span<const QwordStore> stores) const;

private:
    uint32_t MappedBytesLocked(Address address, uint32_t wanted) const;

    mutable std::mutex m_lock;
    std::map<RangeId, uint32_t> m_sizes;  // an ID is the start above a serial number, so the map is in address order
    uint32_t m_serial = 0;
};

// What one batch can reach: mapped memory and its own state area.
class AddressSpace {
public:
    explicit AddressSpace(const MemoryMap& map, std::span<const std::byte> stateArea = {})
        : m_map(map), m_stateArea(stateArea) {}

    const MemoryMap& Map() const { return m_map; }

    // Faults, naming `what`, unless all `size` bytes can be reached.
    void Require(Address address, uint32_t size, const char* what) const;

    // As Require, and the address must be aligned for T.
    template <typename T>
    T* Resolve(Address address, const char* what, uint32_t count = 1) const {
        RequireAligned(address, alignof(T), what);
        Require(address, count * sizeof(T), what);
        return HostPointer<T>(address);
    }

    static void RequireAligned(Address address, uint32_t alignment, const char* what);

private:
    const MemoryMap& m_map;
    std::span<const std::byte> m_stateArea;
};

}  // namespace sim::gpu
