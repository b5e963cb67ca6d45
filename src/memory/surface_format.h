// The GPU's format numbers that the runtime names itself. The others stand in the tables of image_formats.cpp.
#pragma once

#include <cstdint>

namespace QUARN::surface_format {

inline constexpr uint32_t kR32G32B32A32Uint = 2;
inline constexpr uint32_t kR32G32Uint = 135;
inline constexpr uint32_t kR32FloatX8X24 = 136;
inline constexpr uint32_t kR32Uint = 215;
inline constexpr uint32_t kR32Float = 216;
inline constexpr uint32_t kR16Uint = 269;
inline constexpr uint32_t kR8Uint = 323;
inline constexpr uint32_t kRaw = 0x1FF;

}  // namespace QUARN::surface_format
