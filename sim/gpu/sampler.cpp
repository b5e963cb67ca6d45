/*
 * Turns a sampler state and a coordinate into one texel. Sample decodes the state, settles the
 * level of detail and blends up to two levels; SampleLevel reads one level, for which FindTaps
 * reduces each axis to two texel indices and a weight. The order matters: a surface without levels
 * is turned away before its format is asked for, and integer surfaces lose filtering before a
 * texel could be summed as floats.
 */
#include "sim/gpu/sampler.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace sim::gpu {
namespace {

enum class Addressing : uint32_t { Repeat = 0, MirroredRepeat = 1, ClampToEdge = 2, ClampToBorder = 4 };
enum class MipFilter : uint32_t { None = 0, Nearest = 1, Linear = 3 };

constexpr float kLodSteps = 256;

using Colour = std::array<float, 4>;

struct SamplerState {
    explicit SamplerState(const uint32_t* state)
        : linear(Bits(state[0], 19, 17) != 0),
          mipFilter{Bits(state[0], 21, 20)},
          minLod(Bits(state[1], 31, 20) / kLodSteps),
          maxLod(Bits(state[1], 19, 8) / kLodSteps),
          addressing{Addressing{Bits(state[3], 8, 6)}, Addressing{Bits(state[3], 5, 3)},
                     Addressing{Bits(state[3], 2, 0)}},
          normalized(!Bit(state[3], 10)) {}

    bool linear;
    MipFilter mipFilter;
    // Levels of detail have eight fraction bits: a field of 0x180 is 384 / 256 = 1.5.
    float minLod;
    float maxLod;
    std::array<Addressing, 3> addressing;
    bool normalized;
};

// Unlike std::clamp this turns a NaN into `low`, so the result can be converted to an integer.
float Limit(float value, float low, float high) { return value > low ? std::min(value, high) : low; }

// The cast rounds towards zero, so negative values need the correction: -0.5 becomes 0, then -1.
// The value must fit an int32_t, which the callers ensure with Limit.
int32_t Floor(float value) {
    const auto truncated = static_cast<int32_t>(value);
    return truncated - (value < truncated);
}

// The two texels along one axis between which a coordinate lies; without filtering only the first counts.
struct Taps {
    std::array<int32_t, 2> index;
    float secondWeight;
};

Taps FindTaps(float coordinate, int32_t size, Addressing addressing, const SamplerState& sampler) {
    const bool repeats = addressing == Addressing::Repeat || addressing == Addressing::MirroredRepeat;
    if (repeats) {
        // Wrapping works in units of the whole surface. An unnormalized 5 on an axis of 4 is 1.25,
        // which repeats to 0.25 and mirrors to 0.75, that is to positions 1 and 3.
        const float s = sampler.normalized ? coordinate : coordinate / size;
        coordinate = addressing == Addressing::Repeat ? s - std::floor(s) : std::fabs(s - 2 * std::rint(s / 2));
    }
    if (repeats || sampler.normalized) coordinate *= size;
    // Texel centres lie at halves: 1.25 becomes 0.75, so texels 0 and 1 weigh 0.25 and 0.75.
    if (sampler.linear) coordinate -= 0.5f;
    // Stops one texel outside either edge, which keeps the cast in Floor in range and still lets a
    // border address miss the surface.
    coordinate = Limit(coordinate, -1, size);

    const int32_t first = Floor(coordinate);
    Taps taps = {{first, first + 1}, coordinate - first};
    for (int32_t& index : taps.index) {
        if (addressing == Addressing::Repeat) {
            index = (index + size) % size;
        } else if (addressing != Addressing::ClampToBorder) {
            // Mirroring needs no more than this, as the neighbour beyond an edge is the edge texel
            // itself.
            index = std::clamp(index, 0, size - 1);
        }
    }
    return taps;
}

void Accumulate(Colour& sum, const Texel& texel, float weight) {
    const auto colour = std::bit_cast<Colour>(texel);
    for (size_t channel = 0; channel < sum.size(); ++channel) sum[channel] += weight * colour[channel];
}

Texel SampleLevel(const Surface& surface, uint32_t level, const SamplerState& sampler, const float* coordinate) {
    const auto& size = surface.GetLevel(level).size;
    const uint32_t dimensions = surface.Dimensions();

    std::array<Taps, 3> taps{};
    Surface::Position position{};
    if (dimensions < position.size() && size.back() > 1) {
        // A layer is rounded, not filtered. It comes right after the surface's own axes but goes
        // in the last place of the position.
        position.back() = std::lrint(Limit(coordinate[dimensions], 0, size.back() - 1));
    }
    for (uint32_t axis = 0; axis < dimensions; ++axis) {
        taps[axis] = FindTaps(coordinate[axis], size[axis], sampler.addressing[axis], sampler);
        position[axis] = taps[axis].index[0];
    }
    if (!sampler.linear) return surface.Fetch(level, position);

    Colour sum{};
    for (uint32_t corner = 0; corner < 1u << dimensions; ++corner) {
        float weight = 1;
        for (uint32_t axis = 0; axis < dimensions; ++axis) {
            const bool second = Bit(corner, axis);
            position[axis] = taps[axis].index[second];
            weight *= second ? taps[axis].secondWeight : 1 - taps[axis].secondWeight;
        }
        // A zero weight must skip the texel, since zero times an infinity or a NaN would spoil the
        // sum.
        if (weight != 0) Accumulate(sum, surface.Fetch(level, position), weight);
    }
    return std::bit_cast<Texel>(sum);
}

}  // namespace

Texel Sample(const Surface& surface, const uint32_t* state, const float* coordinate) {
    if (surface.LevelCount() == 0) return {};

    SamplerState sampler(state);
    if (surface.IsInteger()) sampler.linear = false;
    if (surface.LevelCount() == 1 || sampler.mipFilter == MipFilter::None) {
        return SampleLevel(surface, 0, sampler, coordinate);
    }

    const float lod = Limit(Limit(coordinate[3], sampler.minLod, sampler.maxLod), 0, surface.LevelCount() - 1);
    const int32_t finer = Floor(lod);
    const float fraction = lod - finer;
    if (sampler.mipFilter == MipFilter::Nearest || surface.IsInteger() || fraction == 0) {
        // Exactly halfway stays with the finer level: 1.5 gives level 1, 1.75 gives level 2.
        return SampleLevel(surface, finer + (fraction > 0.5f), sampler, coordinate);
    }
    Colour sum{};
    // A fraction above zero means that lod lies below the last level, so finer + 1 exists.
    Accumulate(sum, SampleLevel(surface, finer, sampler, coordinate), 1 - fraction);
    Accumulate(sum, SampleLevel(surface, finer + 1, sampler, coordinate), fraction);
    return std::bit_cast<Texel>(sum);
}

}  // namespace sim::gpu
