// The per-thread payload: the local IDs of the work items in each hardware thread of a group.
#pragma once

#include <cstddef>

#include "command/nd_range.h"
#include "kernel/kernel_records.h"

namespace QUARN {

// The rows of the tile that a thread takes in the tiled order.
inline constexpr uint32_t kTileRows = 4;

enum class WalkOrder {
    Linear,  // x runs fastest, then y, then z
    YMajor,  // y runs fastest, then x, then z
    Tiled,   // each thread takes a tile of four rows, which suits tiled images
};

uint32_t ComputeThreadPayloadSize(const KernelExecutionEnvironment& environment);

bool AllowsTiledOrder(const CNDRange& range, const CNDRangeRegion& region);

// Writes the payloads of all threads of one of the region's groups, `stride` bytes apart.
void WriteThreadLocalIds(std::byte* payloads, uint32_t payloadSize, uint32_t stride, const CNDRangeRegion& region,
                         uint32_t simdSize, WalkOrder order);

}  // namespace QUARN
