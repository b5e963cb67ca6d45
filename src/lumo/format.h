// LUMO's format numbers and what can be asked about them. The numbers are shared with the other
// drivers of the package, so a description may carry one that has no name here.
#pragma once

#include <cstdint>

namespace QUARN {

enum class LumoFormat : uint32_t {
    None = 0,
    A8Unorm = 5,
    B8G8R8A8Unorm = 23,
    B8G8R8A8Srgb = 24,
    B8G8R8X8Unorm = 25,
    B8G8R8X8Srgb = 26,
    Compressed8x4 = 63,
    R8Sint = 103,
    R8Snorm = 104,
    R8Uint = 106,
    R8Unorm = 107,
    R8G8Sint = 111,
    R8G8Snorm = 112,
    R8G8Uint = 115,
    R8G8Unorm = 116,
    R8G8B8Unorm = 121,
    R8G8B8A8Sint = 125,
    R8G8B8A8Snorm = 126,
    R8G8B8A8Uint = 128,
    R8G8B8A8Unorm = 129,
    R8G8B8A8Srgb = 132,
    R16Float = 150,
    R16Sint = 152,
    R16Snorm = 153,
    R16Uint = 155,
    R16Unorm = 156,
    R16G16Float = 158,
    R16G16Sint = 159,
    R16G16Snorm = 160,
    R16G16Uint = 162,
    R16G16Unorm = 163,
    R16G16B16A16Float = 172,
    R16G16B16A16Sint = 173,
    R16G16B16A16Snorm = 174,
    R16G16B16A16Uint = 176,
    R16G16B16A16Unorm = 177,
    R32Float = 183,
    R32Sint = 188,
    R32Uint = 191,
    R32G32Float = 194,
    R32G32Sint = 197,
    R32G32Uint = 200,
    R32G32B32A32Float = 212,
    R32G32B32A32Sint = 215,
    R32G32B32A32Uint = 218,

    Yuy2 = 236,
    Yvyu = 238,
    Vyuy = 240,
    Uyvy = 242,

    // Elements that have a size and no other property. Every buffer is made of `Generic8`.
    Generic8 = 330,
    Generic16 = 331,
    Generic32 = 333,
    Generic64 = 335,

    Nv12 = 354,
    Nv21 = 355,
    Yv12 = 367,

    // Formats that group pixels, so that a row must hold a whole number of groups.
    GroupsOf32 = 361,
    GroupsOf4 = 362,
    GroupsOf2 = 364,
};

// The pixels that one element covers: 1 x 1 x 1 unless the format is block-compressed.
struct LumoBlockDims {
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 1;
};

LumoBlockDims LumoFormatGetBlockDims(LumoFormat format);
bool LumoFormatIsBlockCompressed(LumoFormat format);
bool LumoFormatIsPlanar(LumoFormat format);
bool LumoFormatIsPackedYuv(LumoFormat format);

}  // namespace QUARN
