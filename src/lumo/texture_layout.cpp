// Places the mip levels and slices of textures, per generation. In the 2D layouts level 1 lies below level 0 and the
// smaller levels are stacked to the right of level 1; the slices follow one another an array pitch apart.

#include <algorithm>
#include <bit>
#include <numeric>

#include "lumo/layout.h"

namespace QUARN {
namespace {

using enum LumoFlag;
using Type = LumoResourceType;

// An element of a control surface stands for a block of its main surface, so it needs fewer rows and columns.
struct Narrowing {
    // Both shifts divide by a power of two, so the default of 0 leaves a size in pixels unchanged.
    uint32_t columnShift = 0;
    uint32_t rowShift = 0;
};

// The shift drops by one each time the element size doubles: a 32-bit shift of 3 gives 3, 2 and 1
// for 32, 64 and 128 bits, that is 8, 4 and 2 columns to an element. Other sizes return 0, which
// leaves the columns alone even where the rows are narrowed.
uint32_t ControlColumnShift(const LumoSurface& surface, uint32_t shiftOf32Bits) {
    switch (surface.bitsPerElement) {
    case 32: return shiftOf32Bits;
    case 64: return shiftOf32Bits - 1;
    case 128: return shiftOf32Bits - 2;
    default: return 0;
    }
}

// A Y-major control surface of 64-bit elements gets {2, 5}, so 256 by 256 pixels become 64 columns
// by 8 rows. The Y-major flag is tested first and wins if both are set.
Narrowing NarrowingKov8(const LumoSurface& surface) {
    if (!surface.flags.Has(ControlSurface)) return {};
    if (surface.flags.Has(ControlsYMajor)) return {ControlColumnShift(surface, 3), 5};
    if (surface.flags.Has(ControlsXMajor)) return {ControlColumnShift(surface, 4), 4};
    return {};
}

// Only Y-major control surfaces are narrowed here, and an element spans 16 rows, against 32 in
// NarrowingKov8.
Narrowing NarrowingKov9(const LumoSurface& surface) {
    if (!surface.flags.Has(ControlSurface) || !surface.flags.Has(ControlsYMajor)) return {};
    return {ControlColumnShift(surface, 3), 4};
}

// Interleaved samples enlarge the width and height of a level. Otherwise SettleSliceCount
// multiplies the slices by the sample count, so the samples are counted in one place or the other,
// not in both.
uint32_t SampleFactor(const LumoSurface& surface) { return InterleavesSamples(surface) ? surface.sampleCount : 1; }

uint64_t AlignedWidth(const LumoSurface& surface, uint32_t lod) {
    return LumoExpandWidth(surface.baseWidth >> lod, surface.horizontalAlignment, SampleFactor(surface));
}

// The result is in rows of pixels. It must pass through StoredRows before it is multiplied by a
// row pitch, because blocks, stencil and control elements cover several rows.
uint64_t AlignedHeight(const LumoSurface& surface, uint32_t lod) {
    return LumoExpandHeight(surface.baseHeight >> lod, surface.verticalAlignment, SampleFactor(surface));
}

// The elements of a row in memory that hold `width` pixels. Separate stencil keeps two rows of pixels in each.
uint64_t StoredColumns(const LumoSurface& surface, uint64_t width, Narrowing narrowing = {}) {
    // Blocks are counted here, so 64 pixels in blocks 4 wide make 16 elements. The narrowing is
    // ignored for compressed formats and for separate stencil.
    if (LumoFormatIsBlockCompressed(surface.format)) return width / LumoFormatGetBlockDims(surface.format).width;
    return surface.flags.Has(SeparateStencil) ? width * 2 : width >> narrowing.columnShift;
}

uint64_t StoredRows(const LumoSurface& surface, uint64_t height, Narrowing narrowing = {}) {
    if (LumoFormatIsBlockCompressed(surface.format)) return height / LumoFormatGetBlockDims(surface.format).height;
    // Halving the rows balances the doubled columns in StoredColumns: 64 by 64 stencil pixels are
    // stored as 128 columns by 32 rows, still 4096 elements. The two functions must change
    // together.
    return surface.flags.Has(SeparateStencil) ? height / 2 : height >> narrowing.rowShift;
}

// Multiplying before dividing keeps elements smaller than a byte countable: 16 elements of 1 bit
// make 2 bytes.
uint64_t BytesOf(const LumoSurface& surface, uint64_t elements) { return elements * surface.bitsPerElement / 8; }

bool PacksSlices(const LumoSurface& surface) { return surface.flags.HasAny(PackSlicesByFour, PackSlicesByThree); }

// Ask this after SettleSliceCount, which may clear the packing flags that PacksSlices reads. A
// single cube counts as sliced because of its faces.
bool HasSlices(const LumoSurface& surface) {
    return surface.arraySize > 1 || surface.type == Type::Cube || PacksSlices(surface);
}

bool CanPackSlices(const LumoSurface& surface, uint64_t slices) {
    using enum LumoFormat;
    constexpr LumoFormat kPackable[] = {R8G8B8A8Unorm, R8G8B8A8Srgb,  B8G8R8A8Unorm,
                                        B8G8R8A8Srgb,  B8G8R8X8Unorm, B8G8R8X8Srgb};
    // Comparing the slices with the array size rules out cubes, volumes deeper than 1 and samples
    // stored as slices, since they multiply the count. An array size of 0 fails as well, because
    // its slice count is raised to 1.
    return slices < 3 && slices == surface.arraySize && std::ranges::count(kPackable, surface.format) != 0 &&
           ((surface.flags.Has(PackSlicesByFour) && surface.baseWidth % 16 == 0) ||
            (surface.flags.Has(PackSlicesByThree) && surface.baseWidth % 12 == 0));
}

// The slices to make room for. Drops a request for packing that the surface does not qualify for.
uint64_t SettleSliceCount(LumoSurface& surface, uint32_t depth = 1) {
    constexpr uint64_t kPackedSlices = 4;
    // The 64-bit first factor keeps the whole product from wrapping at 32 bits. An array size of 0
    // counts as 1, so an array of 2 cubes gives 6 * 2 = 12 slices, and 3 slices with 4 separate
    // samples also give 12.
    const uint64_t slices = uint64_t{surface.type == Type::Cube ? kLumoCubeFaces : 1} * depth *
                            (InterleavesSamples(surface) ? 1 : surface.sampleCount) * std::max(surface.arraySize, 1u);
    if (CanPackSlices(surface, slices)) return kPackedSlices;
    // Finish2D and HasSlices read these flags later, so a refused request must not stay set: the
    // columns would shrink without the rows of packed slices to make up for it.
    surface.flags.Clear(PackSlicesByFour, PackSlicesByThree);
    return slices;
}

// The height of a slice with room for a whole mip chain.
uint64_t MipChainPitch(const LumoSurface& surface, uint64_t level0, uint64_t level1) {
    // The smaller levels stand beside level 1 and may reach further down than it does; the spare
    // units make room for that. Heights of 64 and 32 with an alignment of 4 give 96 + 4 *
    // kLumoSpareMipUnits.
    return level0 + level1 + kLumoSpareMipUnits * surface.verticalAlignment;
}

uint64_t MipChainPitch(const LumoSurface& surface) {
    return MipChainPitch(surface, AlignedHeight(surface, 0), AlignedHeight(surface, 1));
}

bool AlignsSlicesToTiles(const LumoSurface& surface) {
    return surface.flags.Has(RegionsAreSlices) && LumoContext().skuFeatures.Has(SkuFeature::StackedSurfaceRegions);
}

// The rows of the levels up to `lastLod`, where `rowsOf` gives those of one level.
template <typename RowsOf>
uint64_t MipChainRows(const LumoSurface& surface, uint32_t lastLod, RowsOf rowsOf) {
    // A lone level is returned without the rounding to the vertical alignment that the last line
    // applies to the levels below level 0.
    if (lastLod == 0) return rowsOf(0);
    uint64_t stacked = 0;
    for (uint32_t lod = 2; lod <= lastLod; ++lod) stacked += rowsOf(lod);
    // Level 1 and the stack beside it share the same rows, so only the taller of them counts.
    // Levels of 16, 8, 4, 4 and 4 rows with an alignment of 4 stack up to 12 beside 8 and need 16
    // + 12 = 28 rows.
    return rowsOf(0) + RoundUp(std::max(rowsOf(1), stacked), surface.verticalAlignment);
}

// Needs the final row pitch, so the layout must have passed Finish2D. `rowsOf` and the narrowing
// have to match those used for the size, or levels would overlap or run past the end.
template <typename RowsOf>
uint64_t MipOffset(const LumoSurface& surface, uint32_t lod, Narrowing narrowing, RowsOf rowsOf) {
    uint64_t row = lod == 0 ? 0 : rowsOf(0);
    // Level 1 is left out because the stack begins level with its top. With levels of 16, 8 and 4
    // rows, levels 1 and 2 start at row 16 and level 3 at row 20.
    for (uint32_t above = 2; above < lod; ++above) row += rowsOf(above);
    const uint64_t x = lod < 2 ? 0 : BytesOf(surface, StoredColumns(surface, AlignedWidth(surface, 1), narrowing));
    return x + static_cast<uint32_t>(row * surface.rowPitch);
}

bool FinishTexture(LumoSurface& surface, uint64_t rowBytes, uint64_t rows, const LumoRestrictions& limits) {
    // The minimum is applied before the rounding, so that a pitch raised to it still ends up
    // aligned.
    rowBytes = RoundUp(std::max<uint64_t>(rowBytes, limits.minPitch), limits.linearPitchAlignment);
    rowBytes = RoundUp(rowBytes, TileOf(surface).width);
    rows = RoundUp(rows, TileOf(surface).height);
    // The sampler reads these formats up to a row and a few bytes beyond their end.
    if (LumoFormatIsPackedYuv(surface.format) || surface.bitsPerElement == 96 || surface.bitsPerElement == 48) {
        // The extra rows depend on the final pitch: the narrower a row, the more rows it takes to
        // cover the overfetched bytes. They come on top of whole tiles, so the sum can be odd, and
        // it is made even below.
        rows += 1 + DivideRoundUp<uint64_t>(kLumoOverfetchBytes, rowBytes);
    }
    return LumoTexFillPitchAndSize(surface, rowBytes, RoundUp(rows, 2), limits);
}

bool Finish2D(LumoSurface& surface, uint64_t rows, Narrowing narrowing, const LumoRestrictions& limits) {
    uint64_t width = AlignedWidth(surface, 0);
    // Levels 1 and 2 lie side by side and can be wider than level 0 once alignment has widened
    // them: aligned widths of 4, 4 and 4 need 8 columns.
    if (surface.maxLod >= 2) width = std::max(width, AlignedWidth(surface, 1) + AlignedWidth(surface, 2));

    uint64_t columns = StoredColumns(surface, width, narrowing);
    // The columns equal the width only if no block, stencil or narrowing conversion changed them.
    // Two slices 64 wide, packed by four, then take 64 * 2 / 4 = 32 columns, while the rows still
    // hold the four slices that SettleSliceCount returned.
    if (PacksSlices(surface) && columns == width) {
        columns = width * surface.arraySize / (surface.flags.Has(PackSlicesByFour) ? 4 : 3);
    }
    surface.flags.Set(MipsBelow);
    surface.flags.Clear(MipsBeside);
    return FinishTexture(surface, BytesOf(surface, columns), rows, limits);
}

void SetSliceSize(LumoSurface& surface, uint64_t bytes) {
    surface.lockSliceSize = surface.offsets[LumoSurface::kRenderSliceSize] = bytes;
}

// Reads the row pitch through `offsetOf`, so it must follow a successful Finish2D. Slots above
// maxLod keep their old contents.
void SetMipOffsets(LumoSurface& surface, uint64_t (&offsetOf)(const LumoSurface&, uint32_t lod)) {
    for (uint32_t lod = 0; lod <= surface.maxLod; ++lod) {
        surface.offsets[LumoSurface::MipSlot(lod)] = offsetOf(surface, lod);
    }
}

// Kov7 and Kov8

constexpr uint32_t kAstcRowAlignment = 4;

// The lambda holds a reference to the surface and must not outlive it. ASTC rows are rounded after
// the conversion to blocks, so 6 rows of blocks become 8.
auto LevelRowsKov7(const LumoSurface& surface) {
    return [&surface](uint32_t lod) {
        const uint64_t rows = StoredRows(surface, AlignedHeight(surface, lod));
        return LumoGetFormatEntry(surface.format).astc ? RoundUp(rows, kAstcRowAlignment) : rows;
    };
}

uint64_t LumoTexMipChainRows(const LumoSurface& surface) {
    return MipChainRows(surface, surface.maxLod, LevelRowsKov7(surface));
}

uint64_t LumoTexMipOffsetKov7(const LumoSurface& surface, uint32_t lod) {
    return MipOffset(surface, lod, {}, LevelRowsKov7(surface));
}

// Returns stored rows, whereas LumoTexArrayPitchKov8 returns rows of pixels that its caller still
// converts. With arraySpacing set, a slice has room for level 0 alone, which is enough only
// without mips.
uint64_t LumoTexArrayPitchKov7(const LumoSurface& surface) {
    return StoredRows(surface, surface.arraySpacing ? AlignedHeight(surface, 0) : MipChainPitch(surface));
}

uint64_t LumoTexArrayPitchKov8(const LumoSurface& surface) {
    // The pitch must be a whole number of blocks and a multiple of four.
    const uint32_t blockHeight = LumoFormatGetBlockDims(surface.format).height;
    // The least common multiple meets both demands at once: blocks 5 high give a unit of 20, and
    // blocks 6 high give 12. Uncompressed formats get 1, which makes the roundings to it do
    // nothing.
    const uint32_t unit = LumoFormatIsBlockCompressed(surface.format) ? std::lcm(blockHeight, kAstcRowAlignment) : 1;

    uint64_t pitch = RoundUp(AlignedHeight(surface, 0), unit);
    if (surface.maxLod != 0) pitch = MipChainPitch(surface, pitch, RoundUp(AlignedHeight(surface, 1), unit));
    if (AlignsSlicesToTiles(surface)) pitch = RoundUp(pitch, TileOf(surface).height);
    // Spare mip units and tile rounding can leave a height that is no multiple of the unit, so
    // block heights such as 5 or 6 are rounded once more.
    return blockHeight % kAstcRowAlignment == 0 ? pitch : RoundUp(pitch, unit);
}

// Volumes before Kov9: the slices of level m lie 2^m to a row, and the levels below one another.

uint32_t SlicesOfLevel(const LumoSurface& surface, uint32_t lod) { return std::max(surface.depth >> lod, 1u); }

// A volume 16 deep has 8 slices at level 1, two to a row, so that level takes 4 rows of slices. At
// level 2 its 4 slices fit in a single row.
uint64_t LumoTex3DRows(const LumoSurface& surface, uint32_t lod) {
    return DivideRoundUp(SlicesOfLevel(surface, lod), 1u << lod) *
           StoredRows(surface, AlignedHeight(surface, lod), NarrowingKov8(surface));
}

// Adds up the same rows per level that LumoTexLayout3D summed for the size, which keeps the last
// level inside the allocation. It needs the row pitch to be set.
void LumoTex3DMipOffsets(LumoSurface& surface) {
    uint64_t offset = 0;
    for (uint32_t lod = 0; lod <= surface.maxLod; ++lod) {
        surface.offsets[LumoSurface::VolumeMipSlot(lod)] = offset;
        offset += LumoTex3DRows(surface, lod) * surface.rowPitch;
    }
    surface.lockSliceSize = StoredRows(surface, AlignedHeight(surface, 0), NarrowingKov8(surface)) * surface.rowPitch;
}

// Kov9

bool IsInMipTail(const LumoSurface& surface, uint32_t lod) {
    // The flag comes first because the layout functions set mipTailStartLod only for standard
    // tiles.
    return surface.flags.HasStandardTile() && lod >= surface.mipTailStartLod;
}

// The levels of the mip tail share one tile, which lies where the first of them would.
uint32_t PlacedLod(const LumoSurface& surface, uint32_t lod) {
    return IsInMipTail(surface, lod) ? surface.mipTailStartLod : lod;
}

uint32_t OffsetInMipTail(const LumoSurface& surface, uint32_t lod) {
    return IsInMipTail(surface, lod) ? LumoTexMipTailSlotOffset(surface, lod) : 0;
}

uint32_t LumoTexMipTailStart(const LumoSurface& surface) {
    // A start beyond the highest level that validation admits means that no level is in a tail.
    if (surface.maxLod == 0) return kLumoMaxLod + 1;
    // The range test relies on the enumerators from Texture1D to Cube being consecutive. Types
    // outside it start their tail at level 0.
    if (surface.type < Type::Texture1D || surface.type > Type::Cube) return 0;

    const LumoTileInfo& tile = TileOf(surface);
    const auto fitsTail = [&](uint32_t lod) {
        return surface.baseWidth >> lod <= tile.mipTailWidth &&
               (surface.type == Type::Texture1D || surface.baseHeight >> lod <= tile.mipTailHeight) &&
               (surface.type != Type::Texture3D || surface.depth >> lod <= tile.mipTailDepth);
    };
    // With a tail of 64 by 64, a 512 by 256 texture enters it at level 3, which is 64 by 32. The
    // loop stops at maxLod without testing it, so the last level starts the tail at the latest.
    uint32_t lod = 0;
    while (lod < surface.maxLod && !fitsTail(lod)) ++lod;
    return lod;
}

uint64_t LumoTexArrayPitchKov9(const LumoSurface& surface) {
    const LumoTileInfo& tile = TileOf(surface);
    const uint64_t height = surface.maxLod != 0 ? MipChainPitch(surface) : AlignedHeight(surface, 0);
    const bool wholeTiles = IsTiledVolume(surface) || AlignsSlicesToTiles(surface);
    // A tile depth of 0 counts as 1, or the whole pitch would become 0.
    return RoundUp(std::max(tile.depth, 1u) * height, wholeTiles ? tile.height : surface.verticalAlignment);
}

// Serves both the total rows and the slice size, which therefore agree. Turning rows into blocks
// undoes the tile rounding of the pitch: 64 rows in blocks 4 high become 16, which a tile 64 high
// brings back to 64.
uint64_t SliceRowsKov9(const LumoSurface& surface) {
    const uint64_t rows = StoredRows(surface, LumoTexArrayPitchKov9(surface), NarrowingKov9(surface));
    const bool wholeTiles = LumoFormatIsBlockCompressed(surface.format) && IsTiledVolume(surface);
    return wholeTiles ? RoundUp(rows, TileOf(surface).height) : rows;
}

auto LevelRowsKov9(const LumoSurface& surface) {
    return [&surface](uint32_t lod) -> uint64_t {
        // Level 0 keeps its own aligned height even when the tail starts there; any other tail
        // level takes the height of the shared tile.
        if (lod != 0 && IsInMipTail(surface, lod)) return TileOf(surface).height;
        return StoredRows(surface, AlignedHeight(surface, lod), NarrowingKov9(surface));
    };
}

uint64_t LumoTexMipChainRowsKov9(const LumoSurface& surface) {
    // Stopping at the first tail level counts the shared tile once: with maxLod 8 and a tail from
    // level 5, levels 0 to 5 are summed.
    return MipChainRows(surface, PlacedLod(surface, surface.maxLod), LevelRowsKov9(surface));
}

uint64_t LumoTexMipOffsetKov9(const LumoSurface& surface, uint32_t lod) {
    // Tail levels get the same tile position from MipOffset and differ only by their slot inside
    // it.
    return MipOffset(surface, PlacedLod(surface, lod), NarrowingKov9(surface), LevelRowsKov9(surface)) +
           OffsetInMipTail(surface, lod);
}

void LumoTex1DMipOffsetsKov9(LumoSurface& surface) {
    // Uses the array pitch, which must be set beforehand; it is 0 for a single slice, and so is
    // the slice size.
    SetSliceSize(surface, static_cast<uint32_t>(BytesOf(surface, surface.arrayPitch)));
    for (uint32_t lod = 0; lod <= surface.maxLod; ++lod) {
        uint64_t x = 0;
        // Levels follow one another along one row, and tail levels stop counting where the tail
        // begins. Widths of 256 and 128 put level 2 at element 384, or byte 1536 with 32-bit
        // elements.
        for (uint32_t before = 0; before < PlacedLod(surface, lod); ++before) x += AlignedWidth(surface, before);
        surface.offsets[LumoSurface::MipSlot(lod)] = surface.bitsPerElement / 8 * x + OffsetInMipTail(surface, lod);
    }
}

}  // namespace

bool LumoTexLayout2DKov7(LumoSurface& surface, const LumoRestrictions& limits) {
    const uint64_t slices = SettleSliceCount(surface);
    // Must run before the array pitch is computed, which reads arraySpacing.
    if (slices > 1 && surface.maxLod == 0 && !surface.flags.HasAny(Depth, HierarchicalDepth, SeparateStencil)) {
        surface.arraySpacing = 1;
    }
    const uint64_t sliceRows = LumoTexArrayPitchKov7(surface);
    // A single slice takes the exact height of its mip chain; several take a full pitch each,
    // including the last.
    if (!Finish2D(surface, slices > 1 ? sliceRows * slices : LumoTexMipChainRows(surface), {}, limits)) return false;

    // Samples stored as slices belong to the same array slice, so the slice size spans them all: 4
    // such samples make it four times the pitch.
    const uint32_t samplesAsSlices = InterleavesSamples(surface) ? 1 : surface.sampleCount;
    SetSliceSize(surface, HasSlices(surface) ? surface.rowPitch * sliceRows * samplesAsSlices : 0);
    SetMipOffsets(surface, LumoTexMipOffsetKov7);
    return true;
}

bool LumoTexLayout2DKov8(LumoSurface& surface, const LumoRestrictions& limits) {
    const uint64_t slices = SettleSliceCount(surface);
    const Narrowing narrowing = NarrowingKov8(surface);
    const uint64_t arrayPitch = slices > 1 ? LumoTexArrayPitchKov8(surface) : 0;
    const uint64_t sliceRows = StoredRows(surface, arrayPitch, narrowing);
    // Kept in rows of pixels, while the size below uses stored rows. It is 0 for a single slice,
    // and that 0 does not reach SetSliceSize as a size, since HasSlices holds only where more than
    // one slice was settled.
    surface.arrayPitch = static_cast<uint32_t>(arrayPitch);
    if (!Finish2D(surface, slices > 1 ? sliceRows * slices : LumoTexMipChainRows(surface), narrowing, limits)) {
        return false;
    }

    SetSliceSize(surface, HasSlices(surface) ? surface.rowPitch * sliceRows : 0);
    SetMipOffsets(surface, LumoTexMipOffsetKov7);
    return true;
}

bool LumoTexLayout3D(LumoSurface& surface, const LumoRestrictions& limits) {
    const Narrowing narrowing = NarrowingKov8(surface);
    uint64_t columns = 0;
    uint64_t rows = 0;
    for (uint32_t lod = 0; lod <= surface.maxLod; ++lod) {
        // A level may have fewer slices than its row could hold: at level 2 of a volume 4 deep,
        // one slice is left where four would fit.
        const uint32_t slicesPerRow = std::min(SlicesOfLevel(surface, lod), 1u << lod);
        columns = std::max(columns, slicesPerRow * StoredColumns(surface, AlignedWidth(surface, lod), narrowing));
        rows += LumoTex3DRows(surface, lod);
    }
    if (!FinishTexture(surface, BytesOf(surface, columns), rows, limits)) return false;

    // The offsets are multiples of the row pitch that FinishTexture has just settled.
    LumoTex3DMipOffsets(surface);
    return true;
}

// Expects a finished LumoTexLayout3D, whose level offset it adds to the place of the slice. Slice
// 6 of level 2 lies in column 6 % 4 = 2 of slice row 6 / 4 = 1.
uint64_t LumoTex3DSliceOffset(const LumoSurface& surface, uint32_t lod, uint32_t slice) {
    const uint32_t slicesPerRow = 1u << lod;
    const uint64_t x = BytesOf(surface, slice % slicesPerRow * StoredColumns(surface, AlignedWidth(surface, lod)));
    const uint64_t row = slice / slicesPerRow * StoredRows(surface, AlignedHeight(surface, lod));
    return surface.offsets[LumoSurface::VolumeMipSlot(lod)] + static_cast<uint32_t>(x + row * surface.rowPitch);
}

bool LumoTexLayoutKov9(LumoSurface& surface, const LumoRestrictions& limits) {
    // Comes first because the rows and the mip offsets below depend on where the tail starts.
    if (surface.flags.HasStandardTile()) surface.mipTailStartLod = LumoTexMipTailStart(surface);
    const bool volume = surface.type == Type::Texture3D;
    // Volumes are laid out like arrays here, with one slice for each unit of level 0 depth.
    const uint64_t slices = SettleSliceCount(surface, volume ? surface.depth : 1);

    surface.arrayPitch = slices > 1 ? static_cast<uint32_t>(LumoTexArrayPitchKov9(surface)) : 0;
    const uint64_t rows = slices > 1 ? SliceRowsKov9(surface) * slices : LumoTexMipChainRowsKov9(surface);
    if (!Finish2D(surface, rows, NarrowingKov9(surface), limits)) return false;

    // A volume gets a slice size even at depth 1. SliceRowsKov9 computes the pitch afresh, so the
    // arrayPitch of 0 stored for a single slice does no harm.
    SetSliceSize(surface, volume || HasSlices(surface) ? surface.rowPitch * SliceRowsKov9(surface) : 0);
    SetMipOffsets(surface, LumoTexMipOffsetKov9);
    return true;
}

bool LumoTexLayout1DKov9(LumoSurface& surface, const LumoRestrictions& limits) {
    surface.flags.Clear(TiledW, TiledX, TiledY);
    surface.flags.Set(Linear);
    if (surface.flags.HasStandardTile()) surface.mipTailStartLod = LumoTexMipTailStart(surface);

    // Each level adds half of the total so far. That is more than it needs, but the other drivers reckon the same way.
    uint64_t width = AlignedWidth(surface, 0);
    // Widths that are already aligned grow from 256 to 384 and then 576, where the levels
    // themselves need 448. Ending at the first tail level adds the tile of the tail once.
    for (uint32_t lod = 1; lod <= PlacedLod(surface, surface.maxLod); ++lod) {
        width += IsInMipTail(surface, lod)
                     ? TileOf(surface).width
                     : LumoExpandWidth(width / 2, surface.horizontalAlignment, SampleFactor(surface));
    }

    const uint32_t slices = std::max(surface.arraySize, 1u);
    const uint64_t sliceBytes = surface.bitsPerElement / 8 * width;
    surface.arrayPitch = slices > 1 ? static_cast<uint32_t>(RoundUp(width, surface.horizontalAlignment)) : 0;
    surface.rowPitch = 0;
    // The 32-bit test on one slice also keeps the product within 64 bits, so the comparison with
    // the maximum cannot be fooled by a wrap. On failure the pitches are already written, but the
    // size and offsets are not.
    if (!FitsIn32Bits(sliceBytes) || sliceBytes * slices > LumoContext().platform.maxResourceSize) return false;

    surface.size = RoundUp(sliceBytes * slices, kPageSize);
    LumoTex1DMipOffsetsKov9(surface);
    LumoTexCombineBaseAlignment(surface, limits);
    return true;
}

// The level must not lie before the tail, or the unsigned subtraction wraps; OffsetInMipTail
// checks this first.
uint32_t LumoTexMipTailSlotOffset(const LumoSurface& surface, uint32_t lod) {
    using Slots = std::array<uint32_t, 16>;
    static constexpr Slots kFlatSlots = {32768, 16384, 8192, 4096, 2048, 1536, 1280, 1024,
                                         768,   512,   256,  192,  128,  64,   0,    0};
    static constexpr Slots kOtherSlots = {32768, 16384, 8192, 4096, 2048, 1024, 768, 512,
                                          448,   384,   320,  256,  192,  128,  64,  0};
    constexpr uint32_t kFirstSlotOfSmallTile = 4;

    const bool flat = surface.type == Type::Texture2D || surface.type == Type::Cube;
    if (!flat && surface.type != Type::Texture1D && surface.type != Type::Texture3D) return 0;

    // Each doubling of the samples halves what the tile holds of one of them, which skips a slot.
    uint32_t slot = lod - surface.mipTailStartLod;
    // Small tiles begin at the fifth entry, 2048, which is half of their 4096 bytes. The sample
    // count plays no part for them.
    if (surface.flags.Has(StandardTile4K)) {
        slot += kFirstSlotOfSmallTile;
    } else if (flat && std::has_single_bit(surface.sampleCount)) {
        // With a tail from level 5 and 4 samples, level 7 gets slot 2 + 2 = 4 and so offset 2048.
        slot += std::countr_zero(surface.sampleCount);
    }
    const Slots& slots = flat ? kFlatSlots : kOtherSlots;
    return slot < slots.size() ? slots[slot] : 0;
}

}  // namespace QUARN
