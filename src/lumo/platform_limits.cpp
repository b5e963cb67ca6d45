// The limits, alignment units and tile shapes of each generation.

#include <algorithm>

#include "lumo/global_context.h"

namespace QUARN {
namespace {

// The unsigned literal matters, since 2^31 does not fit a 32-bit int.
constexpr uint32_t k2G = 1u << 31;
// No 32-bit value exceeds this, so as a maximum it excludes nothing that the field can hold.
constexpr uint32_t kAny = UINT32_MAX;

// clang-format off
constexpr LumoRestrictionTable kBaseRestrictions = {
    //                             base    pitch alignment   pitch        minimum   maximum                     pitch is
    //                             align   lin  extra tiled  min  max     h    w    h         w      d     array  2^n
    .texture2D                  = {4096,   32,  32,  32,     32,  262144, 1,   1,   16384,    16384, kAny, 2048, false},
    .texture3D                  = {4096,   32,  32,  32,     32,  262144, 1,   1,   2048,     2048,  2048, kAny, false},
    .cube                       = {4096,   32,  32,  32,     32,  262144, 1,   1,   16384,    16384, 1,    341,  false},
    .buffer                     = {4096,   32,  32,  32,     32,  k2G,    0,   1,   1,        k2G,   kAny, k2G,  false},
    .depth                      = {4096,   64,  64,  64,     64,  131072, 1,   1,   16384,    16384, 2048, 2048, false},
    .stencilOrHierarchicalDepth = {4096,   128, 128, 128,    128, 131072, 1,   1,   16384,    16384, 2048, 2048, false},
    .unalignedColumns           = {4096,   128, 128, 128,    32,  262144, 1,   1,   16384,    16384, kAny, 2048, false},
    .scanout                    = {262144, 64,  64,  64,     64,  32768,  1,   1,   16384,    16384, 1,    2048, false},
    .overlay                    = {4096,   512, 512, 512,    512, 16384,  1,   1,   4096,     4096,  1,    1,    false},
    .fixedModeScanout           = {4096,   1,   1,   1,      640, 8192,   200, 320, 1536,     2048,  1,    1,    false},
    .unrestricted               = {4096,   1,   1,   1,      1,   k2G,    1,   1,   k2G,      k2G,   2048, 2048, false},
    .stateData                  = {4096,   1,   1,   1,      1,   k2G,    1,   1,   1u << 27, k2G,   2048, 2048, false},
    .heap                       = {8192,   1,   1,   1,      1,   k2G,    1,   1,   k2G,      k2G,   2048, 2048, false},
    .pitchAlignedData           = {4096,   32,  32,  32,     32,  k2G,    1,   1,   k2G,      k2G,   2048, 2048, false},
    .singleRow                  = {4096,   1,   1,   1,      1,   k2G,    1,   1,   1,        k2G,   1,    1,    false},
    .driverData                 = {4096,   1,   1,   1,      1,   kAny,   1,   1,   kAny,     kAny,  kAny, 1,    false},
};

// Width, height, depth and size, then the width, height and depth at which the mip tail starts.
constexpr std::array<LumoTileInfo, kTileModeCount> kTiles = {{
    {0, 0, 0, 0, 0, 0, 0},
    {512, 8, 1, 4096, 0, 0, 0},
    {128, 32, 1, 4096, 0, 0, 0},
    // 1D, 4 KB
    {4096, 1, 1, 4096, 1024, 1, 1}, {2048, 1, 1, 2048, 512, 1, 1}, {1024, 1, 1, 1024, 256, 1, 1},
    {512, 1, 1, 512, 128, 1, 1}, {256, 1, 1, 256, 64, 1, 1},
    // 2D and cube, 4 KB
    {64, 64, 1, 4096, 32, 64, 1}, {128, 32, 1, 4096, 32, 32, 1}, {128, 32, 1, 4096, 16, 32, 1},
    {256, 16, 1, 4096, 16, 16, 1}, {256, 16, 1, 4096, 8, 16, 1},
    // 3D, 4 KB
    {16, 16, 16, 4096, 16, 8, 16}, {16, 16, 16, 4096, 8, 8, 16}, {32, 16, 8, 4096, 8, 8, 8},
    {64, 8, 8, 4096, 8, 4, 8}, {64, 8, 8, 4096, 4, 4, 8},
    // 1D, 64 KB
    {65536, 1, 1, 65536, 16384, 1, 1}, {32768, 1, 1, 32768, 8192, 1, 1}, {16384, 1, 1, 16384, 4096, 1, 1},
    {8192, 1, 1, 8192, 2048, 1, 1}, {4096, 1, 1, 4096, 1024, 1, 1},
    // 2D and cube, 64 KB, one sample
    {256, 256, 1, 65536, 128, 256, 1}, {512, 128, 1, 65536, 128, 128, 1}, {512, 128, 1, 65536, 64, 128, 1},
    {1024, 64, 1, 65536, 64, 64, 1}, {1024, 64, 1, 65536, 32, 64, 1},
    // 2 samples
    {128, 256, 1, 32768, 128, 128, 1}, {256, 128, 1, 32768, 128, 64, 1}, {256, 128, 1, 32768, 64, 64, 1},
    {512, 64, 1, 32768, 64, 32, 1}, {512, 64, 1, 32768, 32, 32, 1},
    // 4 samples
    {128, 128, 1, 16384, 64, 128, 1}, {256, 64, 1, 16384, 64, 64, 1}, {256, 64, 1, 16384, 32, 64, 1},
    {512, 32, 1, 16384, 32, 32, 1}, {512, 32, 1, 16384, 16, 32, 1},
    // 8 samples
    {64, 128, 1, 8192, 64, 64, 1}, {128, 64, 1, 8192, 64, 32, 1}, {128, 64, 1, 8192, 32, 32, 1},
    {256, 32, 1, 8192, 32, 16, 1}, {256, 32, 1, 8192, 16, 16, 1},
    // 16 samples
    {64, 64, 1, 4096, 32, 64, 1}, {128, 32, 1, 4096, 32, 32, 1}, {128, 32, 1, 4096, 16, 32, 1},
    {256, 16, 1, 4096, 16, 16, 1}, {256, 16, 1, 4096, 8, 16, 1},
    // 3D, 64 KB
    {64, 32, 32, 65536, 32, 32, 32}, {64, 32, 32, 65536, 16, 32, 32}, {128, 32, 16, 65536, 16, 32, 16},
    {256, 16, 16, 65536, 16, 16, 16}, {256, 16, 16, 65536, 8, 16, 16},
}};
// clang-format on

void AlignTexturePitchToCacheLine(LumoRestrictionTable& table) {
    // Only the 2D record changes, from 32 to 64 bytes. Volumes and cubes keep 32, and the minimum
    // pitch of 2D textures stays 32 as well.
    LumoRestrictions& texture = table.texture2D;
    texture.linearPitchAlignment = texture.extraTilePitchAlignment = texture.tiledPitchAlignment = 64;
}

// What all generations have in common; the alignment units are those of Kov7.
void InitCommonLimits(LumoPlatform& platform, const CWorkaroundTable& workarounds) {
    LumoRestrictionTable& table = platform.restrictions;
    // Replaces the whole table, so each adjustment to a record must come after this line; one made
    // earlier would be lost.
    table = kBaseRestrictions;
    if (workarounds.Has(Workaround::LimitTexturePitch)) {
        // Halves the limit of 262144 for these four records. Depth and stencil already have 131072
        // in the base table.
        for (LumoRestrictions* record : {&table.texture2D, &table.texture3D, &table.cube, &table.unalignedColumns}) {
            record->maxPitch = 131072;
        }
    }
    if (workarounds.Has(Workaround::AlignDriverData)) table.driverData.baseAlignment = 16384;

    // Assigns all the units at once, so a generation must call this function first and then
    // override the ones in which it differs. A unit of 0 leaves a value as it is when passed to
    // RoundUp.
    platform.alignment = {
        .controlSurface = {0, 0},
        .compressedBlocks = {1, 1},
        .depth = {4, 4},
        .separateStencil = {8, 8},
        .packedYuv = {4, 2},
        .unalignedColumns = {1, 4},
        .other = {4, 4},
        .hostMemoryImage = {2, 2},
    };
    // Copies only the entries in front of the first 1D standard tile: untiled and the two plain
    // tilings. The entries for standard tiles are not written here.
    std::copy_n(kTiles.begin(), kTileMode1D4K, platform.tiles.begin());
    // LumoTexPlanarTiling drops X and Y tiling when the chroma starts on a row that is not a
    // multiple of this. A luma height of 1082 keeps its tiling with 2 but loses it with the 4 that
    // Kov8 sets.
    platform.planarTilingAlignment = 2;
    // LumoTexLayoutPlanar compares the size of a whole array with this and fails the layout above
    // it; exactly 2^31 bytes still passes.
    platform.maxResourceSize = k2G;
}

}  // namespace

void LumoInitPlatformLimitsKov7(LumoPlatform& platform, const CWorkaroundTable& workarounds) {
    InitCommonLimits(platform, workarounds);
    // Here the wider pitch alignment depends on a workaround, whereas Kov8 applies it in every
    // case.
    if (workarounds.Has(Workaround::CacheLineTexturePitch)) AlignTexturePitchToCacheLine(platform.restrictions);
    if (workarounds.Has(Workaround::PowerOfTwoScanoutPitch)) {
        // The lower maximum is itself a power of two. A pitch of 20000 would round up to 32768,
        // which the base table allows for scanout but this limit does not.
        platform.restrictions.scanout.maxPitch = 16384;
        platform.restrictions.scanout.powerOfTwoPitch = true;
    }
}

void LumoInitPlatformLimitsKov8(LumoPlatform& platform, const CWorkaroundTable& workarounds) {
    // Must come first, because it resets the restrictions and alignment units that the following
    // lines override.
    InitCommonLimits(platform, workarounds);
    AlignTexturePitchToCacheLine(platform.restrictions);
    // Replaces the {0, 0} of the common limits, so from here on control surfaces have real units
    // to align to.
    platform.alignment.controlSurface = {256, 128};
    platform.alignment.packedYuv = {4, 4};
    platform.alignment.other = {16, 16};
    platform.alignment.hostMemoryImage = {4, 4};
    // Twice the common value, so fewer planar surfaces can stay tiled. Kov9 inherits it through
    // its call to this function.
    platform.planarTilingAlignment = 4;
}

// Builds on the Kov8 limits, which in turn build on the common ones, so a change to either also
// reaches Kov9 unless it is overridden below. The Kov8 call has to stay first, since it rewrites
// the restrictions, units, tiles and maximum size set here.
void LumoInitPlatformLimitsKov9(LumoPlatform& platform, const CWorkaroundTable& workarounds) {
    LumoInitPlatformLimitsKov8(platform, workarounds);
    // Raises height and width from 2048, while the depth of a volume stays limited to 2048.
    platform.restrictions.texture3D.maxHeight = 16384;
    platform.restrictions.texture3D.maxWidth = 16384;
    platform.alignment.controlSurface = {128, 64};
    platform.alignment.compressedBlocks = {4, 4};
    // Replaces the partial copy with the full table, which gives the standard tile modes their
    // shapes. In each tiled entry width times height times depth equals the size. For multisampled
    // modes that size is the share of one sample: 128 * 256 = 32768 for 2 samples, half of 64 KB.
    platform.tiles = kTiles;
    // The operand is widened before the shift, as shifting a 32-bit value by 38 would be
    // undefined. The result is 128 times the common limit, so sizes up to it need 64-bit
    // arithmetic.
    platform.maxResourceSize = uint64_t{1} << 38;
}

}  // namespace QUARN
