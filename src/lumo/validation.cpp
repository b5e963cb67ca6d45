// The rules that a description must meet before it may be laid out.

#include <bit>

#include "lumo/layout.h"

namespace QUARN {
namespace {

using enum LumoFlag;
using Type = LumoResourceType;

// Standard tiles and multisampling lean on this test to keep out formats whose elements are not
// single pixels.
bool IsPlainFormat(LumoFormat format) {
    return !LumoFormatIsBlockCompressed(format) && !LumoFormatIsPlanar(format) && !LumoFormatIsPackedYuv(format);
}

bool IsStandardTileValid(const LumoSurface& surface) {
    if (!LumoIsAtLeast(RenderCoreFamily::Kov9)) return false;
    // Y tiling is the normal case. A 1D texture must be linear instead, and a buffer may be
    // either.
    if (!surface.flags.Has(TiledY) || surface.type == Type::Texture1D) {
        if (!surface.flags.Has(Linear) || (surface.type != Type::Texture1D && surface.type != Type::Buffer)) {
            return false;
        }
    }
    if (IsPlainFormat(surface.format)) {
        // Admits 8, 16, 32, 64 and 128 bits; 96 lies in the range but is no power of two.
        return std::has_single_bit(surface.bitsPerElement) && surface.bitsPerElement >= 8 &&
               surface.bitsPerElement <= 128;
    }
    return LumoFormatIsBlockCompressed(surface.format) && surface.format != LumoFormat::Compressed8x4;
}

bool IsTilingValid(const LumoSurface& surface) {
    const LumoResourceFlags& flags = surface.flags;
    const bool kov9 = LumoIsAtLeast(RenderCoreFamily::Kov9);
    // At least one kind of layout must be named, since the later rules only exclude combinations.
    if (!flags.Has(Linear) && !flags.HasMajorTiling()) return false;
    // From Kov9 on, X tiling without Y tiling is left to 2D and display surfaces.
    if (kov9 && flags.Has(TiledX) && !flags.Has(TiledY) && surface.type != Type::Texture2D &&
        surface.type != Type::Display) {
        return false;
    }
    if (flags.HasStandardTile() && !IsStandardTileValid(surface)) return false;
    if (flags.Has(TiledW) && !LumoIsAtLeast(RenderCoreFamily::Kov8)) return false;
    if (flags.Has(ExtraTileColumn) && (!kov9 || flags.HasAny(Linear, TiledX))) return false;
    return !(flags.Has(Depth) && flags.Has(TiledX));
}

bool LumoResCheckRenderTargetFormat(const LumoSurface& surface) {
    const LumoFormatEntry& format = LumoGetFormatEntry(surface.format);
    // The format matters only for render targets; any other surface passes.
    return !surface.flags.Has(RenderTarget) || (format.renderCapable && format.supported);
}

bool IsScanoutValid(const LumoSurface& surface) {
    // A display surface has to be a scanout surface, while other types may be one too, as long as
    // they are not overlays.
    return surface.flags.Has(Scanout) ? !surface.flags.Has(Overlay) : surface.type != Type::Display;
}

bool IsHostMemoryValid(const LumoSurface& surface) {
    if (!IsInUnalignedHostMemory(surface)) return true;
    // One of the listed flags is enough, but the shape rules all apply: no volume, cube, mip chain
    // or planar format in such memory.
    return surface.flags.HasAny(DwordData, GpuWritten, Image, ByteData, Linear, SharedVirtualMemory) &&
           surface.type != Type::Texture3D && surface.type != Type::Cube && surface.maxLod == 0 &&
           !LumoFormatIsPlanar(surface.format);
}

// The width must be a multiple of the result, so a GroupsOf32 surface may be 64 wide but not 48.
uint32_t WidthGranularity(LumoFormat format) {
    switch (format) {
    case LumoFormat::GroupsOf2: return 2;
    case LumoFormat::GroupsOf4: return 4;
    case LumoFormat::GroupsOf32: return 32;
    default: return 1;
    }
}

bool IsWithinLimits(const LumoSurface& surface) {
    const std::optional<LumoRestrictions> limits = LumoResGetRestrictions(surface);
    // Without restrictions there is nothing to measure against, so the surface is refused.
    if (!limits) return false;
    if (surface.flags.Has(SeparateFields) && surface.format != LumoFormat::Nv12) return false;

    // Other types skip the array limit, whatever their array size says.
    const bool hasArrayLimit =
        surface.type == Type::Texture1D || surface.type == Type::Texture2D || surface.type == Type::Cube;
    if (hasArrayLimit && surface.arraySize > limits->maxArraySize) return false;
    // A hierarchical-depth surface was checked before its slices were folded into its height.
    if (!surface.flags.Has(HierarchicalDepth) &&
        (surface.baseHeight > limits->maxHeight || surface.baseWidth > limits->maxWidth)) {
        return false;
    }
    // These limits also hold for hierarchical depth. The cap on maxLod is what lets
    // LumoTexMipTailStart use kLumoMaxLod + 1 for a surface without a tail.
    return surface.depth <= limits->maxDepth && surface.baseWidth % WidthGranularity(surface.format) == 0 &&
           surface.baseHeight >= limits->minHeight && surface.baseWidth >= limits->minWidth &&
           surface.maxLod <= kLumoMaxLod;
}

bool IsSamplingValid(const LumoSurface& surface) {
    // Counts of 0 and 1 both mean a single sample and skip the rules below.
    if (surface.sampleCount <= 1) return true;
    const bool kov9 = LumoIsAtLeast(RenderCoreFamily::Kov9);
    // Several samples need a 2D texture, and may be combined with mips only from Kov9 on.
    if (surface.type != Type::Texture2D || (surface.maxLod != 0 && !kov9)) return false;
    if (!surface.flags.HasAny(Depth, HierarchicalDepth, GpuWritten, SeparateStencil)) return false;
    if (surface.flags.Has(StandardTile4K) || !IsPlainFormat(surface.format)) return false;
    // Counts of 4 and 8 pass on any generation, 2 needs Kov8 and 16 needs Kov9. Other counts, such
    // as 3 or 32, are refused.
    switch (surface.sampleCount) {
    case 2: return LumoIsAtLeast(RenderCoreFamily::Kov8);
    case 4:
    case 8: return true;
    case 16: return kov9;
    default: return false;
    }
}

bool IsControlSurfaceValid(const LumoSurface& surface) {
    // Before Kov8 a control surface must be a 2D texture with a single level; later generations
    // lift that rule.
    if (surface.flags.Has(ControlSurface) && !LumoIsAtLeast(RenderCoreFamily::Kov8) &&
        (surface.type != Type::Texture2D || surface.maxLod != 0)) {
        return false;
    }
    // An auxiliary surface must itself carry the control and GpuWritten flags, so setting
    // AuxSurface alone fails.
    return !surface.flags.Has(AuxSurface) ||
           (LumoIsAtLeast(RenderCoreFamily::Kov9) && surface.flags.Has(ControlSurface) &&
            surface.flags.Has(GpuWritten) && surface.sampleCount <= 1);
}

bool IsShapeValid(const LumoSurface& surface) {
    // Cube faces must be square. Buffers and linear blocks are one row high, with their extent in
    // the width. Types not listed have no rule here.
    switch (surface.type) {
    case Type::Texture1D:
    case Type::Texture2D:
    case Type::Texture3D: return surface.baseWidth != 0 && surface.baseHeight != 0;
    case Type::Cube: return surface.baseWidth != 0 && surface.baseWidth == surface.baseHeight;
    case Type::LinearBlock:
    case Type::Buffer: return surface.baseHeight == 1;
    default: return true;
    }
}

}  // namespace

// Checks the main surface only and stops at the first broken rule, without telling which it was.
// Element sizes are single bits or whole bytes, so 12 bits are refused.
bool LumoResValidateParams(const LumoResourceInfo& resource) {
    const LumoSurface& surface = resource.main;
    return (surface.bitsPerElement == 1 || surface.bitsPerElement % 8 == 0) && IsTilingValid(surface) &&
           LumoResCheckRenderTargetFormat(surface) && IsScanoutValid(surface) && IsHostMemoryValid(surface) &&
           IsWithinLimits(surface) && IsSamplingValid(surface) && IsControlSurfaceValid(surface) &&
           IsShapeValid(surface);
}

}  // namespace QUARN
