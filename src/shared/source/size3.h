#pragma once

#include <array>
#include <cstdint>

namespace QUARN {

// One value for each of x, y and z. A dimension that is not in use has size 1 and offset 0.
using Size3 = std::array<uint32_t, 3>;

inline constexpr Size3 kUnitSize{1, 1, 1};

}  // namespace QUARN
