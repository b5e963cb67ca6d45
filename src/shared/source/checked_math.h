// Arithmetic on sizes that come from outside. Nothing here wraps.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

namespace QUARN {

inline constexpr uint32_t kKilobyte = 1024;
inline constexpr uint64_t kMegabyte = 1024 * kKilobyte;
inline constexpr uint32_t kPageSize = 4 * kKilobyte;

// Whether [offset, offset + size) lies within [0, limit).
constexpr bool RangeFits(uint64_t offset, uint64_t size, uint64_t limit) {
    return offset <= limit && size <= limit - offset;
}

constexpr bool FitsIn32Bits(uint64_t value) { return value <= UINT32_MAX; }

// A sum or product that stops at UINT64_MAX, which then fails every comparison with a real limit.
template <typename... Terms>
constexpr uint64_t SaturatingSum(Terms... terms) {
    uint64_t sum = 0;
    return (__builtin_add_overflow(sum, uint64_t{terms}, &sum) || ...) ? UINT64_MAX : sum;
}

template <typename... Factors>
constexpr uint64_t SaturatingProduct(Factors... factors) {
    if (((factors == 0) || ...)) return 0;
    uint64_t product = 1;
    return (__builtin_mul_overflow(product, uint64_t{factors}, &product) || ...) ? UINT64_MAX : product;
}

template <std::unsigned_integral T>
constexpr T DivideRoundUp(T value, std::type_identity_t<T> divisor) {
    return value / divisor + (value % divisor != 0);
}

// The result has the type of `value`: widen a size that may be near its limit first, as in AlignUp<uint64_t>(...).
template <std::unsigned_integral T>
constexpr T AlignUp(T value, std::type_identity_t<T> alignment) {
    return DivideRoundUp(value, alignment) * alignment;
}

template <std::unsigned_integral T>
constexpr T AlignDown(T value, std::type_identity_t<T> alignment) {
    return value - value % alignment;
}

inline uintptr_t AddressOf(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

inline bool IsAligned(const void* pointer, uint32_t alignment) { return AddressOf(pointer) % alignment == 0; }

}  // namespace QUARN
