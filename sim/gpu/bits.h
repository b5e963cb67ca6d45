// Fields of dwords, and the step between GPU addresses and host pointers.
#pragma once

#include <cstdint>
#include <cstring>

namespace sim::gpu {

// The low dword of a GPU address, which is all that counts. It equals the host address.
using Address = uint32_t;

template <typename T = uint8_t>
T* HostPointer(Address address) {
    return reinterpret_cast<T*>(address);
}

inline Address AddressOf(const void* pointer) { return reinterpret_cast<Address>(pointer); }

template <typename T>
T LoadUnaligned(const void* source) {
    T value;
    std::memcpy(&value, source, sizeof(value));
    return value;
}

// Bits `high` to `low`, both included, moved down to bit 0.
constexpr uint32_t Bits(uint32_t dword, unsigned high, unsigned low) {
    return (dword >> low) & (UINT32_MAX >> (31 - (high - low)));
}

// The same bits, left where they are: an aligned offset that shares its dword with flags.
constexpr uint32_t BitsInPlace(uint32_t dword, unsigned high, unsigned low) { return Bits(dword, high, low) << low; }

constexpr bool Bit(uint32_t dword, unsigned position) { return Bits(dword, position, position) != 0; }

constexpr uint32_t AlignUp(uint32_t value, uint32_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace sim::gpu
