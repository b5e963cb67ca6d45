/*
 * Checks the overlap test for rectangular copies against a brute-force set of touched bytes, the
 * end address of a rectangle at the limits of its integer types, and the image formats listed for
 * one device family. The rectangle test walks a grid small enough to try each pairing of origins
 * and region, and lets the byte set act as the reference answer.
 */
#include <gtest/gtest.h>

#include <array>
#include <bitset>

#include "memory/geometry.h"
#include "memory/image_formats.h"
#include "shared/source/device.h"

namespace QUARN {
namespace {

using Triple = std::array<size_t, 3>;

constexpr size_t kRowPitch = 4, kSlicePitch = 12;

// The set must hold the highest byte the test can touch: origin {3, 2, 1} with region {4, 3, 2}
// reaches (1 + 1) * 12 + (2 + 2) * 4 + 3 + 3 = 46, well under 128.
std::bitset<128> BytesOf(const Triple& origin, const Triple& region) {
    std::bitset<128> bytes;
    for (size_t z = 0; z < region[2]; ++z) {
        for (size_t y = 0; y < region[1]; ++y) {
            for (size_t x = 0; x < region[0]; ++x) {
                bytes.set((origin[2] + z) * kSlicePitch + (origin[1] + y) * kRowPitch + origin[0] + x);
            }
        }
    }
    return bytes;
}

// The test may refuse a copy whose rows wrap although it has no byte in common, but must let no overlap through.
TEST(CopyRects, EveryOverlapIsFoundAndRectanglesThatDoNotWrapAreJudgedExactly) {
    const auto triple = [](size_t index, size_t first) {
        // Decodes 0 to 23 into a place on a 4 x 3 x 2 grid: 17 gives {1, 1, 1}. Regions pass 1 as
        // `first`, so no side is zero.
        return Triple{index % 4 + first, index / 4 % 3 + first, index / 12 + first};
    };
    for (size_t index = 0; index < 24 * 24 * 24; ++index) {
        const Triple a = triple(index % 24, 0), b = triple(index / 24 % 24, 0), region = triple(index / 24 / 24, 1);
        const bool found = CopyRectsOverlap(a.data(), b.data(), region.data(), kRowPitch, kSlicePitch);
        // A row that runs past its pitch continues in the next one: x = 3 with width 2 also
        // touches byte 4, where row 1 begins.
        const bool wraps = std::max(a[0], b[0]) + region[0] > 4 || std::max(a[1], b[1]) + region[1] > 3;
        const bool overlaps = (BytesOf(a, region) & BytesOf(b, region)).any();
        if (overlaps || !wraps) {
            ASSERT_EQ(found, overlaps) << testing::PrintToString(std::tuple(a, b, region));
        }
    }
}

TEST(CopyRects, TheEndOfARectangleDoesNotWrap) {
    const size_t one[] = {1, 1, 1}, far[] = {0, 0x10000, 0}, last[] = {SIZE_MAX, SIZE_MAX, SIZE_MAX};
    // 0x10000 rows of 0x10000 bytes plus one byte need more than 32 bits. The second case would
    // pass 64 bits and has to stay at the maximum, not come round to a small end.
    EXPECT_EQ(RectEnd(far, one, 0x10000, 0), 0x100000001u);
    EXPECT_EQ(RectEnd(last, last, SIZE_MAX, SIZE_MAX), UINT64_MAX);
}

TEST(ImageFormats, Kov7HasNoSignedNormalizedOnes) {
    const COCLImageFormatTable table(DeviceProperties{.kind = DeviceKind::Kov7});
    std::array<cl_image_format, 38> formats;
    cl_uint count = 0;
    table.GetSupportedImageFormats(CL_MEM_READ_ONLY, CL_MEM_OBJECT_IMAGE2D, 0, nullptr, &count);
    EXPECT_EQ(count, 47u);
    // Room for 38 entries is exactly the expected count, so the rows indexed below have been
    // filled.
    table.GetSupportedImageFormats(CL_MEM_WRITE_ONLY, CL_MEM_OBJECT_IMAGE2D, formats.size(), formats.data(), &count);
    EXPECT_EQ(count, 38u);
    for (const auto& [row, order] :
         {std::pair{20, CL_R}, {21, CL_A}, {22, CL_RG}, {32, CL_DEPTH}, {34, CL_LUMINANCE}}) {
        EXPECT_EQ(formats[row].image_channel_order, static_cast<cl_channel_order>(order));
    }
}

}  // namespace
}  // namespace QUARN
