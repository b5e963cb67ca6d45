// How the video driver of the package names itself to DXVA.
#pragma once

#include <windows.h>

namespace QUARN {

inline constexpr GUID kZorvaVideoProcessor{
    0x7A5C51D0, 0x3E62, 0x4B17, {0x9C, 0x4D, 0x5A, 0x6F, 0x72, 0x76, 0x61, 0x01}};

}  // namespace QUARN
