/*
 * Lays out the local IDs that the threads of a work group read from their payloads. A cursor walks
 * the group's work items, and the writer gives each thread the next simdSize of them, with one
 * block of 16-bit values per channel. The walk order lives in the tile size alone: StartWalk picks
 * it, and the cursor runs the same counters for each order. The cursor does not check that tiles
 * fit the group, so the tiled order needs a yes from AllowsTiledOrder first.
 */
#include "command/local_ids.h"

#include <algorithm>
#include <cstring>

#include "instrumentation/debug_settings.h"
#include "kernel/interface_descriptor.h"

namespace QUARN {
namespace {

// One 16-bit value for each lane, in whole registers.
constexpr uint32_t ChannelBlockSize(uint32_t simdSize) { return simdSize == 32 ? 2 * kRegisterSize : kRegisterSize; }

// Steps through the work items of a group, tile by tile.
class CLocalIdCursor {
public:
    CLocalIdCursor(const Size3& localSize, uint32_t tileWidth, uint32_t tileHeight)
        : m_size(localSize), m_tileWidth(tileWidth), m_tileHeight(tileHeight) {}

    Size3 Id() const { return {m_tileX + m_x, m_tileY + m_y, m_z}; }

    // The conditions short-circuit, so a counter moves only when the one before it has wrapped to
    // zero. In the tiled order at SIMD8 a tile is 2 by 4: after eight items m_x and m_y are back
    // at 0 and m_tileX is 2.
    void Advance() {
        if (Wraps(m_x, 1, m_tileWidth) && Wraps(m_y, 1, m_tileHeight) && Wraps(m_tileX, m_tileWidth, m_size[0]) &&
            Wraps(m_tileY, m_tileHeight, m_size[1])) {
            ++m_z;
        }
    }

private:
    static bool Wraps(uint32_t& counter, uint32_t step, uint32_t end) {
        counter += step;
        if (counter < end) return false;
        counter = 0;
        return true;
    }

    const Size3 m_size;
    const uint32_t m_tileWidth;
    const uint32_t m_tileHeight;
    uint32_t m_x = 0;
    uint32_t m_y = 0;
    uint32_t m_z = 0;
    uint32_t m_tileX = 0;
    uint32_t m_tileY = 0;
};

CLocalIdCursor StartWalk(const Size3& localSize, uint32_t simdSize, WalkOrder order) {
    switch (order) {
    case WalkOrder::Tiled: return {localSize, simdSize / kTileRows, kTileRows};
    case WalkOrder::YMajor: return {localSize, 1, localSize[1]};
    // The whole group is one tile here, so m_tileX and m_tileY wrap as soon as they are stepped.
    default: return {localSize, localSize[0], localSize[1]};
    }
}

}  // namespace

uint32_t ComputeThreadPayloadSize(const KernelExecutionEnvironment& environment) {
    // At SIMD32 a header and three IDs take 1 + 3 * 2 = 7 registers.
    const uint32_t registers = environment.hasPayloadHeader + environment.hasExtraRegister;
    const uint32_t channels =
        environment.hasLocalIdX + environment.hasLocalIdY + environment.hasLocalIdZ + environment.hasFlattenedLocalId;
    return registers * kRegisterSize + channels * ChannelBlockSize(environment.simdSize);
}

bool AllowsTiledOrder(const CNDRange& range, const CNDRangeRegion& region) {
    return DebugSettingsInstance.TiledLocalIdOrder != 0 && range.workDim <= 2 &&
           region.localSize[0] % (range.simdSize / kTileRows) == 0 && region.localSize[1] % kTileRows == 0;
}

void WriteThreadLocalIds(std::byte* payloads, uint32_t payloadSize, uint32_t stride, const CNDRangeRegion& region,
                         uint32_t simdSize, WalkOrder order) {
    const Size3& size = region.localSize;
    CLocalIdCursor cursor = StartWalk(size, simdSize, order);
    const uint32_t blockSize = ChannelBlockSize(simdSize);
    // A kernel that asks for fewer than three channels has no room for the others.
    const uint32_t channels = std::min<uint32_t>(size.size(), payloadSize / blockSize);

    for (uint32_t itemsLeft = GroupSize(size); itemsLeft != 0; payloads += stride) {
        // A group of 20 at SIMD16 fills one thread and four lanes of a second, whose other twelve
        // lanes keep what the buffer held.
        const uint32_t lanes = std::min(itemsLeft, simdSize);
        for (uint32_t lane = 0; lane < lanes; ++lane, cursor.Advance()) {
            const Size3 id = cursor.Id();
            for (uint32_t channel = 0; channel < channels; ++channel) {
                const auto value = static_cast<uint16_t>(id[channel]);
                std::memcpy(payloads + channel * blockSize + lane * sizeof(value), &value, sizeof(value));
            }
        }
        itemsLeft -= lanes;
    }
}

}  // namespace QUARN
