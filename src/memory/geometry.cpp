/*
 * Tests image regions and buffer rectangles for overlap. CopyRectsOverlap first compares boxes
 * axis by axis through ImageRegionsOverlap, and only when a row or slice can run over its pitch
 * does it compare whole byte ranges. That second test can answer true for rectangles that merely
 * interleave.
 */
#include "memory/geometry.h"

#include "shared/source/checked_math.h"

namespace QUARN {
namespace {

// Whether a span of `length` at `start` runs past the end of its row or slice and comes round beyond `other`.
bool WrapsPast(uint64_t start, uint64_t length, uint64_t period, uint64_t other) {
    // With a period of 16, a start of 12 and a length of 8 end at 20, which is 4 into the next row
    // and so beyond an `other` of 2: 20 > 16 + 2.
    return start + length > period + other;
}

}  // namespace

bool ImageRegionsOverlap(const size_t* originA, const size_t* regionA, const size_t* originB, const size_t* regionB,
                         uint32_t mipCoordinate) {
    if (mipCoordinate != 0 && originA[mipCoordinate] != originB[mipCoordinate]) return false;
    for (int axis = 0; axis < 3; ++axis) {
        if (!RangesOverlap(originA[axis], originB[axis], regionA[axis], regionB[axis])) return false;
    }
    return true;
}

bool CopyRectsOverlap(const size_t* source, const size_t* destination, const size_t* region, size_t rowPitch,
                      size_t slicePitch) {
    if (ImageRegionsOverlap(source, destination, region, 0)) return true;

    const auto wraps = [&](int axis, size_t period) {
        return WrapsPast(source[axis], region[axis], period, destination[axis]) ||
               WrapsPast(destination[axis], region[axis], period, source[axis]);
    };
    if (!wraps(0, rowPitch) && !wraps(1, slicePitch / rowPitch)) return false;

    const auto start = [&](const size_t* origin) {
        return SaturatingSum(SaturatingProduct(origin[2], slicePitch), SaturatingProduct(origin[1], rowPitch),
                             origin[0]);
    };
    return start(destination) < RectEnd(source, region, rowPitch, slicePitch) &&
           start(source) < RectEnd(destination, region, rowPitch, slicePitch);
}

uint64_t RectEnd(const size_t* origin, const size_t* region, size_t rowPitch, size_t slicePitch) {
    // Extents have to be at least 1, since an origin and extent of 0 would wrap to UINT64_MAX.
    // Origin {4, 1, 0}, region {8, 2, 1} and pitches 16 and 64 give 0 + 2 * 16 + 4 + 8 = 44.
    const auto last = [&](int axis) { return uint64_t{origin[axis]} + region[axis] - 1; };
    return SaturatingSum(SaturatingProduct(last(2), slicePitch), SaturatingProduct(last(1), rowPitch), origin[0],
                         region[0]);
}

}  // namespace QUARN
