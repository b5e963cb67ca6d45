// Makes, copies and reads resource descriptions. A description belongs to the record of its
// allocation and must outlive that allocation, whose backing store it may own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "lumo/resource_info.h"

namespace QUARN {

struct LumoResCreateParams {
    LumoResourceType type = LumoResourceType::None;
    LumoFormat format = LumoFormat::None;
    LumoResourceFlags flags{};
    LumoUsage usage = LumoUsage::None;
    uint64_t baseWidth = 0;
    uint32_t baseHeight = 0;
    uint32_t depth = 0;
    uint32_t maxLod = 0;
    uint32_t arraySize = 0;
    uint32_t sampleCount = 0;
    uint32_t minBaseAlignment = 0;

    // With `LumoFlag::SystemMemory`: the memory to use. Without it LUMO allocates the store.
    const void* hostPointer = nullptr;
    uint64_t hostSize = 0;

    // Lay the resource out now. Otherwise that is left to the kernel-mode driver, unless the
    // resource lives in system memory.
    bool computeLayout = false;

    // Carried to the kernel-mode driver unread.
    uint32_t driverSampleData = 0;
    uint32_t driverHint = 0;
    uint32_t driverCookie = 0;
    uint32_t driverTag = 0;
    std::array<uint32_t, 4> driverData{};
};

// Frees the backing store if the description owns it, then the description.
void LumoResFree(LumoResourceInfo* resource);

struct LumoResDeleter {
    void operator()(LumoResourceInfo* resource) const { LumoResFree(resource); }
};
using LumoResourcePtr = std::unique_ptr<LumoResourceInfo, LumoResDeleter>;

// Null when the parameters are refused or memory runs out.
LumoResourcePtr LumoResCreate(const LumoResCreateParams& params);

// The copy never owns the backing store. Null when memory runs out.
LumoResourcePtr LumoResCopy(const LumoResourceInfo& resource);

bool LumoResValidateParams(const LumoResourceInfo& resource);

// Validates a description that was made without a layout and lays out its surfaces.
bool LumoResLayOut(LumoResourceInfo& resource);

enum class LumoPlane : uint32_t { None = 0, Luma = 1, FirstChroma = 2, SecondChroma = 3 };

// Asks where a subresource starts: for CPU access (`lock`), for a surface state (`render`) or both.
struct LumoOffsetRequest {
    bool render = false;
    bool lock = false;
    uint32_t arrayIndex = 0;
    uint32_t mipLevel = 0;
    uint32_t slice = 0;
    uint32_t face = 0;
    LumoPlane plane = LumoPlane::None;
    uint32_t region = 0;  // 1 or 2 on a two-region surface

    uint32_t lockOffset = 0;
    uint32_t lockPitch = 0;
    uint32_t slicePitch = 0;  // 3D resources only

    uint64_t renderBase = 0;     // tile-aligned
    uint32_t renderXOffset = 0;  // bytes from the base, within one tile
    uint32_t renderYOffset = 0;  // rows from the base, within one tile
};

// False, with the request untouched, for a plane, mip level or tile mode that cannot exist.
bool LumoResGetOffset(const LumoResourceInfo& resource, LumoOffsetRequest& request);

enum class LumoHwTileMode : uint32_t { XMajor = 0, YMajor = 1, WMajor = 2, Linear = 3 };
enum class LumoTiledResourceMode : uint32_t { None = 0, Tile4K = 1, Tile64K = 2 };

LumoHwTileMode LumoResGetHwTileMode(const LumoResourceInfo& resource);
LumoTiledResourceMode LumoResGetTiledResourceMode(const LumoResourceInfo& resource);

// The array pitch and the alignment units as a surface state wants them.
uint32_t LumoResGetQPitch(const LumoResourceInfo& resource);
uint32_t LumoResGetHAlign(const LumoResourceInfo& resource);
uint32_t LumoResGetVAlign(const LumoResourceInfo& resource);

// The 32-bit alias if there is one, else the GPU address; sign-extended from bit 47.
uint64_t LumoResGetGfxAddress(const LumoResourceInfo& resource);

// Null for a resource that does not live in system memory.
void* LumoResGetSystemMemPointer(const LumoResourceInfo& resource, bool aligned);

constexpr uint32_t LumoResGetInfoSize() { return sizeof(LumoResourceInfo); }

inline uint32_t LumoResGetAllocationSize(const LumoResourceInfo& resource) {
    return static_cast<uint32_t>(resource.main.size + resource.aux.size);
}
inline uint32_t LumoResGetBaseWidth(const LumoResourceInfo& resource) {
    return static_cast<uint32_t>(resource.main.baseWidth);
}
inline uint32_t LumoResGetPitch(const LumoResourceInfo& resource) {
    return static_cast<uint32_t>(resource.main.rowPitch);
}
inline uint32_t LumoResGetRenderPitch(const LumoResourceInfo& resource) { return LumoResGetPitch(resource); }
inline uint32_t LumoResGetBaseHeight(const LumoResourceInfo& resource) { return resource.main.baseHeight; }
inline uint32_t LumoResGetDepth(const LumoResourceInfo& resource) { return resource.main.depth; }
inline uint32_t LumoResGetArraySize(const LumoResourceInfo& resource) { return resource.main.arraySize; }
inline uint32_t LumoResGetMaxLod(const LumoResourceInfo& resource) { return resource.main.maxLod; }
inline uint32_t LumoResGetBitsPerPixel(const LumoResourceInfo& resource) { return resource.main.bitsPerElement; }
inline uint32_t LumoResGetNumSamples(const LumoResourceInfo& resource) { return resource.main.sampleCount; }
inline uint32_t LumoResGetArraySpacing(const LumoResourceInfo& resource) { return resource.main.arraySpacing; }
inline LumoResourceType LumoResGetResourceType(const LumoResourceInfo& resource) { return resource.main.type; }
inline LumoUsage LumoResGetUsage(const LumoResourceInfo& resource) { return resource.main.usage; }
inline LumoResourceFlags LumoResGetFlags(const LumoResourceInfo& resource) { return resource.main.flags; }
inline bool LumoResGetFlagBit16(const LumoResourceInfo& resource) {
    return resource.main.flags.Has(LumoFlag::MipsBeside);
}

}  // namespace QUARN
