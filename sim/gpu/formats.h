// The surface formats: how an element in memory becomes four channels, and back.
#pragma once

#include <array>
#include <cstdint>

namespace sim::gpu {

// R, G, B and A: integers for an integer format, else the bits of floats.
using Texel = std::array<uint32_t, 4>;

inline constexpr uint32_t kMaxElementBytes = sizeof(Texel);

struct Format {
    uint32_t code;
    uint32_t bytes;
    bool integer;
    void (*load)(const uint8_t* element, uint32_t* texel);
    void (*store)(uint8_t* element, const uint32_t* texel);  // null when the format can only be read
};

// Null for a code that the GPU does not know.
const Format* FindFormat(uint32_t code);

}  // namespace sim::gpu
