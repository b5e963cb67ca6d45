// Lays out the formats that keep a luma plane and one or two chroma planes in one allocation.

#include <algorithm>

#include "lumo/layout.h"

namespace QUARN {
namespace {

using enum LumoFlag;

enum class Chroma {
    Stacked,             // two planes below the luma, each padded to whole macroblocks
    SideBySide,          // two planes that share one band of rows
    EndToEnd,            // two planes with rows of their own, shorter, pitch
    Interleaved,         // one plane that holds both components
    InterleavedUntiled,  // the same at half the pitch
};

struct PlanarRule {
    LumoRanges formats;
    Chroma chroma;
    uint32_t subsampling;  // rows of luma per row of chroma
    bool secondPlaneFirst = false;
};

const PlanarRule kPlanarRules[] = {
    {{324, 347, 350, 352, 360}, Chroma::Stacked, 1},
    {{342}, Chroma::Stacked, 2, true},
    {{344, 349, 351}, Chroma::Stacked, 2},
    {{348}, Chroma::Stacked, 4},
    {{343}, Chroma::SideBySide, 2, true},
    {{345}, Chroma::SideBySide, 2},
    {{{340, 341}}, Chroma::EndToEnd, 2},
    {{367}, Chroma::EndToEnd, 2, true},
    {{368}, Chroma::EndToEnd, 4, true},
    {{353}, Chroma::InterleavedUntiled, 1},
    {{{354, 357}}, Chroma::Interleaved, 2},
    {{358}, Chroma::Interleaved, 1},
};

constexpr LumoRanges kTiledInRowPairs = {{342, 345}, 354, 367};
constexpr uint32_t kMacroblockRows = 16;
constexpr uint32_t kLinearPitchAlignment = 64;

struct PlanePosition {
    uint64_t x;  // in bytes
    uint64_t y;
};

const PlanarRule* FindRule(LumoFormat format) {
    const auto rule =
        std::ranges::find_if(kPlanarRules, [&](const PlanarRule& r) { return IsAnyOf(format, r.formats); });
    return rule != std::end(kPlanarRules) ? rule : nullptr;
}

uint64_t PaddedRows(const LumoSurface& surface, uint32_t subsampling) {
    return RoundUp(DivideRoundUp(surface.baseHeight, subsampling), kMacroblockRows);
}

uint64_t EndToEndPlaneBytes(const LumoSurface& surface, uint64_t rowBytes, uint32_t subsampling) {
    return DivideRoundUp<uint64_t>(rowBytes, subsampling) * DivideRoundUp(surface.baseHeight, subsampling);
}

// Keeps a requested tiling only if the chroma starts on a row where the hardware can address a tiled plane.
void LumoTexPlanarTiling(LumoSurface& surface, uint64_t chromaRow) {
    const bool rowPairs =
        LumoContext().workarounds.Has(Workaround::TilePlanesInRowPairs) && IsAnyOf(surface.format, kTiledInRowPairs);
    if (chromaRow % (rowPairs ? 2 : LumoContext().platform.planarTilingAlignment) != 0) {
        surface.flags.Clear(TiledX, TiledY);
    }
}

// The rows of all planes together. Drops a tiling that the arrangement does not allow.
uint64_t ArrangePlanes(LumoSurface& surface, const PlanarRule& rule, uint64_t& rowBytes) {
    const uint64_t height = surface.baseHeight;
    switch (rule.chroma) {
    case Chroma::Stacked: return PaddedRows(surface, 1) + 2 * PaddedRows(surface, rule.subsampling);
    case Chroma::SideBySide:
        rowBytes = RoundUp(rowBytes, 2);
        return PaddedRows(surface, 1) + PaddedRows(surface, 1) / 2;
    case Chroma::EndToEnd:
        surface.flags.Clear(TiledX, TiledY, StandardTile4K, StandardTile64K);
        surface.flags.Set(Linear);
        return height + DivideRoundUp(2 * EndToEndPlaneBytes(surface, rowBytes, rule.subsampling), rowBytes);
    case Chroma::InterleavedUntiled:
        surface.flags.Clear(TiledX, TiledY);
        surface.flags.Set(Linear);
        return 2 * height;
    case Chroma::Interleaved: break;
    }
    rowBytes = RoundUp(rowBytes, 2);
    LumoTexPlanarTiling(surface, height);
    return height + DivideRoundUp(height, rule.subsampling);
}

// The two luma fields come first, then the two chroma fields; each has one of the plane slots.
uint64_t ArrangeFields(LumoSurface& surface) {
    const uint64_t lumaRows = RoundUp(surface.baseHeight, surface.verticalAlignment);
    const uint64_t chromaRows = RoundUp(DivideRoundUp(surface.baseHeight, 2), surface.verticalAlignment);
    surface.arraySize = 2;
    if (!LumoIsAtLeast(RenderCoreFamily::Kov8)) surface.arraySpacing = 1;
    surface.lockSliceSize = 0;
    std::ranges::copy(std::array<uint64_t, kLumoPlaneCount>{0, lumaRows, 2 * lumaRows, 2 * lumaRows + chromaRows},
                      &surface.offsets[LumoSurface::PlaneYSlot(0)]);
    return 2 * (lumaRows + chromaRows);
}

// The chroma planes in the order in which they lie in memory.
std::pair<PlanePosition, PlanePosition> ChromaPositions(const LumoSurface& surface, const PlanarRule& rule) {
    const uint64_t height = surface.baseHeight;
    const uint64_t pitch = surface.rowPitch;
    const uint64_t paddedLuma = PaddedRows(surface, 1);
    switch (rule.chroma) {
    case Chroma::Stacked: return {{0, paddedLuma}, {0, paddedLuma + PaddedRows(surface, rule.subsampling)}};
    case Chroma::SideBySide: return {{0, paddedLuma}, {pitch / 2, paddedLuma}};
    case Chroma::EndToEnd: {
        const uint64_t planeBytes = EndToEndPlaneBytes(surface, pitch, rule.subsampling);
        return {{0, height}, {planeBytes % pitch, height + planeBytes / pitch}};
    }
    default: return {{0, height}, {0, height}};
    }
}

void LumoTexPlanarOffsets(LumoSurface& surface, const PlanarRule& rule) {
    const auto place = [&](LumoPlane plane, PlanePosition position) {
        surface.offsets[LumoSurface::PlaneXSlot(static_cast<uint32_t>(plane))] = position.x;
        surface.offsets[LumoSurface::PlaneYSlot(static_cast<uint32_t>(plane))] = position.y;
    };
    const auto [front, back] = ChromaPositions(surface, rule);
    place(LumoPlane::Luma, {0, 0});
    place(LumoPlane::FirstChroma, rule.secondPlaneFirst ? back : front);
    place(LumoPlane::SecondChroma, rule.secondPlaneFirst ? front : back);
}

// Every plane's pitch must be aligned, also where it is a fraction of the row pitch.
void RaisePitchAlignments(LumoRestrictions& limits, const LumoSurface& surface) {
    for (uint32_t* value : {&limits.linearPitchAlignment, &limits.extraTilePitchAlignment, &limits.tiledPitchAlignment,
                            &limits.minPitch}) {
        if (surface.flags.Has(Linear)) *value = std::max(*value, kLinearPitchAlignment);
        *value *= LumoTexChromaPitchDivisor(surface.format);
    }
}

}  // namespace

uint32_t LumoTexChromaPitchDivisor(LumoFormat format) {
    const PlanarRule* rule = FindRule(format);
    if (rule && rule->chroma == Chroma::EndToEnd) return rule->subsampling;
    return rule && rule->chroma == Chroma::InterleavedUntiled ? 2 : 1;
}

bool LumoTexLayoutPlanar(LumoSurface& surface, LumoRestrictions& limits) {
    surface.flags.Assign(Linear, !surface.flags.Has(ExtraTileColumn));
    surface.tileMode = kTileModeUntiled;
    const PlanarRule* rule = FindRule(surface.format);
    uint64_t rowBytes = surface.baseWidth * surface.bitsPerElement / 8;
    if (!rule || rowBytes == 0) return false;

    const bool fields =
        surface.flags.Has(SeparateFields) && (surface.format == LumoFormat::Nv12 || surface.format == LumoFormat::Nv21);
    const uint64_t rows = fields ? ArrangeFields(surface) : ArrangePlanes(surface, *rule, rowBytes);
    LumoTexSelectTileMode(surface);
    RaisePitchAlignments(limits, surface);
    if (!LumoTexFillPitchAndSize(surface, rowBytes, RoundUp(rows, 2), limits)) return false;
    if (fields) return true;

    LumoTexPlanarOffsets(surface, *rule);
    if (surface.arraySize > 1) {
        const uint64_t size = SaturatingProduct(surface.size, surface.arraySize);
        if (size > LumoContext().platform.maxResourceSize) return false;
        surface.lockSliceSize = surface.size;
        surface.size = size;
    }
    return true;
}

}  // namespace QUARN
