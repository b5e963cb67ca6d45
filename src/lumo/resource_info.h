// The description of a GPU resource. It travels as the private driver data of every allocation and
// is written by the other drivers of the package too, so its bytes are a binary format. Outside the
// library and the kernel-mode driver it is read through the accessors of resource.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "lumo/cache_policy.h"
#include "lumo/format.h"
#include "lumo/resource_flags.h"

namespace QUARN {

// The types from `Display` on are the special resources of the other drivers.
enum class LumoResourceType : uint32_t {
    None = 0,
    Texture1D = 1,
    Texture2D = 2,
    Texture3D = 3,
    Cube = 4,
    LinearBlock = 5,
    Buffer = 6,
    Display = 8,
    AlignedRow = 16,
};

inline constexpr uint32_t kLumoMaxLod = 14;
inline constexpr uint32_t kLumoPlaneCount = 4;
inline constexpr uint32_t kLumoCubeFaces = 6;

// One surface of a resource: what was asked for, and the layout computed from it.
struct LumoSurface {
    LumoResourceType type;
    LumoFormat format;
    uint32_t bitsPerElement;
    LumoResourceFlags flags;
    uint32_t reservedAfterFlags;
    uint64_t baseWidth;
    uint32_t baseHeight;
    uint32_t depth;
    uint32_t maxLod;
    uint32_t arraySize;
    LumoUsage usage;
    LumoUsage usageOverride;
    uint32_t hasUsageOverride;
    uint32_t reservedAfterUsage;
    uint32_t driverSampleData;
    uint32_t sampleCount;

    uint8_t arraySpacing;  // 1 when the array pitch leaves room for LOD 0 only
    uint8_t paddingAfterSpacing[3];
    uint32_t baseAlignment;  // the caller's minimum before the layout
    uint32_t depthAlignment;
    uint32_t horizontalAlignment;
    uint32_t verticalAlignment;
    uint32_t mipTailStartLod;
    uint32_t arrayPitch;  // in rows
    uint32_t paddingBeforePitch;
    uint64_t rowPitch;
    uint64_t size;
    uint64_t reservedAfterSize;
    uint64_t lockSliceSize;
    std::array<uint64_t, kLumoMaxLod + 2> offsets;  // shared by the views below
    uint32_t tileMode;                              // index into the tile table
    uint32_t tileStatus;

    std::array<uint32_t, 2> regionRows;
    std::array<uint32_t, 2> regionOffsets;
    uint32_t rowsOfBothRegions;
    uint32_t bytesOfBothRegions;

    uint32_t reservedBeforeHint;
    uint32_t driverHint;
    uint32_t reservedBeforeCookie;
    uint32_t driverCookie;
    uint32_t reservedAfterCookie[7];
    uint8_t noHostMemory;
    uint8_t hostMemoryAligned;
    uint8_t paddingAtEnd[2];

    // Where the views keep their values in `offsets`. A surface uses one of the three: the slice
    // size and mip levels, the mip levels of a volume before Kov9, or the planes.
    static constexpr size_t kRenderSliceSize = 0;
    static constexpr size_t MipSlot(uint32_t lod) { return 1 + lod; }
    static constexpr size_t VolumeMipSlot(uint32_t lod) { return lod; }
    static constexpr size_t PlaneXSlot(uint32_t plane) { return plane; }
    static constexpr size_t PlaneYSlot(uint32_t plane) { return kLumoPlaneCount + plane; }
};

struct LumoResourceInfo {
    uint32_t libraryFlags;
    uint32_t reservedAfterFlags;
    LumoSurface main;
    LumoSurface aux;
    uint32_t driverTag;
    uint16_t reservedBeforeVersion;
    uint16_t version;
    std::array<uint32_t, 4> driverData;
    uint64_t hostPointer;
    uint64_t systemMemory;  // byte 0 of the resource
    uint64_t alignedSystemMemory;
    uint64_t systemMemorySize;
    uint8_t ownsSystemMemory;
    uint8_t paddingAfterOwnership[7];
    uint64_t gpuAddress;  // written by the kernel-mode driver
    uint64_t aliasGpuAddress;
    uint64_t reservedAtEnd[4];
};

static_assert(sizeof(LumoSurface) == 352);
static_assert(sizeof(LumoResourceInfo) == 824);
static_assert(offsetof(LumoResourceInfo, main) == 8);
static_assert(offsetof(LumoResourceInfo, main.flags) == 20);
static_assert(offsetof(LumoResourceInfo, main.baseWidth) == 40);
static_assert(offsetof(LumoResourceInfo, main.usage) == 64);
static_assert(offsetof(LumoResourceInfo, main.driverSampleData) == 80);
static_assert(offsetof(LumoResourceInfo, main.arraySpacing) == 88);
static_assert(offsetof(LumoResourceInfo, main.arrayPitch) == 112);
static_assert(offsetof(LumoResourceInfo, main.rowPitch) == 120);
static_assert(offsetof(LumoResourceInfo, main.size) == 128);
static_assert(offsetof(LumoResourceInfo, main.lockSliceSize) == 144);
static_assert(offsetof(LumoResourceInfo, main.offsets) == 152);
static_assert(offsetof(LumoResourceInfo, main.tileMode) == 280);
static_assert(offsetof(LumoResourceInfo, main.regionOffsets) == 296);
static_assert(offsetof(LumoResourceInfo, main.driverHint) == 316);
static_assert(offsetof(LumoResourceInfo, main.driverCookie) == 324);
static_assert(offsetof(LumoResourceInfo, main.noHostMemory) == 356);
static_assert(offsetof(LumoResourceInfo, aux) == 360);
static_assert(offsetof(LumoResourceInfo, driverTag) == 712);
static_assert(offsetof(LumoResourceInfo, version) == 718);
static_assert(offsetof(LumoResourceInfo, hostPointer) == 736);
static_assert(offsetof(LumoResourceInfo, systemMemory) == 744);
static_assert(offsetof(LumoResourceInfo, ownsSystemMemory) == 768);
static_assert(offsetof(LumoResourceInfo, gpuAddress) == 776);
static_assert(offsetof(LumoResourceInfo, aliasGpuAddress) == 784);

}  // namespace QUARN
