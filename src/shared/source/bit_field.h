#pragma once

#include <cstdint>

namespace QUARN {

// Bits High to Low, both included, of a dword in a hardware or wire format.
template <unsigned High, unsigned Low = High>
struct BitField {
    static_assert(Low <= High && High < 32);
    static constexpr uint32_t kMax = UINT32_MAX >> (31 - (High - Low));
    static constexpr uint32_t kMask = kMax << Low;

    // Takes integers, flags and enumerators alike; bits that do not fit are dropped.
    template <typename T>
    static constexpr uint32_t Encode(T value) {
        return (static_cast<uint32_t>(value) & kMax) << Low;
    }

    static constexpr uint32_t Get(uint32_t dword) { return (dword >> Low) & kMax; }

    template <typename T>
    static constexpr void Set(uint32_t& dword, T value) {
        dword = (dword & ~kMask) | Encode(value);
    }
};

}  // namespace QUARN
