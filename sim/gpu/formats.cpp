/*
 * Converts one surface element to a four-channel texel and back, driven by a constant table with a
 * row per format code. FindFormat picks the row, and conversion then goes through its load and
 * store pointers. Channel types convert single components, Plain arranges them in memory order,
 * and the Row templates bind both to a code and a size. Channels travel as raw 32-bit values, so
 * integer and float formats share one texel type.
 */
#include "sim/gpu/formats.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>

#include "sim/gpu/bits.h"

namespace sim::gpu {
namespace {

constexpr uint32_t FloatBits(float value) { return std::bit_cast<uint32_t>(value); }

constexpr uint32_t kFloatOne = FloatBits(1.0f);

// Channel types. Each converts between what is stored and one channel of a texel.

template <typename T>
struct Integer {
    using Stored = T;
    using Wide = std::conditional_t<std::is_signed_v<T>, int32_t, uint32_t>;
    static constexpr bool kInteger = true;

    // The conversion to uint32_t sign-extends a signed T: an int8_t of -1 becomes 0xFFFFFFFF.
    static uint32_t Decode(T stored) { return stored; }
    // Saturates instead of truncating. Wide gives the channel its sign back before the comparison,
    // so 0xFFFFFFFF stores -1 as int8_t but 255 as uint8_t, and 300 stores 127 or 255.
    static T Encode(uint32_t channel) {
        return std::clamp<Wide>(channel, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    }
};

template <typename T>
struct Normalized {
    using Stored = T;
    static constexpr bool kInteger = false;
    static constexpr float kScale = std::numeric_limits<T>::max();

    // A signed type reaches one step further below zero than above it: -128 / 127 is about -1.008,
    // which is raised to -1. Unsigned values pass unchanged.
    static uint32_t Decode(T stored) { return FloatBits(std::max(stored / kScale, -1.0f)); }
    static T Encode(uint32_t channel) {
        const float value = std::bit_cast<float>(channel);
        // A NaN would pass through the clamp, and lrint has no defined result for it.
        if (std::isnan(value)) return 0;
        // Clamping after the scaling brings infinities to the limits as well. lrint follows the
        // current rounding mode: to nearest even, 0.5 in a uint8_t gives 127.5 and stores 128.
        return std::lrint(std::clamp<float>(value * kScale, std::numeric_limits<T>::min(), kScale));
    }
};

// Moves bits without a floating-point operation, so NaN payloads, subnormals and the sign of zero
// survive both ways.
struct Float {
    using Stored = uint32_t;
    static constexpr bool kInteger = false;

    static uint32_t Decode(uint32_t stored) { return stored; }
    static uint32_t Encode(uint32_t channel) { return channel; }
};

struct Half {
    using Stored = _Float16;
    static constexpr bool kInteger = false;

    static uint32_t Decode(_Float16 stored) { return FloatBits(stored); }
    // Decoding is exact, but this rounds: to nearest, 65520 and anything above it becomes
    // infinity.
    static _Float16 Encode(uint32_t channel) { return static_cast<_Float16>(std::bit_cast<float>(channel)); }
};

using Unorm8 = Normalized<uint8_t>;
using Unorm16 = Normalized<uint16_t>;
using Snorm8 = Normalized<int8_t>;
using Snorm16 = Normalized<int16_t>;

// Unscoped, so that a channel indexes a texel directly and A + 1 is the number of channels.
enum Channel : unsigned { R, G, B, A };

// Components of one type, stored in the given order. Absent colours read as 0 and an absent alpha as 1.
template <typename Type, Channel... Order>
struct Plain {
    using Stored = typename Type::Stored;

    static void Load(const uint8_t* element, uint32_t* texel) {
        Texel result = {0, 0, 0, Type::kInteger ? 1 : kFloatOne};
        for (const Channel channel : {Order...}) {
            // Order lists memory positions, not texel positions: with B, G, R, A the first
            // component lands in result[2].
            result[channel] = Type::Decode(LoadUnaligned<Stored>(element));
            element += sizeof(Stored);
        }
        std::ranges::copy(result, texel);
    }

    static void Store(uint8_t* element, const uint32_t* texel) {
        // Only the listed channels are encoded, so an R, G format ignores blue and alpha and
        // writes no byte beyond its own. The memcpy allows an element at any alignment.
        const Stored components[] = {Type::Encode(texel[Order])...};
        std::memcpy(element, components, sizeof(components));
    }
};

template <typename Type, Channel... Order>
constexpr Format Row(uint32_t code) {
    using Layout = Plain<Type, Order...>;
    return {code, sizeof...(Order) * sizeof(typename Type::Stored), Type::kInteger, Layout::Load, Layout::Store};
}

template <typename Type>
constexpr Format IntensityRow(uint32_t code) {
    const auto load = [](const uint8_t* element, uint32_t* texel) {
        // The one component fills alpha too, where Plain would have left it at 1.
        std::fill_n(texel, A + 1, Type::Decode(LoadUnaligned<typename Type::Stored>(element)));
    };
    return {code, sizeof(typename Type::Stored), false, load, nullptr};
}

template <Channel... Order>
constexpr Format SrgbRow(uint32_t code) {
    const auto load = [](const uint8_t* element, uint32_t* texel) {
        Plain<Unorm8, Order...>::Load(element, texel);
        // Alpha is stored linearly and keeps the value that Plain gave it.
        for (const Channel colour : {R, G, B}) {
            const double encoded = std::bit_cast<float>(texel[colour]);
            // The curve is linear near black: byte 10 is 0.0392 and is divided by 12.92, while
            // byte 11 is 0.0431 and takes the power branch.
            texel[colour] = FloatBits(encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4));
        }
    };
    return {code, sizeof...(Order), false, load, nullptr};
}

void LoadDepth24(const uint8_t* element, uint32_t* texel) {
    constexpr float kScale = (1 << 24) - 1;
    // Only the low 24 bits count, so the stencil in the top byte is dropped. The scale of 16777215
    // fits a float exactly, which makes 0xFFFFFF read as 1.0.
    std::ranges::copy(Texel{FloatBits(Bits(LoadUnaligned<uint32_t>(element), 23, 0) / kScale), 0, 0, kFloatOne}, texel);
}

// Packed 4:2:2 video. Two pixels share an aligned dword: each has its luma byte and one of the pair's chroma bytes.
// V is red, luma green and U blue.
template <unsigned LumaByte, Channel FirstChroma, Channel SecondChroma>
constexpr Format VideoRow(uint32_t code) {
    constexpr unsigned kPixelBytes = 2;
    constexpr unsigned kChromaByte = 1 - LumaByte;
    const auto load = [](const uint8_t* element, uint32_t* texel) {
        // Steps back to the first pixel of the pair. In Y U Y V, an element at 0x1002 has its luma
        // there, but U at 0x1001 and V at 0x1003. This relies on pairs starting at multiples of 4.
        const uint8_t* pair = element - (AddressOf(element) & kPixelBytes);
        texel[G] = Unorm8::Decode(element[LumaByte]);
        texel[FirstChroma] = Unorm8::Decode(pair[kChromaByte]);
        texel[SecondChroma] = Unorm8::Decode(pair[kPixelBytes + kChromaByte]);
        texel[A] = kFloatOne;
    };
    const auto store = [](uint8_t* element, const uint32_t* texel) {
        element[LumaByte] = Unorm8::Encode(texel[G]);
        // Each pixel writes only the chroma byte it holds, the first pixel one colour and the
        // second the other, so neighbours can be stored in either order. Alpha is not kept.
        element[kChromaByte] = Unorm8::Encode(texel[AddressOf(element) & kPixelBytes ? SecondChroma : FirstChroma]);
    };
    return {code, kPixelBytes, false, load, store};
}

constexpr Format kFormats[] = {
    Row<Float, R, G, B, A>(0x000),
    Row<Integer<int32_t>, R, G, B, A>(0x001),
    Row<Integer<uint32_t>, R, G, B, A>(0x002),
    Row<Unorm16, R, G, B, A>(0x080),
    Row<Snorm16, R, G, B, A>(0x081),
    Row<Integer<int16_t>, R, G, B, A>(0x082),
    Row<Integer<uint16_t>, R, G, B, A>(0x083),
    Row<Half, R, G, B, A>(0x084),
    Row<Float, R, G>(0x085),
    Row<Integer<int32_t>, R, G>(0x086),
    Row<Integer<uint32_t>, R, G>(0x087),
    {0x088, 8, false, Plain<Float, R>::Load, nullptr},  // float depth, then stencil
    Row<Unorm8, B, G, R, A>(0x0C0),
    SrgbRow<B, G, R, A>(0x0C1),
    Row<Unorm8, R, G, B, A>(0x0C7),
    SrgbRow<R, G, B, A>(0x0C8),
    Row<Snorm8, R, G, B, A>(0x0C9),
    Row<Integer<int8_t>, R, G, B, A>(0x0CA),
    Row<Integer<uint8_t>, R, G, B, A>(0x0CB),
    Row<Unorm16, R, G>(0x0CC),
    Row<Snorm16, R, G>(0x0CD),
    Row<Integer<int16_t>, R, G>(0x0CE),
    Row<Integer<uint16_t>, R, G>(0x0CF),
    Row<Half, R, G>(0x0D0),
    Row<Integer<int32_t>, R>(0x0D6),
    Row<Integer<uint32_t>, R>(0x0D7),
    Row<Float, R>(0x0D8),
    {0x0D9, 4, false, LoadDepth24, nullptr},  // 24-bit depth, then stencil
    IntensityRow<Float>(0x0E3),
    Row<Float, A>(0x0E5),
    Row<Unorm8, R, G>(0x106),
    Row<Snorm8, R, G>(0x107),
    Row<Integer<int8_t>, R, G>(0x108),
    Row<Integer<uint8_t>, R, G>(0x109),
    Row<Unorm16, R>(0x10A),
    Row<Snorm16, R>(0x10B),
    Row<Integer<int16_t>, R>(0x10C),
    Row<Integer<uint16_t>, R>(0x10D),
    Row<Half, R>(0x10E),
    IntensityRow<Unorm16>(0x111),
    Row<Unorm16, A>(0x113),
    IntensityRow<Half>(0x115),
    Row<Half, A>(0x117),
    Row<Unorm8, R>(0x140),
    Row<Snorm8, R>(0x141),
    Row<Integer<int8_t>, R>(0x142),
    Row<Integer<uint8_t>, R>(0x143),
    Row<Unorm8, A>(0x144),
    IntensityRow<Unorm8>(0x145),
    VideoRow<0, B, R>(0x182),  // Y U Y V
    VideoRow<1, R, B>(0x183),  // V Y U Y
    VideoRow<0, R, B>(0x18F),  // Y V Y U
    VideoRow<1, B, R>(0x190),  // U Y V Y
};
// FindFormat's binary search needs ascending codes, so a row added out of place stops the build.
static_assert(std::ranges::is_sorted(kFormats, {}, &Format::code));

}  // namespace

const Format* FindFormat(uint32_t code) {
    // Yields the first row whose code is not smaller, which may be a different one: 0x0D1 lands on
    // 0x0D6, and a code above 0x190 on the end. Both give null.
    const Format* format = std::ranges::lower_bound(kFormats, code, {}, &Format::code);
    return format != std::end(kFormats) && format->code == code ? format : nullptr;
}

}  // namespace sim::gpu
