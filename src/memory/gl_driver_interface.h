// The private entry points of the package's OpenGL driver, and the few published names of OpenGL that sharing needs.
#pragma once

#include <CL/cl_gl.h>
#include <windows.h>

#include <cstdint>

namespace QUARN {

struct CSyncObjectRecord;

enum class GLTarget : uint32_t {
    None = 0,
    Texture1D = 0x0DE0,
    Texture2D = 0x0DE1,
    Texture3D = 0x806F,
    TextureRectangle = 0x84F5,
    CubeMap = 0x8513,
    CubeMapPositiveX = 0x8515,  // the first of the six faces
    CubeMapNegativeZ = 0x851A,  // the last
    Texture1DArray = 0x8C18,
    Texture2DArray = 0x8C1A,
    TextureBuffer = 0x8C2A,
    Renderbuffer = 0x8D41,
    Texture2DMultisample = 0x9100,
    Texture2DMultisampleArray = 0x9102,
};

constexpr bool IsCubeFace(GLTarget target) {
    return target >= GLTarget::CubeMapPositiveX && target <= GLTarget::CubeMapNegativeZ;
}

constexpr bool IsTwoDimensional(GLTarget target) {
    return target == GLTarget::Texture2D || target == GLTarget::TextureRectangle ||
           target == GLTarget::Texture2DArray || target == GLTarget::Texture2DMultisample ||
           target == GLTarget::Texture2DMultisampleArray || IsCubeFace(target);
}

enum class GLFormat : uint32_t {
    None = 0,
    Rgba = 0x1908,
    Rgb8 = 0x8051,
    Rgba8 = 0x8058,
    Rgba16 = 0x805B,
    Bgra = 0x80E1,
    Depth16 = 0x81A5,
    R32Float = 0x822E,
    Rgba32Float = 0x8814,
    Rgba16Float = 0x881A,
    Depth24Stencil8 = 0x88F0,
    Srgb8Alpha8 = 0x8C43,
    Depth32Float = 0x8CAC,
    Depth32FloatStencil8 = 0x8CAD,
    Rgba32Uint = 0x8D70,
    Rgba16Uint = 0x8D76,
    Rgba8Uint = 0x8D7C,
    Rgba32Int = 0x8D82,
    Rgba16Int = 0x8D88,
    Rgba8Int = 0x8D8E,
};

constexpr bool IsGLDepthFormat(GLFormat format) {
    return format == GLFormat::Depth16 || format == GLFormat::Depth24Stencil8 || format == GLFormat::Depth32Float ||
           format == GLFormat::Depth32FloatStencil8;
}

enum class GLStringName : uint32_t { Vendor = 0x1F00, Version = 0x1F02, Extensions = 0x1F03 };

struct CGLSharedBufferInfo {
    cl_GLuint name;
    uint32_t shareHandle;  // 0 for a buffer in system memory
    void* systemMemory;
    uint32_t size;
    uint32_t offset;  // inside the resource
    uint32_t reserved;
    uint32_t outOfResources;        // why an acquire failed
    CSyncObjectRecord* syncRecord;  // at release: what the driver's later work has to wait for
};
static_assert(sizeof(CGLSharedBufferInfo) == 32);

struct CGLSharedTextureInfo {
    cl_GLuint name;
    GLTarget target;  // given only at creation
    uint32_t shareHandle;
    GLFormat format;
    GLFormat internalFormat;
    uint32_t surfaceFormat;
    uint8_t isCubeMap;
    uint8_t reserved0[3];
    uint32_t unshareable;
    uint32_t bufferWidth;  // these three for buffer textures
    uint32_t bufferRowPitch;
    uint32_t bufferOffset;
    uint32_t reserved1;
    uint32_t outOfResources;
    uint32_t mcsShareHandle;
    uint32_t sampleCount;
    CSyncObjectRecord* syncRecord;
};
static_assert(sizeof(CGLSharedTextureInfo) == 64);

// The driver's own kernel-mode device and context.
struct CGLDriverHandles {
    uint32_t device;
    uint32_t context;
};

using GLGetStringFunction = const char*(WINAPI*)(GLStringName name);
using GLSetSharedStateFunction = BOOLEAN(WINAPI*)(HDC deviceContext, HGLRC context, BOOL enable,
                                                  CGLDriverHandles* handles);
// An acquire or a release; it answers 1 for success.
template <typename Info>
using GLSharingFunction = BOOLEAN(WINAPI*)(HDC deviceContext, HGLRC context, HGLRC privateContext, Info* info);

}  // namespace QUARN
