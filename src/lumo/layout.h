// The steps that lay out a surface. Private to the library. Each reads the global context and changes only the surface
// or request that it is given. Dimensions are computed in 64 bits, so that an oversized surface is refused, not
// wrapped.
#pragma once

#include <cstdint>
#include <optional>

#include "lumo/global_context.h"
#include "lumo/resource.h"
#include "shared/source/checked_math.h"

namespace QUARN {

enum class LumoLayoutResult { Success = 0, Failed = 1, NoLayoutForType = 2 };

// The alignment units that an array pitch leaves spare: each mip level below level 1 may waste one.
inline constexpr uint32_t kLumoSpareMipUnits = 12;

// How far some adapters read beyond the last page of a surface.
inline constexpr uint32_t kLumoOverfetchBytes = 16;

LumoLayoutResult LumoResCalcLayout(LumoSurface& surface);

// Rewrites a hierarchical-depth, control or separate-stencil surface into the plain surface that holds it.
bool LumoResPrepareAuxSurface(LumoSurface& surface);

// Fits a laid-out resource into application memory that is not page-aligned.
bool LumoResPlaceInHostMemory(LumoResourceInfo& resource);

// The limits of the surface's type and purposes, merged; none for a surface that names no purpose that has limits.
std::optional<LumoRestrictions> LumoResGetRestrictions(const LumoSurface& surface);

// The same from type, format and flags alone, which is what a layout works against.
std::optional<LumoRestrictions> LumoTexGetRestrictions(const LumoSurface& surface);

bool LumoTexLayout2DKov7(LumoSurface& surface, const LumoRestrictions& limits);
bool LumoTexLayout2DKov8(LumoSurface& surface, const LumoRestrictions& limits);
bool LumoTexLayout3D(LumoSurface& surface, const LumoRestrictions& limits);
bool LumoTexLayout1DKov9(LumoSurface& surface, const LumoRestrictions& limits);
bool LumoTexLayoutKov9(LumoSurface& surface, const LumoRestrictions& limits);
bool LumoTexLayoutPlanar(LumoSurface& surface, LumoRestrictions& limits);

void LumoTexSetAlignment(LumoSurface& surface);
void LumoTexSelectTileMode(LumoSurface& surface);
bool LumoTexFillPitchAndSize(LumoSurface& surface, uint64_t rowBytes, uint64_t rows, const LumoRestrictions& limits);
void LumoTexCombineBaseAlignment(LumoSurface& surface, const LumoRestrictions& limits);

// Where a mip level lies within the mip tail of a standard tile, in bytes.
uint32_t LumoTexMipTailSlotOffset(const LumoSurface& surface, uint32_t lod);

// The offset of a depth slice of a volume before Kov9.
uint64_t LumoTex3DSliceOffset(const LumoSurface& surface, uint32_t lod, uint32_t slice);

// By how much the pitch of a planar format's chroma planes is smaller than its row pitch.
uint32_t LumoTexChromaPitchDivisor(LumoFormat format);

// The smallest power of two not below `value`; 0 when that is 2^63 or more.
uint64_t LumoRoundUpPow2(int64_t value);

// A dimension widened for the samples that are interleaved in it, then rounded up to at least one unit.
uint64_t LumoExpandWidth(uint64_t width, uint32_t unit, uint32_t samples);
uint64_t LumoExpandHeight(uint64_t height, uint32_t unit, uint32_t samples);

// The tables give a unit of 0 where there is nothing to align to.
constexpr uint64_t RoundUp(uint64_t value, uint64_t unit) { return unit == 0 ? value : AlignUp(value, unit); }

// The untiled entry for an index beyond the table, which only a foreign description can hold.
inline const LumoTileInfo& TileOf(const LumoSurface& surface) {
    return LumoContext().platform.tiles[surface.tileMode < kTileModeCount ? surface.tileMode : kTileModeUntiled];
}

// The samples of these surfaces widen their dimensions; those of any other become array slices.
inline bool InterleavesSamples(const LumoSurface& surface) {
    return surface.flags.HasAny(LumoFlag::Depth, LumoFlag::SeparateStencil);
}

inline bool IsTiledVolume(const LumoSurface& surface) {
    return surface.type == LumoResourceType::Texture3D && !surface.flags.Has(LumoFlag::Linear);
}

inline bool IsInUnalignedHostMemory(const LumoSurface& surface) {
    return surface.flags.Has(LumoFlag::SystemMemory) && !surface.noHostMemory && !surface.hostMemoryAligned;
}

}  // namespace QUARN
