// What the layouts of all generations share: alignment units, tile mode, pitch and size.

#include "lumo/layout.h"

#include <algorithm>
#include <bit>

namespace QUARN {
namespace {

using enum LumoFlag;
using Type = LumoResourceType;

// Textures of type 1D, 3D and cube are matched before these lists are consulted. A type that is
// none of those and stands in neither list has no layout function, and its layout ends in
// NoLayoutForType.
constexpr LumoRanges kTypesLaidOut2D = {2, {8, 10}, {19, 20}, 22, 26, 30};
constexpr LumoRanges kTypesLaidOutLinearly = {{5, 6}, {11, 18}, 21, {23, 25}, 27};

constexpr LumoAlignmentUnit kRowAlignmentKov9 = {64, 0};
constexpr LumoAlignmentUnit kMultisampleControlAlignmentKov9 = {16, 4};
constexpr uint32_t kExtraTileBaseAlignment = 4 * 1024 * 1024;

// Bits that LumoTexFillPitchAndSize adds to a surface's tileStatus. W-major has its own bit here
// although it shares the tile table entry of Y-major.
enum TileStatus : uint32_t { kStatusWMajor = 0x2, kStatusXMajor = 0x4, kStatusYMajor = 0x8, kStatusUntiled = 0x10 };

// The position of an element size within a group of five tile modes: 8 bits give 0 and 128 bits
// give 4. Sizes that are not listed, such as 24 or 96 bits, give 0 as well.
uint32_t ElementSizeIndex(const LumoSurface& surface) {
    switch (surface.bitsPerElement) {
    case 16: return 1;
    case 32: return 2;
    case 64: return 3;
    case 128: return 4;
    default: return 0;
    }
}

// Returns an index into the tile table, or nothing for a type or sample count that has no standard
// tile. Callers then leave the surface's alignment or tile mode as it was.
std::optional<uint32_t> StandardTileMode(const LumoSurface& surface) {
    const bool small = surface.flags.Has(StandardTile4K);
    const uint32_t element = ElementSizeIndex(surface);
    switch (surface.type) {
    case Type::Texture1D: return (small ? kTileMode1D4K : kTileMode1D64K) + element;
    case Type::Texture3D: return (small ? kTileMode3D4K : kTileMode3D64K) + element;
    case Type::Texture2D:
    case Type::Cube:
        if (small) return kTileMode2D4K + element;
        // The group is found by the logarithm of the sample count, which must therefore be a power
        // of two. A count of 0 fails this test too.
        if (!std::has_single_bit(surface.sampleCount) || surface.sampleCount > 16) return std::nullopt;
        // Four samples of 32 bits give 23 + 2 * 5 + 2 = 35. The largest result, 16 samples of 128
        // bits, is 47, just below the first 3D mode.
        return kTileMode2D64K + std::countr_zero(surface.sampleCount) * kLumoElementSizeCount + element;
    default: return std::nullopt;
    }
}

// The levels of a standard-tiled surface are aligned to whole tiles.
void AlignToStandardTile(LumoSurface& surface) {
    const std::optional<uint32_t> mode = StandardTileMode(surface);
    if (!mode) return;
    const LumoTileInfo& tile = LumoContext().platform.tiles[*mode];
    if (surface.type == Type::Texture1D) {
        // This width already counts elements, so it is not shifted as the byte width below is.
        surface.horizontalAlignment = tile.width;
        return;
    }
    // Converts bytes to elements: a tile 256 bytes wide holds 256 >> 2 = 64 elements of 32 bits.
    surface.horizontalAlignment = tile.width >> ElementSizeIndex(surface);
    surface.verticalAlignment = tile.height;
    if (surface.type == Type::Texture3D) surface.depthAlignment = tile.depth;
}

// The first match decides, so the order matters: a block-compressed format, for example, gets its
// block unit even if a depth or stencil flag is set.
LumoAlignmentUnit AlignmentUnitOf(const LumoSurface& surface) {
    const LumoAlignmentUnits& units = LumoContext().platform.alignment;
    const LumoResourceFlags& flags = surface.flags;
    const LumoFormatEntry& format = LumoGetFormatEntry(surface.format);
    const bool kov9 = LumoIsAtLeast(RenderCoreFamily::Kov9);

    if (kov9 && surface.type == Type::Texture1D) return kRowAlignmentKov9;
    if (format.blockCompressed) {
        // Turns a unit in blocks into pixels. With 6 x 5 blocks, a unit of 4 x 4 blocks becomes 24
        // x 20 pixels.
        return {units.compressedBlocks.horizontal * format.block.width,
                units.compressedBlocks.vertical * format.block.height};
    }
    if (LumoFormatIsPackedYuv(surface.format)) return units.packedYuv;
    if (flags.HasAny(Depth, HierarchicalDepth)) {
        return {surface.bitsPerElement == 16 ? 8 : units.depth.horizontal, units.depth.vertical};
    }
    if (flags.Has(SeparateStencil)) return units.separateStencil;
    if (flags.Has(UnalignedColumns)) return units.unalignedColumns;
    if (flags.Has(ControlSurface) && flags.HasAny(ControlsXMajor, ControlsYMajor)) return units.controlSurface;
    if (flags.Has(ControlSurface) && kov9 && surface.sampleCount > 1) return kMultisampleControlAlignmentKov9;

    const CWorkaroundTable& workarounds = LumoContext().workarounds;
    const bool needsRowPairs =
        (workarounds.Has(Workaround::AlignWideElementsToRowPairs) && surface.bitsPerElement == 96) ||
        (workarounds.Has(Workaround::AlignRgb8ToRowPairs) && surface.format == LumoFormat::R8G8B8Unorm);
    // The row pairs apply only to single-sampled surfaces before Kov8. The horizontal unit stays
    // the ordinary one.
    if (needsRowPairs && surface.sampleCount <= 1 && !LumoIsAtLeast(RenderCoreFamily::Kov8)) {
        return {units.other.horizontal, 2};
    }
    return units.other;
}

void SetAlignmentUnit(LumoSurface& surface, LumoAlignmentUnit unit) {
    surface.horizontalAlignment = unit.horizontal;
    surface.verticalAlignment = unit.vertical;
}

uint32_t TileStatusOf(const LumoResourceFlags& flags) {
    if (flags.Has(TiledY) || flags.HasStandardTile()) return kStatusYMajor;
    if (flags.Has(TiledX)) return kStatusXMajor;
    if (flags.Has(TiledW)) return kStatusWMajor;
    return 0;
}

// Each step works on the result of the one before. With 128-byte tiles, 300 bytes become 384, an
// extra column with a 128-byte alignment makes 512, and a power-of-two pitch leaves that
// unchanged. The extra column is added before the power-of-two step so that the final pitch
// includes it.
uint64_t TiledPitch(const LumoSurface& surface, uint64_t rowBytes, const LumoRestrictions& limits) {
    constexpr uint32_t kWidePitchAlignment = 2048;
    const uint32_t tileWidth = TileOf(surface).width;
    if (surface.flags.Has(WideTiledPitch)) rowBytes = RoundUp(rowBytes, kWidePitchAlignment);
    rowBytes = RoundUp(rowBytes, tileWidth);
    if (surface.flags.Has(ExtraTileColumn)) rowBytes = RoundUp(rowBytes, limits.extraTilePitchAlignment) + tileWidth;
    if (limits.powerOfTwoPitch) rowBytes = LumoRoundUpPow2(static_cast<int64_t>(rowBytes));
    return RoundUp(rowBytes, limits.tiledPitchAlignment);
}

// Places the two regions and returns the rows that the surface then needs.
uint64_t PlaceTwoRegions(LumoSurface& surface, uint64_t rows) {
    const LumoResourceFlags& flags = surface.flags;
    // Takes positions in rows and stores them in bytes as well, so rowPitch must be final before
    // this is called.
    const auto place = [&](uint64_t firstRow, uint64_t secondRow, uint64_t wholeRows) {
        surface.regionOffsets = {static_cast<uint32_t>(firstRow * surface.rowPitch),
                                 static_cast<uint32_t>(secondRow * surface.rowPitch)};
        surface.rowsOfBothRegions = static_cast<uint32_t>(wholeRows);
        surface.bytesOfBothRegions = static_cast<uint32_t>(wholeRows * surface.rowPitch);
    };

    if (LumoContext().skuFeatures.Has(SkuFeature::StackedSurfaceRegions)) {
        // The first region lies in the second slice and the second region at the start of the
        // surface.
        if (flags.Has(RegionsAreSlices) && surface.arraySize == 2) {
            place(surface.arrayPitch, 0, rows);
        } else if (flags.Has(Overlay)) {
            // The surface doubles, with the first region in the lower half: 100 rows give offsets
            // of 100 and 0 rows and 200 rows in all.
            place(rows, 0, 2 * rows);
            rows *= 2;
        } else if (flags.Has(Scanout)) {
            place(0, 0, rows);
        }
        return rows;
    }

    const uint64_t height = surface.baseHeight;
    const uint64_t regionRows = uint64_t{surface.regionRows[0]} + surface.regionRows[1];
    // With a height of 1080 and region rows of 32 and 40, regionRows is 72 and this is 2200. In
    // all three branches below, the first region then starts at row 72 and the second at row 1080.
    const uint64_t framePairRows = surface.regionRows[1] + 2 * height;
    if (flags.Has(RegionsAreSlices)) {
        // Replaces the row count that the caller had rounded, so it has to be rounded to whole
        // tiles again.
        rows = RoundUp(framePairRows, TileOf(surface).height);
        place(regionRows, height, rows);
    } else if (flags.Has(Overlay)) {
        rows = regionRows + height;
        place(regionRows, height, rows);
    } else if (flags.Has(Scanout)) {
        place(regionRows, height, framePairRows);
    }
    return rows;
}

// Adds what the GPU may read beyond a buffer's end, and fills the last page unless that belongs to the application.
uint64_t PaddedSize(const LumoSurface& surface, uint64_t size) {
    if (surface.type == Type::Buffer && LumoContext().workarounds.Has(Workaround::PadBuffers) &&
        !surface.flags.HasAny(NoBufferPadding, SystemMemory, UnpaddedData, UnpaddedResults, UnpaddedState,
                              UnpaddedHeap)) {
        // With 4096-byte pages, a buffer of 5000 bytes becomes 8192 plus the overfetch, on Kov8 as
        // well as before it; one of 9000 bytes becomes 16384 plus the overfetch on Kov8 but 12288
        // before.
        size = RoundUp(size, LumoIsAtLeast(RenderCoreFamily::Kov8) ? 2 * kPageSize : kPageSize) + kLumoOverfetchBytes;
    }
    return IsInUnalignedHostMemory(surface) ? size : RoundUp(size, kPageSize);
}

// The base width of these types is their length in bytes.
bool LumoTexLayoutLinear(LumoSurface& surface, const LumoRestrictions& limits) {
    uint64_t rowBytes = surface.baseWidth;
    if (surface.type == Type::Buffer && surface.arraySize > 1) {
        // The array is laid out as one long row. A product that saturates exceeds the 32-bit
        // maxPitch, so it fails rather than wrapping to a small pitch.
        rowBytes = SaturatingProduct(rowBytes, surface.arraySize);
        if (rowBytes > limits.maxPitch) return false;
    }
    rowBytes = RoundUp(std::max<uint64_t>(rowBytes, limits.minPitch), limits.linearPitchAlignment);
    return LumoTexFillPitchAndSize(surface, rowBytes, surface.baseHeight, limits);
}

LumoLayoutFunction LayoutFunctionFor(Type type) {
    if (type == Type::Texture1D) return LumoContext().layOut1D;
    if (type == Type::Texture3D) return LumoContext().layOut3D;
    if (type == Type::Cube) return LumoContext().layOutCube;
    if (IsAnyOf(type, kTypesLaidOut2D)) return LumoContext().layOut2D;
    if (IsAnyOf(type, kTypesLaidOutLinearly)) return LumoTexLayoutLinear;
    return nullptr;
}

}  // namespace

// Settles the limits, then the alignment, then the tile mode, and finally lets the type's function
// compute pitch and size. Planar formats branch off before the tile mode is selected. Failure is
// reported apart from a type that has no layout function, and the surface may already have been
// changed in either case.
LumoLayoutResult LumoResCalcLayout(LumoSurface& surface) {
    std::optional<LumoRestrictions> limits = LumoTexGetRestrictions(surface);
    if (!limits || surface.maxLod > kLumoMaxLod || !FitsIn32Bits(surface.baseWidth)) return LumoLayoutResult::Failed;
    // Must precede the alignment and tile mode steps, because a sample count of 0 has no
    // multisample tile group.
    surface.sampleCount = std::max(surface.sampleCount, 1u);
    LumoTexSetAlignment(surface);

    bool laidOut = false;
    if (LumoFormatIsPlanar(surface.format)) {
        laidOut = LumoTexLayoutPlanar(surface, *limits);
    } else {
        LumoTexSelectTileMode(surface);
        const LumoLayoutFunction layOut = LayoutFunctionFor(surface.type);
        if (!layOut) return LumoLayoutResult::NoLayoutForType;
        laidOut = layOut(surface, *limits);
    }
    // The pitch is checked only now, since rounding and extra columns can push it over the limit.
    return laidOut && surface.rowPitch <= limits->maxPitch ? LumoLayoutResult::Success : LumoLayoutResult::Failed;
}

void LumoTexSetAlignment(LumoSurface& surface) {
    // A unit that the caller has set is kept, along with everything below. One nonzero half is
    // enough to count as set, as a 1D texture on Kov9 has a vertical unit of 0.
    if (surface.horizontalAlignment != 0 || surface.verticalAlignment != 0) return;

    surface.depthAlignment = 0;
    if (surface.flags.HasStandardTile() && LumoIsAtLeast(RenderCoreFamily::Kov9)) {
        AlignToStandardTile(surface);
    } else {
        SetAlignmentUnit(surface, AlignmentUnitOf(surface));
    }

    // For unaligned host memory the units chosen above may be replaced. Memory that is neither an
    // image nor written by the GPU keeps them.
    if (!IsInUnalignedHostMemory(surface)) return;
    if (surface.flags.Has(Image)) {
        SetAlignmentUnit(surface, LumoContext().platform.alignment.hostMemoryImage);
    } else if (surface.flags.Has(GpuWritten)) {
        SetAlignmentUnit(surface, {LumoFormatIsPlanar(surface.format) ? 2u : 1u, 1});
    }
}

void LumoTexSelectTileMode(LumoSurface& surface) {
    if (surface.flags.HasStandardTile()) {
        // A surface without a matching standard tile keeps the mode it came with.
        surface.tileMode = StandardTileMode(surface).value_or(surface.tileMode);
        return;
    }
    constexpr std::pair<LumoFlag, LumoTileMode> kByPrecedence[] = {
        {TiledY, kTileModeYMajor}, {TiledX, kTileModeXMajor}, {TiledW, kTileModeYMajor}, {Linear, kTileModeUntiled}};
    // When several tiling flags are set, the earliest in the list wins: TiledY with Linear gives
    // Y-major. With none set, both flags and mode stay as they are.
    for (const auto& [tiling, mode] : kByPrecedence) {
        if (surface.flags.Has(tiling)) {
            surface.flags.SelectTiling(tiling);
            surface.tileMode = mode;
            return;
        }
    }
}

// Turns the bytes of a row and the number of rows into the final pitch, size and base alignment.
// Fails when the tile mode lies outside the table or the size exceeds the platform's limit. On a
// size failure the pitch and tile status are already written, while size and base alignment are
// not.
bool LumoTexFillPitchAndSize(LumoSurface& surface, uint64_t rowBytes, uint64_t rows, const LumoRestrictions& limits) {
    if (surface.tileMode >= kTileModeCount) return false;

    rowBytes = std::max<uint64_t>(rowBytes, limits.minPitch);
    if (TileOf(surface).size == 0) {
        surface.tileStatus |= kStatusUntiled;
        surface.rowPitch = RoundUp(rowBytes, limits.linearPitchAlignment);
    } else {
        surface.tileStatus |= TileStatusOf(surface.flags);
        surface.rowPitch = TiledPitch(surface, rowBytes, limits);
        // Tiled memory is used in whole tiles: 100 rows with tiles 32 rows high become 128.
        rows = RoundUp(rows, TileOf(surface).height);
    }

    const uint64_t maxSize = LumoContext().platform.maxResourceSize;
    const bool twoRegions = surface.flags.Has(TwoRegions);
    // Placing the regions uses the pitch set above and may change the row count, so it comes
    // between the two. The saturating product makes an overflow fail the limit check.
    uint64_t size = SaturatingProduct(twoRegions ? PlaceTwoRegions(surface, rows) : rows, surface.rowPitch);
    // Padding is skipped for a size already over the limit, because rounding up a saturated value
    // would wrap it to a small one. Padding may itself cross the limit, so the check follows it.
    // Surfaces with two regions are not padded.
    if (!twoRegions && size <= maxSize) size = PaddedSize(surface, size);
    if (size > maxSize) return false;
    surface.size = size;

    LumoTexCombineBaseAlignment(surface, limits);
    if (surface.flags.Has(ExtraTileColumn) && LumoContext().workarounds.Has(Workaround::AlignExtraTileSurfaces)) {
        // Overrides the alignment just combined, so it must come after that call.
        surface.baseAlignment = kExtraTileBaseAlignment;
    }
    return true;
}

// Leaves an alignment that satisfies both sides. If one is a multiple of the other, the larger
// stays: 64 with a limit of 4096 gives 4096. Otherwise their product is used, a common multiple
// but not always the least: 48 with 64 gives 3072.
void LumoTexCombineBaseAlignment(LumoSurface& surface, const LumoRestrictions& limits) {
    if (surface.baseAlignment == 0 || limits.baseAlignment % surface.baseAlignment == 0) {
        surface.baseAlignment = limits.baseAlignment;
    } else if (surface.baseAlignment % limits.baseAlignment != 0) {
        surface.baseAlignment *= limits.baseAlignment;
    }
}

// Gives 512 for 384 and leaves a power of two as it is. Values below 2, negative ones included,
// give 1, and values above 2 to the 62nd give 0.
uint64_t LumoRoundUpPow2(int64_t value) {
    if (value < 2) return 1;
    return value > int64_t{1} << 62 ? 0 : std::bit_ceil(static_cast<uint64_t>(value));
}

// Samples are spread over pairs of pixels, so an odd width is first rounded up to a pair. A width
// of 5 makes 3 pairs, which is 12 with 4 samples and 24 with 8; a unit of 16 then gives 16 and 32.
// With other sample counts only the unit applies, and a width of 0 yields one unit.
uint64_t LumoExpandWidth(uint64_t width, uint32_t unit, uint32_t samples) {
    const uint64_t pixelPairs = DivideRoundUp(std::max<uint64_t>(width, 1), 2);
    if (samples == 2 || samples == 4) width = 4 * pixelPairs;
    if (samples == 8 || samples == 16) width = 8 * pixelPairs;
    return RoundUp(std::max<uint64_t>(width, unit), unit);
}

// Together with the width, 2 x 2 pixels become 4 x 2 with two samples, 4 x 4 with four, 8 x 4 with
// eight and 8 x 8 with sixteen, before the units are applied.
uint64_t LumoExpandHeight(uint64_t height, uint32_t unit, uint32_t samples) {
    // Two and eight samples spread twice as far across as down.
    return LumoExpandWidth(height, unit, samples == 2 || samples == 8 ? samples / 2 : samples);
}

}  // namespace QUARN
