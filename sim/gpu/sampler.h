// Addressing and filtering, by the formulas of OpenCL C.
#pragma once

#include "sim/gpu/surface.h"

namespace sim::gpu {

// `state` is the four dwords of a sampler state. The coordinate is x, y, z and the level of detail; the one after the
// surface's own axes is the layer. Integer surfaces are never filtered.
Texel Sample(const Surface& surface, const uint32_t* state, const float* coordinate);

}  // namespace sim::gpu
