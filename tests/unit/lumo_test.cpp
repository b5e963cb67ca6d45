/*
 * Checks the layout library: sizes, pitches and offsets of resources, which requests it refuses,
 * how it places system memory and which cache policy it picks. Open puts the description of an
 * adapter into the library's global context, and whatever is created or asked afterwards follows
 * that adapter until the next Open. A Shape turns into creation parameters, and the results are
 * read back through the accessors or straight from the bytes of the description. Besides fixed
 * tables of expected numbers, a run of random shapes checks that no two rows overlap.
 */
#include "lumo/lumo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "lumo/layout.h"

namespace quarn_test {
namespace {

using namespace QUARN;
using enum LumoFlag;
using enum LumoResourceType;
using enum RenderCoreFamily;

// Names one bit of an adapter table: {29, 8} is bit 8 of words[29].
struct Bit {
    uint32_t word;
    uint32_t bit;
};

// What a case says about its adapter. Features and workarounds not listed are off, and the product
// is 0.
struct Adapter {
    RenderCoreFamily family;
    std::vector<Bit> workarounds = {};
    std::vector<Bit> features = {};
    uint32_t product = 0;
};

// Sets the global context, so it has to come before the resource that a test creates for this
// adapter.
void Open(const Adapter& adapter) {
    CPlatformInfo platform{};
    platform.renderCoreFamily = adapter.family;
    platform.productFamily = ProductFamily{adapter.product};
    // Both tables start from zero, so no bit of an earlier case carries over into this one.
    CSkuFeatureTable features{};
    CWorkaroundTable workarounds{};
    for (const auto [word, bit] : adapter.features) features.words[word] |= 1u << bit;
    for (const auto [word, bit] : adapter.workarounds) workarounds.words[word] |= 1u << bit;
    LumoInitGlobalContext(platform, features, workarounds, 1);
}

// A linear 100 x 50 image of four-byte pixels, unless the case says otherwise.
struct Shape {
    LumoResourceType type = Texture2D;
    uint32_t format = 129;
    std::vector<LumoFlag> flags = {Image, Linear};
    uint64_t width = 100;
    uint32_t height = 50;
    uint32_t depth = 1;
    uint32_t arraySize = 1;
    uint32_t maxLod = 0;
    uint32_t samples = 1;

    // Asks for the layout at once. A test that wants to see a resource without one clears
    // computeLayout afterwards.
    LumoResCreateParams Params() const {
        LumoResCreateParams params{.type = type,
                                   .format = LumoFormat{format},
                                   .baseWidth = width,
                                   .baseHeight = height,
                                   .depth = depth,
                                   .maxLod = maxLod,
                                   .arraySize = arraySize,
                                   .sampleCount = samples,
                                   .computeLayout = true};
        for (const LumoFlag flag : flags) params.flags.Set(flag);
        return params;
    }
};

// The width of a buffer counts bytes: 4096 here gives a pitch of 4096 in the table below.
Shape BufferOf(uint64_t size, std::vector<LumoFlag> flags) {
    return {.type = Buffer, .format = 330, .flags = std::move(flags), .width = size, .height = 1};
}

// The fields as the kernel-mode driver finds them: by their offset in the description.
enum Field : uint32_t {
    // Byte offsets into LumoResourceInfo. A member added or moved ahead of one of these shifts it
    // and breaks the tests. The enum has a fixed underlying type, so the functions below may make
    // values that have no name here.
    kFormat = 12,
    kFlagWord2 = 28,
    kWidth = 40,
    kHeight = 48,
    kArraySize = 60,
    kSamples = 84,
    kSpacing = 88,
    kBaseAlignment = 92,
    kHAlign = 100,
    kVAlign = 104,
    kMipTail = 108,
    kArrayPitch = 112,
    kPitch = 120,
    kSize = 128,
    kSliceSize = 144,
    kTileMode = 280,
    kTileStatus = 284,
    kFirstRegion = 296,
    kRegionRows = 304,
    kAuxSize = 480,
};
// The entries are eight bytes apart and the same bytes serve several purposes. Offset 160 is
// Mip(0), VolumeMip(1) and PlaneX(1), so which name fits depends on the kind of resource and, for
// volumes, on the generation.
Field Mip(uint32_t lod) { return Field{160 + 8 * lod}; }
Field VolumeMip(uint32_t lod) { return Field{152 + 8 * lod}; }
Field PlaneX(uint32_t plane) { return Field{152 + 8 * plane}; }
Field PlaneY(uint32_t plane) { return Field{184 + 8 * plane}; }

// Reads four bytes. Of a field that is eight bytes wide this is the low half, which is enough for
// the values in these tests. The offset is a plain number, so that places without a name in Field
// can be read too.
uint32_t Read(const LumoResourceInfo& resource, uint32_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const char*>(&resource) + offset, sizeof value);
    return value;
}

// Asks for the lock and the render position together and returns the filled copy, leaving the
// caller's request as it was. A refusal fails the test but does not end it.
LumoOffsetRequest Locate(const LumoResourceInfo& resource, LumoOffsetRequest request) {
    request.lock = request.render = true;
    EXPECT_TRUE(LumoResGetOffset(resource, request));
    return request;
}

const std::vector<LumoFlag> kTiled = {Image, TiledY};
const std::vector<LumoFlag> kControl = {ControlSurface, TiledY};

TEST(LumoLayout, MatchesWhatTheOtherDriversCompute) {
    struct Case {
        const char* name;
        Adapter adapter;
        // A plain case in numbers: 100 pixels of four bytes are 400, which Kov7 widens to a pitch
        // of 416. Fifty such rows take 20800 bytes, and whole pages make that 24576. Tiled in Y
        // the pitch is 512 and the rows go up to 64, two tiles of 32, for 32768 bytes.
        Shape shape;
        // The mipmapped array on Kov7 shows how levels are placed. Level 0 takes 50 rows, rounded
        // up to 52, so level 1 starts at 52 * 512 = 26624. Level 1 is 50 pixels wide, rounded up
        // to 52, so level 2 stands beside it 208 bytes further on, at 26832. Level 3 goes below
        // level 2, whose 12 rows end at row 64: 64 * 512 + 208 = 32976.
        std::vector<std::pair<Field, uint32_t>> fields;
    };
    // clang-format off
    const Case cases[] = {
        {"buffer", {Kov7}, BufferOf(4096, {GpuWritten, Linear}), {{kPitch, 4096}, {kSize, 4096}, {kBaseAlignment, 4096}}},
        {"padded buffer", {Kov7, {{29, 8}}}, BufferOf(4096, {GpuWritten, Linear}), {{kSize, 8192}}},
        {"padded buffer, Kov8", {Kov8, {{29, 8}}}, BufferOf(4096, {GpuWritten, Linear}), {{kSize, 12288}}},
        {"forced layout", {Kov8}, BufferOf(100, {Image, Linear, ForceLayout}), {{kPitch, 65536}, {kBaseAlignment, 65536}}},
        {"segment hint", {Kov8, {{32, 10}}}, BufferOf(1, {Image, Linear, CpuCached}), {{kFlagWord2, 0x20208}}},
        {"linear", {Kov7}, {}, {{kHAlign, 4}, {kVAlign, 4}, {kPitch, 416}, {kSize, 24576}, {kTileStatus, 0x10}}},
        {"Kov7_5 is laid out as Kov7", {Kov7_5}, {}, {{kHAlign, 4}, {kPitch, 416}}},
        {"cache-line pitch", {Kov7, {{32, 2}}}, {}, {{kPitch, 448}}},
        {"tiling wins over linear", {Kov7}, {.flags = {Image, Linear, TiledY}},
         {{kPitch, 512}, {kSize, 32768}, {kTileMode, 2}, {kTileStatus, 8}, {kFlagWord2, 0x2004000}}},
        {"X-major", {Kov7}, {.flags = {Image, TiledX}}, {{kPitch, 512}, {kSize, 28672}, {kTileMode, 1}, {kTileStatus, 4}}},
        {"spare rows of 96-bit elements", {Kov7}, {.format = 203, .width = 341, .height = 4}, {{kPitch, 4128}, {kSize, 28672}}},
        {"16-bit depth", {Kov8}, {.format = 156, .flags = {Depth, TiledY}}, {{kHAlign, 8}, {kVAlign, 4}}},
        {"32-bit depth", {Kov8}, {.flags = {Depth, TiledY}}, {{kHAlign, 4}, {kVAlign, 4}}},
        {"stencil", {Kov8}, {.format = 106, .flags = {SeparateStencil, Linear}}, {{kPitch, 256}, {kSize, 8192}, {kTileStatus, 2}}},
        {"Kov7 mipmapped array", {Kov7}, {.flags = kTiled, .arraySize = 4, .maxLod = 3},
         {{kPitch, 512}, {kSize, 262144}, {kSliceSize, 65536}, {Mip(0), 0}, {Mip(1), 26624}, {Mip(2), 26832}, {Mip(3), 32976}}},
        {"Kov7 array", {Kov7}, {.flags = kTiled, .arraySize = 4}, {{kSpacing, 1}, {kSliceSize, 26624}, {kSize, 114688}}},
        {"Kov8 array", {Kov8}, {.flags = kTiled, .arraySize = 4},
         {{kHAlign, 16}, {kVAlign, 16}, {kArrayPitch, 64}, {kSliceSize, 32768}, {kSize, 131072}, {kSpacing, 0}}},
        {"Kov8 mipmapped array", {Kov8}, {.flags = kTiled, .arraySize = 4, .maxLod = 3}, {{kArrayPitch, 288}}},
        {"5 x 5 blocks", {Kov8}, {.format = 246, .flags = kTiled, .arraySize = 2}, {{kArrayPitch, 60}, {kPitch, 384}}},
        {"colour samples", {Kov7}, {.flags = {GpuWritten, TiledY}, .samples = 4}, {{kSize, 114688}, {kSpacing, 1}}},
        {"depth samples", {Kov7}, {.flags = {Depth, TiledY}, .samples = 4}, {{kPitch, 896}}},
        {"Kov7 volume", {Kov7}, {.type = Texture3D, .width = 64, .height = 32, .depth = 8, .maxLod = 2},
         {{VolumeMip(1), 65536}, {VolumeMip(2), 73728}, {kSliceSize, 8192}}},
        {"Kov9 volume", {Kov9}, {.type = Texture3D, .flags = kTiled, .width = 64, .height = 32, .depth = 8, .maxLod = 2},
         {{kArrayPitch, 256}, {kSliceSize, 65536}, {Mip(1), 8192}, {Mip(2), 8320}}},
        {"Kov7 cube", {Kov7}, {.type = Cube, .width = 64, .height = 64, .maxLod = 1}, {{kSliceSize, 36864}, {kSize, 221184}}},
        {"Kov9 cube", {Kov9}, {.type = Cube, .width = 64, .height = 64, .maxLod = 1}, {{kSliceSize, 73728}, {kSize, 442368}}},
        {"packed slices", {Kov7}, {.flags = {Image, Linear, PackSlicesByFour}, .width = 64, .height = 32, .arraySize = 2},
         {{kPitch, 128}, {kSize, 16384}}},
        {"64 KB tile", {Kov9}, {.flags = {Image, TiledY, StandardTile64K}, .width = 256, .height = 256, .maxLod = 5},
         {{kTileMode, 25}, {kMipTail, 2}, {kHAlign, 128}, {kVAlign, 128}, {Mip(1), 262144}, {Mip(2), 295424},
          {Mip(3), 279040}, {Mip(4), 270848}, {Mip(5), 266752}}},
        {"4 KB tile", {Kov9}, {.flags = {Image, TiledY, StandardTile4K}, .width = 256, .height = 256, .maxLod = 5},
         {{kTileMode, 10}, {kMipTail, 4}, {kHAlign, 32}, {kVAlign, 32}, {Mip(1), 262144}, {Mip(2), 262656},
          {Mip(3), 328192}, {Mip(4), 363008}, {Mip(5), 362496}}},
        {"64 KB tile, 8 samples", {Kov9}, {.flags = {GpuWritten, TiledY, StandardTile64K}, .samples = 8},
         {{kTileMode, 40}, {kHAlign, 32}, {kVAlign, 64}, {kMipTail, 15}}},
        {"Kov9 1D", {Kov9}, {.type = Texture1D, .width = 1000, .height = 1, .arraySize = 2, .maxLod = 3},
         {{kHAlign, 64}, {kArrayPitch, 3456}, {kSize, 28672}, {Mip(1), 4096}, {Mip(2), 6144}, {Mip(3), 7168}, {kPitch, 0}}},
        {"two regions", {Kov8, {}, {{20, 9}}}, {.flags = {Overlay, TwoRegions, Linear}},
         {{kPitch, 512}, {kFirstRegion, 32768}, {kRegionRows, 128}, {kSize, 65536}}},

        {"Kov7 hierarchical depth", {Kov7}, {.flags = {HierarchicalDepth}, .arraySize = 3, .maxLod = 2},
         {{kFormat, 330}, {kWidth, 112}, {kHeight, 280}, {kArraySize, 1}}},
        {"Kov8 hierarchical depth", {Kov8}, {.flags = {HierarchicalDepth}, .arraySize = 3, .maxLod = 2},
         {{kWidth, 112}, {kHeight, 44}, {kArraySize, 3}, {kHAlign, 16}, {kVAlign, 4}}},
        {"Kov7 control", {Kov7}, {.flags = kControl}, {{kFormat, 106}, {kWidth, 16}, {kHeight, 4}}},
        {"Kov7 control, X-major", {Kov7}, {.flags = {ControlSurface, TiledX}}, {{kWidth, 16}, {kHeight, 4}, {kTileMode, 2}}},
        {"Kov7 wide control", {Kov7, {{35, 12}}}, {.flags = kControl}, {{kWidth, 32}}},
        {"multisample control", {Kov8}, {.flags = kControl, .samples = 8}, {{kFormat, 191}, {kSamples, 1}}},
        {"Kov8 control", {Kov8}, {.flags = kControl}, {{kHAlign, 256}, {kVAlign, 128}, {kPitch, 128}, {kSize, 16384}}},
        {"Kov8 control array", {Kov8}, {.flags = kControl, .arraySize = 2}, {{kArrayPitch, 128}, {kSliceSize, 512}, {kSize, 4096}}},
        {"Kov9 control", {Kov9}, {.flags = kControl}, {{kSize, 4096}}},
        {"auxiliary surface", {Kov9}, {.flags = {ControlSurface, GpuWritten, AuxSurface, TiledY}}, {{kSize, 32768}, {kAuxSize, 16384}}},

        {"NV12", {Kov7}, {.format = 354, .flags = kTiled}, {{kPitch, 128}, {kSize, 12288}, {PlaneY(2), 50}, {kTileMode, 2}}},
        {"NV12 loses its tiling", {Kov8}, {.format = 354, .flags = kTiled}, {{kTileMode, 0}}},
        {"NV12 in row pairs", {Kov8, {{29, 16}}}, {.format = 354, .flags = kTiled}, {{kTileMode, 2}}},
        {"NV12 array", {Kov7}, {.format = 354, .arraySize = 3}, {{kSliceSize, 12288}, {kSize, 36864}}},
        {"planes end to end", {Kov7}, {.format = 340, .flags = kTiled},
         {{kTileMode, 0}, {kPitch, 128}, {PlaneX(3), 64}, {PlaneY(3), 62}, {kSize, 12288}}},
        {"quartered chroma", {Kov7}, {.format = 368}, {{kPitch, 256}, {PlaneX(2), 64}, {PlaneY(2), 53}, {PlaneY(3), 50}, {kSize, 16384}}},
        {"planes side by side", {Kov7}, {.format = 343, .flags = kTiled}, {{PlaneX(2), 64}, {PlaneY(2), 64}, {PlaneY(3), 64}, {kSize, 12288}}},
        {"stacked planes", {Kov8}, {.format = 342}, {{PlaneY(2), 96}, {PlaneY(3), 64}, {kSize, 16384}}},
        {"separate fields", {Kov7}, {.format = 354, .flags = {Image, TiledY, SeparateFields}},
         {{kArraySize, 2}, {kSpacing, 1}, {PlaneY(1), 52}, {PlaneY(2), 104}, {PlaneY(3), 132}, {kSize, 20480}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.adapter);
        // The resource is made under the adapter just opened, so the two calls cannot change
        // places.
        const LumoResourcePtr resource = LumoResCreate(c.shape.Params());
        ASSERT_TRUE(resource);
        // For planar formats the plane fields give the position in bytes and rows. NV12 on Kov7
        // has 50 rows of luma, so chroma starts at row 50. Its 25 rows bring the total to 75,
        // rounded up to 96, and 96 * 128 is 12288.
        for (const auto& [field, value] : c.fields) EXPECT_EQ(Read(*resource, field), value) << "at offset " << field;
    }
}

TEST(LumoLayout, RefusesWhatTheHardwareCannotHold) {
    struct Case {
        const char* name;
        Adapter adapter;
        Shape shape;
        // Many limits come in pairs, one case on either side. A 16384 x 16384 slice of four-byte
        // pixels is 1 GiB: two slices are accepted, three are refused, and four would be 2^32
        // bytes, which 32 bits hold as 0. Likewise a width of 2^32 + 64 must not pass as 64, nor a
        // maxLod of ~0u start a loop that no counter can finish.
        bool accepted = false;
    };
    // clang-format off
    const Case cases[] = {
        {"no format", {Kov8}, {.format = 0}},
        {"format beyond the table", {Kov8}, {.format = 374}},
        {"no tiling named", {Kov8}, {.flags = {Image}}},
        {"no purpose named", {Kov8}, {.flags = {Linear}}},
        {"tiled system memory", {Kov8}, {.flags = {Image, SystemMemory, TiledX}}},
        {"too wide", {Kov8}, {.width = 16385}},
        {"width beyond 32 bits", {Kov8}, BufferOf((1ull << 32) + 64, {Image, Linear})},
        {"2 GiB", {Kov8}, {.width = 16384, .height = 16384, .arraySize = 2}, true},
        {"more than 2 GiB", {Kov8}, {.width = 16384, .height = 16384, .arraySize = 3}},
        {"a size that wraps to 0 in 32 bits", {Kov7}, {.width = 16384, .height = 16384, .arraySize = 4}},
        {"a row count that wraps", {Kov9}, {.type = Texture3D, .height = 16384, .depth = 2048, .arraySize = 1u << 31}},
        {"buffer array that wraps", {Kov8}, {.type = Buffer, .format = 330, .width = 1u << 31, .height = 1, .arraySize = 2}},
        {"15 levels", {Kov8}, {.maxLod = 14}, true},
        {"16 levels", {Kov8}, {.maxLod = 15}},
        {"endless hierarchical depth", {Kov8}, {.flags = {HierarchicalDepth}, .maxLod = ~0u}},
        {"widest pitch", {Kov8}, {.format = 212, .width = 16384}, true},
        {"limited pitch", {Kov8, {{28, 20}}}, {.format = 212, .width = 8193}},
        {"large volume on Kov8", {Kov8}, {.type = Texture3D, .width = 2049}},
        {"large volume on Kov9", {Kov9}, {.type = Texture3D, .width = 16384}, true},
        {"oblong cube", {Kov8}, {.type = Cube, .width = 64, .height = 32}},
        {"2 samples on Kov7_5", {Kov7_5}, {.flags = {GpuWritten, TiledY}, .samples = 2}},
        {"16 samples on Kov9", {Kov9}, {.flags = {GpuWritten, TiledY}, .samples = 16}, true},
        {"W-major on Kov7", {Kov7}, {.flags = {Image, TiledW}}},
        {"standard tile on Kov8", {Kov8}, {.flags = {Image, TiledY, StandardTile4K}}},
        {"X-major depth", {Kov8}, {.flags = {Depth, TiledX}}},
        {"X-major control on Kov9", {Kov9}, {.flags = {ControlSurface, TiledX}}},
        {"fields of another format", {Kov7}, {.format = 355, .flags = {Image, TiledY, SeparateFields}}},
        {"broken pixel group", {Kov8}, {.format = 362, .width = 102}},
        {"type without a layout", {Kov8}, {.type = LumoResourceType{7}}},
        {"target of a later format", {Kov7}, {.format = 1, .flags = {Image, RenderTarget, Linear}}},
        {"the same on the low-power part", {Kov7, {}, {}, 15}, {.format = 1, .flags = {Image, RenderTarget, Linear}}, true},
        {"target never supported", {Kov9}, {.format = 89, .flags = {Image, RenderTarget, Linear}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        Open(c.adapter);
        // Only null or not null counts here. An EXPECT lets the remaining cases run after a wrong
        // one.
        EXPECT_EQ(LumoResCreate(c.shape.Params()) != nullptr, c.accepted) << c.name;
    }
}

TEST(LumoLayout, IsLeftToTheDriverUnlessAskedFor) {
    Open({Kov8});
    LumoResCreateParams params = Shape{}.Params();
    params.computeLayout = false;
    const LumoResourcePtr resource = LumoResCreate(params);
    // Creation succeeds without a layout, and the size stays 0 until one is computed.
    EXPECT_EQ(LumoResGetAllocationSize(*resource), 0u);
    EXPECT_EQ(Read(*resource, 0), 1u);
    EXPECT_EQ(Read(*resource, 716) >> 16, 4234u);

    // A copy, so that the resource itself keeps its Image flag for the layout that succeeds
    // further down.
    LumoSurface aimless = resource->main;
    aimless.flags.Clear(Image);
    EXPECT_EQ(LumoResCalcLayout(aimless), LumoLayoutResult::Failed);

    ASSERT_TRUE(LumoResLayOut(*resource));
    // The 400 bytes of a row become 448, seven times 64, where Kov7 gives 416 for the same shape.
    EXPECT_EQ(LumoResGetPitch(*resource), 448u);

    // A row on Kov9 reads no limit, so nothing but the missing purpose stops it.
    Open({Kov9});
    // The surface is copied out before the temporary resource is destroyed at the end of the
    // statement.
    LumoSurface row = LumoResCreate(Shape{.type = Texture1D, .height = 1}.Params())->main;
    // The same surface has to succeed first, which leaves the cleared flag as the only cause of
    // the failure after it.
    ASSERT_EQ(LumoResCalcLayout(row), LumoLayoutResult::Success);
    row.flags.Clear(Image);
    EXPECT_EQ(LumoResCalcLayout(row), LumoLayoutResult::Failed);
}

TEST(LumoOffsets, FindLevelsSlicesAndPlanes) {
    Open({Kov7});
    const LumoResourcePtr array = LumoResCreate(Shape{.flags = kTiled, .arraySize = 4, .maxLod = 3}.Params());
    const LumoOffsetRequest level = Locate(*array, {.mipLevel = 2});
    // Level 2 starts at row 52, byte 208. A tile is 128 bytes by 32 rows, 4096 bytes in all, and
    // four of them span the pitch of 512. The position falls in the second tile of the second tile
    // row: 16384 + 4096 = 20480. What remains is 208 - 128 = 80 bytes across and 52 - 32 = 20 rows
    // down.
    EXPECT_EQ(std::tuple(level.lockOffset, level.renderBase, level.renderXOffset, level.renderYOffset),
              std::tuple(26832u, 20480u, 80u, 20u));
    // Level 15 lies beyond the highest that can be created, and plane 4 beyond the last plane,
    // which is 3.
    for (LumoOffsetRequest impossible : {LumoOffsetRequest{.mipLevel = 15}, LumoOffsetRequest{.plane = LumoPlane{4}}}) {
        impossible.lock = true;
        EXPECT_FALSE(LumoResGetOffset(*array, impossible));
        // A refused request comes back without a pitch, so a caller that ignores the result finds
        // 0 there.
        EXPECT_EQ(impossible.lockPitch, 0u);
    }

    const LumoResourcePtr volume =
        LumoResCreate(Shape{.type = Texture3D, .width = 64, .height = 32, .depth = 8, .maxLod = 2}.Params());
    // Level 1 follows the eight slices of level 0, at 8 * 8192 = 65536. Its slices are 32 pixels,
    // or 128 bytes, wide and stand two to a row, so slice 1 is at 65536 + 128. Slice 2 opens the
    // next row, 16 lines of 256 bytes further on, at 69632.
    EXPECT_EQ(Locate(*volume, {.mipLevel = 1, .slice = 1}).lockOffset, 65664u);
    EXPECT_EQ(Locate(*volume, {.mipLevel = 1, .slice = 2}).lockOffset, 69632u);
    EXPECT_EQ(Locate(*volume, {}).slicePitch, 8192u);

    const LumoResourcePtr planes = LumoResCreate(Shape{.format = 340}.Params());
    const LumoOffsetRequest chroma = Locate(*planes, {.plane = LumoPlane::SecondChroma});
    // Luma takes 50 rows of 128 bytes, 6400. The first chroma plane adds 25 rows of 64, and the
    // second begins right there at 8000. Chroma has half the pitch of luma.
    EXPECT_EQ(std::pair(chroma.lockOffset, chroma.lockPitch), std::pair(8000u, 64u));

    const LumoResourcePtr fields =
        LumoResCreate(Shape{.format = 354, .flags = {Image, TiledY, SeparateFields}}.Params());
    // The fields are addressed as array elements. The chroma of the second one starts at row 132,
    // the PlaneY(3) of the same shape in the table above.
    EXPECT_EQ(Locate(*fields, {.arrayIndex = 1, .plane = LumoPlane::FirstChroma}).lockOffset, 132u * 128);

    const LumoResourcePtr bytes = LumoResCreate(
        Shape{.format = 106, .flags = {Image, Linear, UnalignedColumns}, .width = 7, .maxLod = 2}.Params());
    const LumoOffsetRequest odd = Locate(*bytes, {.mipLevel = 2});
    // Level 1 is 7 / 2 = 3 bytes wide. With UnalignedColumns level 2 starts directly beside it at
    // byte 3, not rounded up to 4.
    EXPECT_EQ(std::pair(odd.renderBase, odd.renderXOffset), std::pair(uint64_t{52 * 128}, 3u));
}

TEST(LumoOffsets, ATiledResourceWithoutPitchIsAddressedLinearly) {
    Open({Kov9});
    const LumoResourcePtr row =
        LumoResCreate(Shape{.type = Texture1D, .flags = kTiled, .width = 1000, .height = 1, .maxLod = 3}.Params());
    // The case needs both at once: a tile mode is set, yet there is no pitch by which an offset
    // could be split into tiles.
    ASSERT_EQ(std::pair(Read(*row, kTileMode), Read(*row, kPitch)), std::pair(2u, 0u));
    // Levels follow each other in a line. Level 0 is 1000 pixels rounded up to 1024, or 4096
    // bytes, and level 1 is 500 rounded up to 512, or 2048 bytes. A split into tiles would give a
    // base that is a multiple of 4096, which 6144 is not.
    EXPECT_EQ(Locate(*row, {.mipLevel = 2}).renderBase, 6144u);
}

// The bytes of every row of every subresource, as [first, end).
std::vector<std::pair<uint64_t, uint64_t>> RowsOf(const LumoResourceInfo& resource, const Shape& shape) {
    const LumoBlockDims block = LumoFormatGetBlockDims(LumoFormat{shape.format});
    std::vector<std::pair<uint64_t, uint64_t>> rows;
    for (uint32_t lod = 0; lod <= shape.maxLod; ++lod) {
        // Counts the blocks that cover one dimension at this level. A dimension never shrinks
        // below one pixel, and a partial block counts as whole: 100 pixels at level 3 are 12,
        // which is 3 blocks of 4.
        const auto blocks = [&](uint64_t pixels, uint32_t unit) {
            return (std::max<uint64_t>(pixels >> lod, 1) + unit - 1) / unit;
        };
        // For compressed formats the bits per pixel are those of a whole block, so they are
        // multiplied by blocks and not by pixels.
        const uint64_t rowBytes = blocks(shape.width, block.width) * LumoResGetBitsPerPixel(resource) / 8;
        const uint32_t faces = shape.type == Cube ? 6 : 1;
        // Array elements and faces are the same in number at each level, while the depth below
        // halves. In a cube array index 8 is face 2 of element 1.
        for (uint32_t index = 0; index < shape.arraySize * faces; ++index) {
            for (uint32_t slice = 0; slice < blocks(shape.depth, 1); ++slice) {
                const LumoOffsetRequest at = Locate(
                    resource, {.arrayIndex = index / faces, .mipLevel = lod, .slice = slice, .face = index % faces});
                for (uint64_t y = 0; y < blocks(shape.height, block.height); ++y) {
                    rows.emplace_back(at.lockOffset + y * at.lockPitch, at.lockOffset + y * at.lockPitch + rowBytes);
                }
            }
        }
    }
    return rows;
}

TEST(LumoLayout, SubresourcesNeitherOverlapNorLeaveTheAllocation) {
    // The seed is fixed, so each run draws the same shapes and a failure can be repeated from its
    // family and round.
    std::mt19937 random(20240);
    // Gives 1 to the limit, both included, so no dimension is ever 0.
    const auto upTo = [&](uint32_t limit) { return 1 + static_cast<uint32_t>(random() % limit); };
    const auto anyOf = [&]<typename T>(std::initializer_list<T> list) { return list.begin()[upTo(list.size()) - 1]; };

    for (const RenderCoreFamily family : {Kov7, Kov7_5, Kov8, Kov9}) {
        Open({family});
        for (int round = 0; round < 1000; ++round) {
            Shape shape{.type = anyOf({Texture1D, Texture2D, Texture3D, Cube}),
                        .format = anyOf({106u, 156u, 121u, 129u, 165u, 177u, 203u, 212u, 236u, 36u, 38u}),
                        .flags = {Image, anyOf({Linear, TiledY})},
                        .width = upTo(200)};
            // Faces have to be square, as an oblong cube is refused, so the height below repeats
            // this width.
            if (shape.type == Cube) shape.width = upTo(40);
            // The statement after this one gives a volume up to 12 slices of depth and the other
            // types up to 3 array elements. The dimension not chosen stays 1.
            shape.height = shape.type == Texture1D ? 1 : shape.type == Cube ? shape.width : upTo(70);
            (shape.type == Texture3D ? shape.depth : shape.arraySize) = upTo(shape.type == Texture3D ? 12 : 3);
            // The last level is at most the one where the largest dimension reaches one pixel. For
            // 200 the bit width is 8, so maxLod is 0 to 7, and 200 >> 7 is 1.
            shape.maxLod = upTo(std::bit_width(std::max<uint64_t>({shape.width, shape.height, shape.depth}))) - 1;
            SCOPED_TRACE(testing::Message() << "family " << static_cast<int>(family) << ", round " << round);

            const LumoResourcePtr resource = LumoResCreate(shape.Params());
            ASSERT_TRUE(resource);
            auto rows = RowsOf(*resource, shape);
            // Sorted by their first byte, any overlap shows up between two neighbours, so the
            // check below need not compare each row with all the others.
            std::ranges::sort(rows);
            // The last row starts highest. Once the next check finds no overlap, its end is also
            // the highest of all.
            ASSERT_LE(rows.back().second, LumoResGetAllocationSize(*resource));
            // The ends are exclusive: rows that merely touch, such as [0, 64) and [64, 128), are
            // fine.
            ASSERT_TRUE(std::ranges::adjacent_find(rows, [](auto a, auto b) { return a.second > b.first; }) ==
                        rows.end());
        }
    }
}

TEST(LumoSystemMemory, IsAllocatedOnceAndFreedOnlyByItsOwner) {
    Open({Kov8});
    const LumoResourcePtr resource = LumoResCreate(BufferOf(4096, {Image, Linear, SystemMemory, ForceLayout}).Params());
    // The forced layout makes 65536 bytes of the 4096. As much again leaves room to move the start
    // up to a multiple of 65536.
    EXPECT_EQ(Read(*resource, 760), 2u * 65536);
    void* store = LumoResGetSystemMemPointer(*resource, true);
    EXPECT_TRUE(IsAligned(store, 65536));

    EXPECT_EQ(Read(*resource, 768), 1u);
    // The copy shares the memory but does not own it, and it is destroyed at the end of this
    // statement.
    EXPECT_EQ(Read(*LumoResCopy(*resource), 768), 0u);
    // The memory must still be there after the copy has gone. Had the copy freed it, this would
    // write to freed memory.
    std::memset(store, 0xAB, 4096);
}

TEST(LumoSystemMemory, StaysWithinTheApplicationsRange) {
    Open({Kov8});
    // The addresses are mere numbers for which the test maps no memory, so creating the resource
    // must not touch what they point to.
    const auto wrap = [](uintptr_t address, uint32_t hostSize, uint32_t size) {
        LumoResCreateParams params = BufferOf(size, {Image, Linear, SystemMemory}).Params();
        params.hostPointer = reinterpret_cast<void*>(address);
        params.hostSize = hostSize;
        return LumoResCreate(params);
    };
    const LumoResourcePtr odd = wrap(0xF0010014, 101, 101);
    // The start is rounded up to the next page for alignedSystemMemory, while systemMemory and the
    // size stay as the application gave them, since nothing beyond its 101 bytes may be claimed.
    EXPECT_EQ(std::tuple(odd->systemMemory, odd->alignedSystemMemory, odd->main.size, odd->main.hostMemoryAligned),
              std::tuple(0xF0010014u, 0xF0011000u, 101u, 0));
    // Here the address and the size are both whole pages.
    EXPECT_TRUE(wrap(0x10000, 8192, 8192)->main.hostMemoryAligned);
    // One byte more than the application provided is refused, with an aligned start as with an odd
    // one.
    EXPECT_FALSE(wrap(0x10000, 4096, 4097));
    EXPECT_FALSE(wrap(0x10014, 100, 101));
}

TEST(LumoSystemMemory, PadsAnImageForWhatTheSamplerOverreads) {
    const auto placedSize = [](const Adapter& adapter, uint64_t hostSize) -> uint64_t {
        Open(adapter);
        // Built by hand, without LumoResCreate, so that the size comes from the placement alone. A
        // refused placement is reported as 0.
        LumoResourceInfo image{};
        image.main.flags.Set(Image);
        image.main.rowPitch = 400;
        image.main.baseHeight = 50;
        image.hostPointer = 0x10011;
        image.systemMemorySize = hostSize;
        return LumoResPlaceInHostMemory(image) ? image.main.size : 0;
    };
    // 50 rows of 400 bytes are 20000, and 15 more are added. With the workaround bit the padding
    // is larger, and on Kov8 it is a further 4096 bytes, as for the padded buffers in the layout
    // table.
    EXPECT_EQ(placedSize({Kov7}, 30000), 20015u);
    EXPECT_EQ(placedSize({Kov7, {{29, 8}}}, 30000), 20496u);
    EXPECT_EQ(placedSize({Kov8, {{29, 8}}}, 30000), 24592u);
    // The range holds the rows themselves but not the 15 bytes behind them, so the image is
    // refused.
    EXPECT_EQ(placedSize({Kov7}, 20000), 0u);
}

TEST(LumoAccessors, GiveWhatASurfaceStateWants) {
    Open({Kov9});
    const LumoResourcePtr blocks = LumoResCreate(Shape{.format = 36, .flags = kTiled, .arraySize = 2}.Params());
    // The distance between slices is 16 although the image is 50 pixels high, so it counts rows of
    // blocks and not of pixels.
    EXPECT_EQ(std::tuple(LumoResGetHAlign(*blocks), LumoResGetVAlign(*blocks), LumoResGetQPitch(*blocks)),
              std::tuple(4u, 4u, 16u));
    EXPECT_EQ(static_cast<uint32_t>(LumoResGetHwTileMode(*blocks)), 1u);

    blocks->gpuAddress = 0x8000'0000'1000;
    // Bit 47 is the highest of a 48-bit address and is copied into all the bits above it.
    EXPECT_EQ(LumoResGetGfxAddress(*blocks), 0xFFFF'8000'0000'1000);
    blocks->aliasGpuAddress = 0xC000'0000;
    // An alias address takes precedence over the real one. Its bit 47 is clear, so it comes back
    // unchanged.
    EXPECT_EQ(LumoResGetGfxAddress(*blocks), 0xC000'0000);
}

TEST(LumoCachePolicy, FollowsGenerationAndAdapterBits) {
    struct Case {
        Adapter adapter;
        uint32_t usage;
        uint32_t value;
    };
    // clang-format off
    const Case cases[] = {
        {{Kov7}, 263, 0x3}, {{Kov7_5}, 263, 0x5}, {{Kov8}, 263, 0x79}, {{Kov9}, 263, 0x2},
        {{Kov7}, 262, 0x2}, {{Kov7_5}, 262, 0x4}, {{Kov8}, 262, 0x71}, {{Kov9}, 262, 0x4},
        {{Kov7, {}, {}, 15}, 261, 0x1}, {{Kov7_5, {}, {{1, 7}}}, 44, 0x3}, {{Kov7_5, {}, {{7, 0}}}, 64, 0x3},
        {{Kov7_5, {{29, 11}}}, 32, 0x2}, {{Kov8, {}, {{1, 7}}}, 20, 0x61}, {{Kov8, {}, {{6, 31}}}, 32, 0x41},
        {{Kov8}, 276, 0x20},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The same usage gives a different value on each adapter, so each case opens its own.
        Open(c.adapter);
        EXPECT_EQ(LumoCachePolicyGetMemoryObject(nullptr, LumoUsage{c.usage}), c.value) << "usage " << c.usage;
    }

    // The loop ended on a plain Kov8, and the checks from here on count on that adapter still
    // being open.
    LumoResourceInfo resource{};
    resource.main.usage = LumoUsage::UnalignedBuffer;
    // Without a resource the fallback is 0x20. With one, its own usage decides.
    EXPECT_EQ(LumoCachePolicyGetResourceMemoryObject(nullptr), 0x20u);
    EXPECT_EQ(LumoCachePolicyGetResourceMemoryObject(&resource), 0x71u);
    // The usage that the caller names wins over that of the resource: this is the Kov8 value for
    // an image.
    EXPECT_EQ(LumoCachePolicyGetMemoryObject(&resource, LumoUsage::Image), 0x79u);
    resource.main.hasUsageOverride = 1;
    // With the override set, neither the caller's usage, 0x79, nor the resource's own, 0x71, is
    // taken.
    EXPECT_EQ(LumoCachePolicyGetMemoryObject(&resource, LumoUsage::Image), 0x20u);
}

}  // namespace
}  // namespace quarn_test
