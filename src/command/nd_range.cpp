/*
 * Cuts an ND-range into regions whose groups all have one size, and works out where each region's
 * groups lie. A split, if there is one, comes first and fills range.regions;
 * ComputeRegionGroupCounts then adds a single region if none exists, counts groups and threads,
 * and places the regions. ComputeLastThreadMasks comes last, because it walks the regions and
 * would do nothing without them. The order of the regions matters, since placement starts from the
 * first.
 */
#include "command/nd_range.h"

#include <algorithm>
#include <limits>

#include "shared/source/checked_math.h"
#include "shared/source/device.h"

namespace QUARN {
namespace {

constexpr uint32_t kRemainderRegionIds = 8;

// Moves each region to its place in the range. Global IDs are made of the group ID times the range's local size, the
// local ID and the region's offset.
void PlaceRegions(CNDRange& range) {
    const Size3 firstEnd = range.regions.front().groupEnd;
    for (CNDRangeRegion& region : range.regions) {
        region.globalOffset = range.globalOffset;
        switch (region.id) {
        case RegionId::Head: range.groupCount[0] = region.groupEnd[0]; break;
        case RegionId::Middle:
            region.globalOffset[0] += range.regions.front().size[0];
            range.groupCount[0] += region.groupEnd[0];
            range.threadsPerGroup = region.threadsPerGroup;
            break;
        case RegionId::Tail:
            // The offset and the head together are one group wide, so the group ID alone gives the place.
            region.globalOffset[0] = 0;
            // With offset 5, 100 items and groups of 16, the head has 11 items, the middle 80 and
            // the tail 9. Head and middle make six groups, so the tail is group 6 and starts at 6
            // * 16 = 96, which is 5 + 11 + 80.
            region.groupStart[0] = range.groupCount[0];
            region.groupEnd[0] += range.groupCount[0]++;
            break;
        default:
            for (uint32_t dim = 0; dim < range.workDim; ++dim) {
                if ((static_cast<uint32_t>(region.id) >> dim & 1) == 0) continue;
                // A set bit means that the region holds the remainder of this dimension, so its
                // groups follow the full ones.
                region.groupStart[dim] = firstEnd[dim];
                region.groupEnd[dim] += firstEnd[dim];
            }
        }
    }
}

// No remainder means that the last thread or edge is full, not that its lanes are off.
uint32_t AllIfEmpty(uint32_t mask) { return mask == 0 ? kAllChannels : mask; }

// For a GPU of no known family, whose walker is taken to cut the groups at the range's right and bottom edges. The
// channels of a thread run along the rows of a group.
void ComputeEdgeMasks(CNDRangeRegion& region, const CNDRange& range) {
    const uint32_t width = region.localSize[0];
    const uint32_t lastColumns = range.globalSize[0] % width;
    const uint32_t lastRows = range.globalSize[1] % region.localSize[1];
    uint32_t right = 0;
    uint32_t bottom = 0;
    // At SIMD16, groups of 8x2 in a range of 20x5 leave 4 columns and 1 row, so the right mask is
    // 0x0F0F and the bottom mask 0xFF.
    for (uint32_t channel = 0; channel < std::numeric_limits<uint32_t>::digits; ++channel) {
        if (channel < range.simdSize && channel % width < lastColumns) right |= 1u << channel;
        if (channel / width < lastRows) bottom |= 1u << channel;
    }
    region.rightMask = AllIfEmpty(right);
    region.bottomMask = AllIfEmpty(bottom);
}

void ComputeRecordExecutionMasks(CNDRangeRegion& region, const CNDRange& range, DeviceKind kind) {
    if (kind == DeviceKind::Unknown) return ComputeEdgeMasks(region, range);
    // The remainder is taken before the shift: a group of 20 at SIMD16 leaves 4 lanes and the mask
    // 0xF.
    region.rightMask = AllIfEmpty((1u << GroupSize(region.localSize) % range.simdSize) - 1);
}

}  // namespace

// Bit n of a region's ID selects the remainder in dimension n. A range of 100x30 in groups of
// 16x16 gives 96x16, 4x16, 96x14 and 4x14. Region 0 is added unchecked, so localSize must not
// exceed the range in any dimension.
void SplitNonUniformNDRange(CNDRange& range, const Size3& localSize) {
    range.localSize = localSize;
    for (uint32_t id = 0; id < kRemainderRegionIds; ++id) {
        CNDRangeRegion region{.id = static_cast<RegionId>(id)};
        bool exists = true;
        for (uint32_t dim = 0; dim < localSize.size(); ++dim) {
            const uint32_t remainder = range.globalSize[dim] % localSize[dim];
            const bool holdsRemainder = (id >> dim & 1) != 0;
            if (holdsRemainder && remainder == 0) exists = false;
            region.size[dim] = holdsRemainder ? remainder : range.globalSize[dim] - remainder;
            region.localSize[dim] = holdsRemainder ? remainder : localSize[dim];
        }
        if (exists) range.regions.push_back(region);
    }
}

// Needs an offset above zero and below the group width, and a range wide enough for a full group
// between head and tail; the unsigned subtractions would wrap otherwise.
void SplitNDRangeAtUnalignedOffset(CNDRange& range, const Size3& localSize) {
    range.localSize = localSize;
    const uint32_t head = localSize[0] - range.globalOffset[0];
    const uint32_t tail = (range.globalSize[0] - head) % localSize[0];
    const auto add = [&](RegionId id, uint32_t width) {
        range.regions.push_back({.id = id,
                                 .size = {width, range.globalSize[1], 1},
                                 .localSize = {std::min(width, localSize[0]), localSize[1], 1}});
    };
    add(RegionId::Head, head);
    add(RegionId::Middle, range.globalSize[0] - head - tail);
    if (tail != 0) add(RegionId::Tail, tail);
}

cl_int ComputeRegionGroupCounts(CNDRange& range) {
    if (range.regions.empty()) range.regions.push_back({.size = range.globalSize, .localSize = range.localSize});

    for (CNDRangeRegion& region : range.regions) {
        region.threadsPerGroup = DivideRoundUp(GroupSize(region.localSize), range.simdSize);
        for (uint32_t dim = 0; dim < range.workDim; ++dim) {
            // Only a size of UINT32_MAX with a local size of 1 gets here.
            if (region.size[dim] / range.localSize[dim] == UINT32_MAX) return CL_INVALID_GLOBAL_WORK_SIZE;
            // Dividing by the range's local size, not the region's, makes a narrower remainder
            // count as one group.
            region.groupEnd[dim] = DivideRoundUp(region.size[dim], range.localSize[dim]);
        }
    }
    range.threadsPerGroup = range.regions.front().threadsPerGroup;
    for (uint32_t dim = 0; dim < range.workDim; ++dim) {
        range.groupCount[dim] = DivideRoundUp(range.globalSize[dim], range.localSize[dim]);
    }
    PlaceRegions(range);
    return CL_SUCCESS;
}

void ComputeLastThreadMasks(CNDRange& range, DeviceKind kind) {
    for (CNDRangeRegion& region : range.regions) ComputeRecordExecutionMasks(region, range, kind);
}

}  // namespace QUARN
