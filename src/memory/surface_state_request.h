// The description of one surface, from which kernels and command streams write a GPU surface state and the allocation
// and patch entries of a batch. Memory objects, SVM allocations and device queues fill it; whatever does not apply
// stays zero.
#pragma once

#include <cstdint>

#include "lumo/cache_policy.h"
#include "memory/image_formats.h"

namespace QUARN {

// The values are the GPU's.
enum class SurfaceType : uint32_t {
    Image1D = 0,
    Image2D = 1,
    Image3D = 2,
    Cube = 3,
    Buffer = 4,
    StructuredBuffer = 5,
    Null = 7,
};

struct CSurfaceStateRequest {
    CImageFormatRecord format;
    SurfaceType surfaceType = SurfaceType::Image1D;

    uint32_t allocationHandle = 0;
    uint32_t offset = 0;       // of the surface inside its allocation, in bytes
    uint32_t totalSize = 0;    // in bytes
    uint32_t baseAddress = 0;  // CPU address of the first byte, which is also its GPU address from Kov8 on
    uint64_t gpuAddress = 0;   // only on adapters with GPU virtual addresses
    uint32_t cacheControl = 0;
    bool readOnly = false;
    bool shared = false;      // with OpenGL or Direct3D
    bool structured = false;  // a buffer that kernels see as 32-bit elements

    uint32_t width = 0;  // of a buffer: its size, rounded up to 4
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t rowPitch = 0;
    uint32_t slicePitch = 0;
    uint32_t xOffset = 0;  // of a plane inside a planar surface, in elements
    uint32_t yOffset = 0;  // likewise, in rows

    uint32_t mipCount = 0;
    uint32_t minLod = 0;

    bool surfaceArray = false;
    uint32_t arraySize = 0;
    uint32_t minArrayElement = 0;
    uint32_t renderTargetViewExtent = 0;
    uint32_t arraySpacing = 0;  // below Kov8
    uint32_t qPitch = 0;        // from Kov8 on
    uint8_t cubeFaceBits = 0;

    bool tiled = false;
    uint32_t tileWalk = 0;
    uint32_t tileMode = 0;           // from Kov8 on
    uint32_t tiledResourceMode = 0;  // from Kov9 on
    uint32_t verticalAlignment = 0;  // the GPU's codes, not pixels
    uint32_t horizontalAlignment = 0;
    bool mipsBeside = false;
    uint32_t verticalLineStride = 0;
    uint32_t verticalLineStrideOffset = 0;

    uint32_t sampleCount = 0;  // 0 unless multisampled
    bool depthMultisample = false;
    uint32_t mcsPitch = 0;  // of the multisample control surface, in units of 128 bytes
    uint32_t mcsSize = 0;
    uint32_t mcsQPitch = 0;
    uint64_t mcsGpuAddress = 0;
};

// The cache control of a surface: that of its allocation's usage, or of `fallback` where the allocation names none.
uint32_t SurfaceCacheControl(const LumoResourceInfo* description, LumoUsage fallback);

}  // namespace QUARN
