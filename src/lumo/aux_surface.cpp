// Turns the description of a surface that accompanies another into that of the plain surface which holds it.

#include <algorithm>

#include "lumo/layout.h"

namespace QUARN {
namespace {

using enum LumoFlag;
using Type = LumoResourceType;

// Changes the format and the bits per element together, so that the two can't disagree in later
// size computations.
void SetFormat(LumoSurface& surface, LumoFormat format) {
    surface.format = format;
    surface.bitsPerElement = LumoGetFormatEntry(format).bitsPerElement;
}

// A cube counts each face as a slice, so a limit of 2048 slices admits 341 cubes. Only a volume
// may be deeper than 1, and its array size may then be at most 1.
bool FitsHierarchicalDepth(const LumoSurface& surface) {
    const LumoRestrictions& limits = LumoContext().platform.restrictions.stencilOrHierarchicalDepth;
    const bool volume = surface.type == Type::Texture3D;
    const uint32_t maxArraySize = volume ? 1 : limits.maxArraySize / (surface.type == Type::Cube ? kLumoCubeFaces : 1);
    return surface.baseWidth != 0 && surface.baseWidth <= limits.maxWidth && surface.baseHeight != 0 &&
           surface.baseHeight <= limits.maxHeight && surface.depth <= (volume ? limits.maxDepth : 1) &&
           surface.arraySize <= maxArraySize && surface.maxLod <= kLumoMaxLod;
}

uint32_t FlatSliceCount(const LumoSurface& surface) {
    const uint32_t arraySize = std::max(surface.arraySize, 1u);
    if (surface.type == Type::Cube) return kLumoCubeFaces * arraySize;
    return surface.type == Type::Texture1D || surface.type == Type::Texture2D ? arraySize : 0;
}

// Hierarchical depth keeps a byte for every two pixels, in blocks of 16 x 8 pixels.
bool PrepareHierarchicalDepth(LumoSurface& surface) {
    constexpr uint32_t kBlockWidth = 16;
    constexpr uint32_t kBlockHeight = 8;
    if (!FitsHierarchicalDepth(surface)) return false;

    const bool kov8 = LumoIsAtLeast(RenderCoreFamily::Kov8);
    const uint32_t samples = LumoIsAtLeast(RenderCoreFamily::Kov9) ? 1 : surface.sampleCount;
    // Reads the height through a reference, so the rows must be totalled before baseHeight is
    // overwritten below.
    const auto levelRows = [&](uint32_t lod) {
        return LumoExpandHeight(surface.baseHeight >> lod, kBlockHeight, samples);
    };

    uint64_t rows = 0;
    uint32_t arraySize = 1;
    if (surface.type == Type::Texture3D) {
        // A volume stacks the slices of all its levels, each level having half the slices of the
        // one before but at least one. With 4 slices and level heights of 64, 32 and 16, that is
        // 256 + 64 + 16 = 336 rows, halved to 168.
        for (uint32_t lod = 0; lod <= surface.maxLod; ++lod) {
            rows += std::max(surface.depth >> lod, 1u) * levelRows(lod);
        }
        rows /= 2;
        if (kov8) arraySize = 0;
    } else if (kov8) {
        // Level 1 lies beside the stack of the smaller levels, so only the taller of the two adds
        // rows. Heights of 64, 32, 16 and 8 give (64 + max(32, 24)) / 2 = 48. The slices go into
        // the array size.
        uint64_t stacked = 0;
        for (uint32_t lod = 2; lod <= surface.maxLod; ++lod) stacked += levelRows(lod);
        rows = (levelRows(0) + (surface.maxLod != 0 ? std::max(levelRows(1), stacked) : 0)) / 2;
        arraySize = FlatSliceCount(surface);
    } else {
        // Before Kov8 the slices are folded into the height instead. One slice pitch covers levels
        // 0 and 1 plus spare units, even when there is a single level.
        const uint64_t slicePitch = levelRows(0) + levelRows(1) + kLumoSpareMipUnits * kBlockHeight;
        rows = RoundUp(slicePitch * FlatSliceCount(surface) / 2, kBlockHeight);
    }

    surface.type = Type::Texture2D;
    SetFormat(surface, LumoFormat::Generic8);
    // The width keeps one byte per pixel while the rows were halved above, which makes the byte
    // for every two pixels.
    surface.baseWidth = LumoExpandWidth(surface.baseWidth, kBlockWidth, samples);
    surface.baseHeight = static_cast<uint32_t>(rows);
    surface.depth = 1;
    surface.arraySize = arraySize;
    surface.maxLod = 0;
    surface.sampleCount = 1;
    surface.driverSampleData = 0;
    if (kov8) {
        surface.horizontalAlignment = kBlockWidth;
        surface.verticalAlignment = kBlockHeight / 2;
    }
    surface.flags.SelectTiling(TiledY);
    return true;
}

// Before Kov8 the layout knows nothing of control surfaces, so the description itself is scaled down.
void ScaleControlSurfaceKov7(LumoSurface& surface) {
    struct Scale {
        uint32_t rowAlignment, bytesPerElement, heightAlignment, rowsPerElement;
    };
    // A Y-tiled surface of 1920 x 1080 with 32 bits has rows of 7680 bytes, already a multiple of
    // 512, hence width 240; the height rounds up to 1152, hence 36. With the workaround the rows
    // align to 1024, which gives 8192 bytes and width 256.
    const Scale scale = surface.flags.Has(TiledY) ? Scale{512, 32, 128, 32} : Scale{1024, 64, 64, 16};
    const uint32_t widening = LumoContext().workarounds.Has(Workaround::WideControlSurfaces) ? 2 : 1;
    // Must be taken before SetFormat changes the bits per element to those of the control surface.
    const uint64_t rowBytes = surface.baseWidth * surface.bitsPerElement / 8;

    SetFormat(surface, LumoFormat::R8Uint);
    surface.baseWidth = RoundUp(rowBytes, scale.rowAlignment * widening) / scale.bytesPerElement;
    surface.baseHeight =
        static_cast<uint32_t>(RoundUp(surface.baseHeight, scale.heightAlignment) / scale.rowsPerElement);
}

bool PrepareSingleSampleControl(LumoSurface& surface) {
    LumoResourceFlags& flags = surface.flags;
    const bool kov8 = LumoIsAtLeast(RenderCoreFamily::Kov8);
    if (flags.HasAny(Linear, TiledW) || (flags.Has(TiledX) && LumoIsAtLeast(RenderCoreFamily::Kov9))) return false;
    if (!kov8 && (surface.maxLod != 0 || surface.arraySize > 1)) return false;
    if (surface.bitsPerElement != 32 && surface.bitsPerElement != 64 && surface.bitsPerElement != 128) return false;

    if (kov8) {
        // Records how the main surface is tiled while its flags still say so;
        // PrepareControlSurface then selects Y tiling for the control surface itself.
        flags.Assign(ControlsXMajor, flags.Has(TiledX));
        flags.Assign(ControlsYMajor, flags.Has(TiledY) || flags.HasStandardTile());
    } else {
        ScaleControlSurfaceKov7(surface);
    }
    return true;
}

// One element per pixel, wide enough to say for each sample where its colour is kept.
void PrepareMultisampleControl(LumoSurface& surface) {
    // Each sample needs an index among the samples: 4 of 2 bits fill 8 bits, 8 of 3 bits need 24
    // and take 32, 16 of 4 bits fill 64.
    switch (surface.sampleCount) {
    case 2:
    case 4: SetFormat(surface, LumoFormat::R8Uint); break;
    case 8: SetFormat(surface, LumoFormat::R32Uint); break;
    default: SetFormat(surface, LumoFormat::Generic64); break;
    }
    LumoTexSetAlignment(surface);
    surface.sampleCount = 1;
}

bool PrepareControlSurface(LumoSurface& surface) {
    bool accepted = true;
    if (surface.sampleCount > 1) {
        PrepareMultisampleControl(surface);
    } else {
        accepted = PrepareSingleSampleControl(surface);
    }
    // Happens on refusal too, so a false result doesn't mean that the surface is unchanged.
    surface.flags.SelectTiling(TiledY);
    return accepted;
}

bool PrepareSeparateStencil(LumoSurface& surface) {
    if (surface.baseWidth == 0 || surface.baseHeight == 0) return false;
    surface.flags.SelectTiling(LumoIsAtLeast(RenderCoreFamily::Kov8) ? TiledW : TiledY);
    return true;
}

}  // namespace

// The first flag that matches decides, in this order. A surface with none of them is accepted as
// it is.
bool LumoResPrepareAuxSurface(LumoSurface& surface) {
    if (surface.flags.Has(HierarchicalDepth)) return PrepareHierarchicalDepth(surface);
    if (surface.flags.Has(ControlSurface)) return PrepareControlSurface(surface);
    if (surface.flags.Has(SeparateStencil)) return PrepareSeparateStencil(surface);
    return true;
}

}  // namespace QUARN
