// The two halves of a GPU address or a 64-bit value, as commands carry them.
#pragma once

#include <cstdint>

namespace QUARN {

inline uint32_t GetAddressLow(const volatile void* address) { return reinterpret_cast<uintptr_t>(address); }
constexpr uint32_t GetAddressHigh(const volatile void*) { return 0; }
inline uint64_t SignExtendedAddress(const volatile void* address) {
    return static_cast<uint64_t>(int64_t{reinterpret_cast<intptr_t>(address)});
}
constexpr uint32_t GetQwordLow(uint64_t value) { return static_cast<uint32_t>(value); }
constexpr uint32_t GetQwordHigh(uint64_t value) { return static_cast<uint32_t>(value >> 32); }

}  // namespace QUARN
