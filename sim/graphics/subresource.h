// How tests name a part of a graphics resource, and the form in which they see its contents.
#pragma once

#include <cstdint>
#include <vector>

namespace sim::graphics {

struct Subresource {
    uint32_t level = 0;
    uint32_t layer = 0;  // or cube face
    uint32_t plane = 0;  // in memory order
};

// Depth slices of rows of pixels of samples, with nothing in between.
using Contents = std::vector<uint8_t>;

}  // namespace sim::graphics
