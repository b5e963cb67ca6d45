// The library's process-wide context: the limits, tables and layout functions of the adapter's generation. Private to
// the library. LumoInitGlobalContext writes it; everything else only reads it.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "lumo/resource_info.h"
#include "windows/headers/adapter_info.h"

namespace QUARN {

inline constexpr uint32_t kLumoFormatCount = 374;
inline constexpr uint32_t kLumoUsageCount = 276;

// An inclusive run of format, usage or type numbers, as the library's tables list them.
struct LumoRange {
    constexpr LumoRange(uint32_t only) : first(only), last(only) {}
    constexpr LumoRange(uint32_t from, uint32_t to) : first(from), last(to) {}

    uint32_t first;
    uint32_t last;
};
using LumoRanges = std::initializer_list<LumoRange>;

template <typename Number>
constexpr bool IsAnyOf(Number number, LumoRanges ranges) {
    const auto value = static_cast<uint32_t>(number);
    for (const LumoRange& range : ranges) {
        if (range.first <= value && value <= range.last) return true;
    }
    return false;
}

template <typename Table, typename Change>
constexpr void ForEachEntry(Table& table, LumoRanges ranges, Change change) {
    for (const LumoRange& range : ranges) {
        for (uint32_t index = range.first; index <= range.last; ++index) change(table[index]);
    }
}

struct LumoFormatEntry {
    uint32_t bitsPerElement = 0;
    LumoBlockDims block;
    bool astc = false;
    bool blockCompressed = false;
    bool renderCapable = false;
    bool supported = false;
};
using LumoFormatTable = std::array<LumoFormatEntry, kLumoFormatCount>;

// The limits and alignments of one kind of resource. Pitches are in bytes.
struct LumoRestrictions {
    uint32_t baseAlignment;
    uint32_t linearPitchAlignment;
    uint32_t extraTilePitchAlignment;
    uint32_t tiledPitchAlignment;
    uint32_t minPitch;
    uint32_t maxPitch;
    uint32_t minHeight;
    uint64_t minWidth;
    uint32_t maxHeight;
    uint64_t maxWidth;
    uint32_t maxDepth;
    uint32_t maxArraySize;
    bool powerOfTwoPitch;
};

struct LumoRestrictionTable {
    LumoRestrictions texture2D;  // 1D as well
    LumoRestrictions texture3D;
    LumoRestrictions cube;
    LumoRestrictions buffer;
    LumoRestrictions depth;
    LumoRestrictions stencilOrHierarchicalDepth;
    LumoRestrictions unalignedColumns;
    LumoRestrictions scanout;
    LumoRestrictions overlay;
    LumoRestrictions fixedModeScanout;
    LumoRestrictions unrestricted;
    LumoRestrictions stateData;
    LumoRestrictions heap;
    LumoRestrictions pitchAlignedData;
    LumoRestrictions singleRow;
    LumoRestrictions driverData;
};

struct LumoAlignmentUnit {
    uint32_t horizontal;
    uint32_t vertical;
};

struct LumoAlignmentUnits {
    LumoAlignmentUnit controlSurface;
    LumoAlignmentUnit compressedBlocks;  // in blocks, not pixels
    LumoAlignmentUnit depth;
    LumoAlignmentUnit separateStencil;
    LumoAlignmentUnit packedYuv;
    LumoAlignmentUnit unalignedColumns;
    LumoAlignmentUnit other;
    LumoAlignmentUnit hostMemoryImage;
};

struct LumoTileInfo {
    uint32_t width;  // in bytes; the 1D standard tiles count elements
    uint32_t height;
    uint32_t depth;
    uint32_t size;  // 0 when untiled
    // The largest mip level, in elements, that lies in the mip tail.
    uint32_t mipTailWidth;
    uint32_t mipTailHeight;
    uint32_t mipTailDepth;
};

// Indices into the tile table. Each standard tile has an entry per element size, from 8 to 128 bits.
enum LumoTileMode : uint32_t {
    kTileModeUntiled = 0,
    kTileModeXMajor = 1,
    kTileModeYMajor = 2,  // W-major too
    kTileMode1D4K = 3,
    kTileMode2D4K = 8,
    kTileMode3D4K = 13,
    kTileMode1D64K = 18,
    kTileMode2D64K = 23,  // followed by the groups for 2, 4, 8 and 16 samples
    kTileMode3D64K = 48,
    kTileModeCount = 53,
};
inline constexpr uint32_t kLumoElementSizeCount = 5;

struct LumoPlatform {
    CPlatformInfo descriptor;
    LumoRestrictionTable restrictions;
    LumoAlignmentUnits alignment;
    std::array<LumoTileInfo, kTileModeCount> tiles;
    LumoFormatTable formats;
    uint32_t planarTilingAlignment;
    uint64_t maxResourceSize;
};

using LumoLayoutFunction = bool (*)(LumoSurface&, const LumoRestrictions&);
using LumoCachePolicyTable = std::array<uint32_t, kLumoUsageCount>;

struct LumoGlobalContext {
    uint32_t libraryFlags;
    LumoPlatform platform;
    LumoLayoutFunction layOut1D;
    LumoLayoutFunction layOut2D;
    LumoLayoutFunction layOut3D;
    LumoLayoutFunction layOutCube;
    CSkuFeatureTable skuFeatures;
    CWorkaroundTable workarounds;
    LumoCachePolicyTable cachePolicy;
};

const LumoGlobalContext& LumoContext();

inline bool LumoIsAtLeast(RenderCoreFamily family) {
    return LumoContext().platform.descriptor.renderCoreFamily >= family;
}

// The entry of no format when `format` lies outside the table.
const LumoFormatEntry& LumoGetFormatEntry(LumoFormat format);

void LumoInitPlatformLimitsKov7(LumoPlatform& platform, const CWorkaroundTable& workarounds);
void LumoInitPlatformLimitsKov8(LumoPlatform& platform, const CWorkaroundTable& workarounds);
void LumoInitPlatformLimitsKov9(LumoPlatform& platform, const CWorkaroundTable& workarounds);
void LumoInitFormats(LumoPlatform& platform, const CSkuFeatureTable& skuFeatures);
void LumoCachePolicyInit(LumoGlobalContext& context);

}  // namespace QUARN
