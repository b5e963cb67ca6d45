// Chooses and merges the restriction records that apply to a surface.

#include <algorithm>

#include "lumo/layout.h"

namespace QUARN {
namespace {

using enum LumoFlag;
using Record = LumoRestrictions LumoRestrictionTable::*;

// The special types have fixed limits, whatever their flags say.
constexpr LumoRanges kScanoutTypes = {{8, 10}};
constexpr LumoRanges kDriverDataTypes = {{11, 15}, 25, 27};
constexpr LumoRanges kSingleRowTypes = {{16, 18}, 24};
constexpr LumoRanges kFixedModeScanoutTypes = {19};
constexpr LumoRanges kOverlayOrScanoutTypes = {20, 30};
constexpr LumoRanges kUnrestrictedTypes = {21};
constexpr LumoRanges kOverlayTypes = {22};
constexpr LumoRanges kTypesThatNeedNoPurpose = {{8, 27}};

struct PurposeLimits {
    LumoFlag purpose;
    Record record;
};

// The order matters: the first record that applies keeps its maximum pitch and array size.
constexpr PurposeLimits kPurposeLimits[] = {
    {Depth, &LumoRestrictionTable::depth},
    {ByteData, &LumoRestrictionTable::stateData},
    {DwordData, &LumoRestrictionTable::stateData},
    {Scanout, &LumoRestrictionTable::scanout},
    {PitchAlignedData, &LumoRestrictionTable::pitchAlignedData},
    {InstructionHeap, &LumoRestrictionTable::stateData},
    {ScratchSpace, &LumoRestrictionTable::stateData},
    {UnpaddedState, &LumoRestrictionTable::stateData},
    {UnpaddedResults, &LumoRestrictionTable::unrestricted},
    {UnpaddedData, &LumoRestrictionTable::unrestricted},
    {RawData, &LumoRestrictionTable::unrestricted},
    {RawOutput, &LumoRestrictionTable::unrestricted},
    {RawInput, &LumoRestrictionTable::unrestricted},
    {RawTable, &LumoRestrictionTable::unrestricted},
    {SeparateStencil, &LumoRestrictionTable::stencilOrHierarchicalDepth},
    {HierarchicalDepth, &LumoRestrictionTable::stencilOrHierarchicalDepth},
    {ImageLimits, &LumoRestrictionTable::texture2D},
    {UnpaddedHeap, &LumoRestrictionTable::heap},
    {Overlay, &LumoRestrictionTable::overlay},
};

const LumoRestrictionTable& Table() { return LumoContext().platform.restrictions; }

void LumoRestrictionsMerge(std::optional<LumoRestrictions>& target, const LumoRestrictions& source) {
    if (!target) {
        target = source;
        return;
    }
    const auto raise = [&](auto field) { (*target).*field = std::max((*target).*field, source.*field); };
    const auto lower = [&](auto field) { (*target).*field = std::min((*target).*field, source.*field); };
    raise(&LumoRestrictions::baseAlignment);
    raise(&LumoRestrictions::linearPitchAlignment);
    raise(&LumoRestrictions::extraTilePitchAlignment);
    raise(&LumoRestrictions::tiledPitchAlignment);
    raise(&LumoRestrictions::minPitch);
    raise(&LumoRestrictions::minHeight);
    raise(&LumoRestrictions::minWidth);
    raise(&LumoRestrictions::powerOfTwoPitch);
    lower(&LumoRestrictions::maxHeight);
    lower(&LumoRestrictions::maxWidth);
    lower(&LumoRestrictions::maxDepth);
}

const LumoRestrictions& LimitsOfTextureType(LumoResourceType type) {
    switch (type) {
    case LumoResourceType::Buffer: return Table().buffer;
    case LumoResourceType::Cube: return Table().cube;
    case LumoResourceType::Texture3D: return Table().texture3D;
    default: return Table().texture2D;
    }
}

// A buffer over application memory must not be rounded up beyond that memory's end.
LumoRestrictions LimitsOfUnalignedHostBuffer() {
    LumoRestrictions limits = Table().buffer;
    limits.linearPitchAlignment = Table().unrestricted.linearPitchAlignment;
    limits.extraTilePitchAlignment = limits.tiledPitchAlignment = Table().unrestricted.tiledPitchAlignment;
    limits.minPitch = Table().unrestricted.minPitch;
    return limits;
}

std::optional<LumoRestrictions> LimitsOfPurposes(const LumoSurface& surface) {
    const LumoResourceFlags& flags = surface.flags;
    if (flags.Has(Unrestricted)) return Table().unrestricted;
    if (surface.type == LumoResourceType::Buffer && IsInUnalignedHostMemory(surface) &&
        flags.HasAny(Linear, SharedVirtualMemory)) {
        return LimitsOfUnalignedHostBuffer();
    }

    std::optional<LumoRestrictions> limits;
    if (flags.HasAny(Image, GpuWritten, ControlSurface)) limits = LimitsOfTextureType(surface.type);
    for (const auto& [purpose, record] : kPurposeLimits) {
        if (flags.Has(purpose)) LumoRestrictionsMerge(limits, Table().*record);
    }
    constexpr uint64_t kStandardVideoWidth = 640;
    if (flags.Has(Overlay) && surface.format == LumoFormat::Yuy2 && surface.baseWidth == kStandardVideoWidth) {
        limits->linearPitchAlignment = 64;
    }
    if (flags.Has(UnalignedColumns)) LumoRestrictionsMerge(limits, Table().unalignedColumns);
    return limits;
}

std::optional<LumoRestrictions> SelectLimits(const LumoSurface& surface) {
    const LumoResourceType type = surface.type;
    if (!IsAnyOf(type, kTypesThatNeedNoPurpose) && !surface.flags.HasPurpose()) return std::nullopt;

    if (IsAnyOf(type, kScanoutTypes)) return Table().scanout;
    if (IsAnyOf(type, kDriverDataTypes)) return Table().driverData;
    if (IsAnyOf(type, kSingleRowTypes)) {
        return surface.flags.HasMajorTiling() ? std::nullopt : std::optional(Table().singleRow);
    }
    if (IsAnyOf(type, kFixedModeScanoutTypes)) return Table().fixedModeScanout;
    if (IsAnyOf(type, kOverlayOrScanoutTypes)) return surface.flags.Has(Overlay) ? Table().overlay : Table().scanout;
    if (IsAnyOf(type, kUnrestrictedTypes)) return Table().unrestricted;
    if (IsAnyOf(type, kOverlayTypes)) return Table().overlay;
    return LimitsOfPurposes(surface);
}

void AdjustAlignments(LumoRestrictions& limits, const LumoSurface& surface) {
    constexpr uint32_t kKB = 1024;
    const LumoResourceFlags& flags = surface.flags;
    const CWorkaroundTable& workarounds = LumoContext().workarounds;
    const auto alignBaseTo = [&](uint32_t unit) { limits.baseAlignment = AlignUp(limits.baseAlignment, unit); };

    if ((flags.Has(WantsAlignment32K) && workarounds.Has(Workaround::HonourAlignment32K)) ||
        (flags.Has(WantsAlternateAlignment32K) && workarounds.Has(Workaround::HonourAlternateAlignment32K))) {
        alignBaseTo(32 * kKB);
    }
    if (flags.Has(WantsAlignment512K) && workarounds.Has(Workaround::HonourAlignment512K)) alignBaseTo(512 * kKB);
    if (surface.type == LumoResourceType::AlignedRow && workarounds.Has(Workaround::AlignRowResources)) {
        alignBaseTo(64 * kKB);
    }
    if (flags.Has(TwoRegions) && flags.Has(Linear) &&
        !LumoContext().skuFeatures.Has(SkuFeature::StackedSurfaceRegions)) {
        limits.baseAlignment = limits.linearPitchAlignment = kPageSize;
    }
    if (flags.Has(ForceLayout)) {
        alignBaseTo(64 * kKB);
        if (surface.type == LumoResourceType::Buffer) {
            limits.linearPitchAlignment = AlignUp(limits.linearPitchAlignment, 64 * kKB);
        }
    }
    if (flags.Has(SeparateFields)) limits.linearPitchAlignment = AlignUp(limits.linearPitchAlignment, 2 * kKB);
    if ((surface.type == LumoResourceType::Display || flags.Has(Scanout)) && flags.HasAny(TiledY, StandardTile4K)) {
        limits.baseAlignment = 1024 * kKB;
    }
}

}  // namespace

std::optional<LumoRestrictions> LumoResGetRestrictions(const LumoSurface& surface) {
    std::optional<LumoRestrictions> limits = SelectLimits(surface);
    if (limits) AdjustAlignments(*limits, surface);
    return limits;
}

std::optional<LumoRestrictions> LumoTexGetRestrictions(const LumoSurface& surface) {
    LumoSurface kind{};
    kind.type = surface.type;
    kind.format = surface.format;
    kind.flags = surface.flags;
    return LumoResGetRestrictions(kind);
}

}  // namespace QUARN
