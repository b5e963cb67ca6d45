#pragma once

#include "memory/mem_object.h"

namespace QUARN {

// Which plane of a planar video surface an image shows.
enum class PlaneBit : uint32_t { None = 0, Luma = 1, ChromaU = 2, ChromaV = 4, InterleavedChroma = 8 };

constexpr LumoPlane PlaneBitToLumoPlane(PlaneBit plane) {
    switch (plane) {
    case PlaneBit::Luma: return LumoPlane::Luma;
    case PlaneBit::ChromaU:
    case PlaneBit::InterleavedChroma: return LumoPlane::FirstChroma;
    case PlaneBit::ChromaV: return LumoPlane::SecondChroma;
    default: return LumoPlane::None;
    }
}

// A plane is one or two channels of bytes.
inline const CImageFormatRecord& PlaneFormat(PlaneBit plane) {
    static constexpr CImageFormatRecord kOneChannel{CL_R, CL_UNORM_INT8, LumoFormat::R8Uint, 0x140, 1};
    static constexpr CImageFormatRecord kTwoChannels{CL_RG, CL_UNORM_INT8, LumoFormat::R8G8Uint, 0x106, 2};
    return plane == PlaneBit::InterleavedChroma ? kTwoChannels : kOneChannel;
}

// The bit of each face of a cube map, in the order of its layers: +X, -X, +Y, -Y, +Z, -Z.
inline constexpr uint8_t kCubeFaceBits[] = {0x10, 0x20, 0x04, 0x08, 0x01, 0x02};

constexpr ImageKind ImageKindOf(cl_mem_object_type type) {
    if (type == CL_MEM_OBJECT_IMAGE3D) return ImageKind::Image3D;
    return ImageHasRows(type) ? ImageKind::Image2D : ImageKind::Image1D;
}

constexpr SurfaceType SurfaceTypeOf(cl_mem_object_type type) {
    if (type == CL_MEM_OBJECT_IMAGE1D_BUFFER) return SurfaceType::Buffer;
    if (type == CL_MEM_OBJECT_IMAGE3D) return SurfaceType::Image3D;
    return ImageHasRows(type) ? SurfaceType::Image2D : SurfaceType::Image1D;
}

// The image's side of a transfer: where it starts, and the pitches that the host sees at that mip level.
struct CImageTransferLayout {
    uint32_t elementSize = 0;
    uint32_t rowPitch = 0;
    uint32_t slicePitch = 0;
    uint32_t origin[3]{};
    uint32_t mipLevel = 0;
};

// Whether the coordinate that follows an image's own may name a mip level, or must be 0.
enum class MipCoordinateUse { Allowed, Refused };

// An image of any of the six types. It has an allocation of its own, lives in that of the buffer or image that it was
// made from, or shows one part of a graphics resource.
class COCLImage : public COCLMemObject {
public:
    static constexpr int kAllMipLevels = -1;

    // The descriptor has been validated. Whatever `hostPtr` points to is copied in.
    cl_int InitializeFromDesc(cl_mem_flags flags, const CImageFormatRecord& format, const cl_image_desc& desc,
                              void* hostPtr);
    cl_int InitFromParent(cl_mem_flags flags, const CImageFormatRecord& format, const cl_image_desc& desc);

    // For clGetImageInfo; the base class answers clGetMemObjectInfo.
    cl_int GetInfo(cl_image_info param, const CInfoWriter& info) const;

    uint32_t Width() const { return m_layout.width; }
    uint32_t Height() const { return m_layout.height; }
    uint32_t Depth() const { return m_layout.depth; }
    uint32_t ArraySize() const { return m_layout.arraySize; }
    uint32_t ElementSize() const { return m_format.elementSize; }
    bool IsDepthFormat() const { return m_format.IsDepth(); }
    // At least 1.
    uint32_t GetSampleCount() const { return m_sampleCount > 1 ? m_sampleCount : 1; }
    // 0 for an image without mip levels.
    uint32_t GetMipLevelCount() const { return m_mipLevelCount; }
    bool HasMipLevels() const { return m_mipLevelCount > 1; }
    // A shared image whose level 0 is a later level of its graphics resource.
    bool ShowsLaterMipLevel() const { return m_nativelyShared && m_view.baseMipLevel != 0; }
    // The number of coordinates of a texel, its array index included; 0 for a 1D buffer image.
    uint32_t GetDimensionCount() const;
    // The index of the mip level in an origin, or 0 when the image has no mip levels.
    uint32_t MipCoordinate() const { return HasMipLevels() ? GetDimensionCount() : 0; }
    // The allocation of the multisample control surface, or 0.
    uint32_t GetMcsResourceHandle() const { return m_mcs.allocationHandle; }

    CSurfaceStateRequest DescribeSurface() const override { return DescribeSurfaceLevel(kAllMipLevels); }
    CSurfaceStateRequest DescribeSurfaceLevel(int level) const;

    // Origins and regions are the application's arrays; a fourth element is read only from a mipmapped image's origin.
    size_t GetMipLevelFromOrigin(const size_t* origin) const;
    cl_int ValidateMipLevelSupport(const size_t* origin) const;
    cl_int ValidateSingleSample() const { return m_sampleCount > 1 ? CL_INVALID_OPERATION : CL_SUCCESS; }
    // The two above, with which most transfers begin.
    cl_int ValidateTransferable(const size_t* origin) const;
    // The axes that the image does not have must have origin 0 and extent 1.
    cl_int ValidateShape(const size_t* origin, const size_t* region,
                         MipCoordinateUse use = MipCoordinateUse::Allowed) const;
    cl_int ValidateMipLevel(const size_t* origin) const;
    cl_int ValidateRegion(const size_t* origin, const size_t* region) const;
    void FillTransferLayout(CImageTransferLayout& layout, const size_t* origin) const;
    // The distance in the image's host memory from one value of origin[1] to the next: a row, or a layer of a 1D array.
    uint32_t HostRowStep(const CImageTransferLayout& layout) const;
    // Where the texel at `origin` lies in the image's host memory, with or without mip levels.
    size_t GetOriginOffset(const size_t* origin, const CImageTransferLayout& layout) const;

    // The two conditions for making an sRGB view of this image, or a linear view of an sRGB one.
    bool HasSameDescriptor(const cl_image_desc& desc) const;
    bool IsSrgbViewPair(const cl_image_format& format) const;

protected:
    // The part of a graphics resource that a shared image shows.
    struct ResourceView {
        // The resource's level 0.
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t depth = 0;
        uint32_t rowPitch = 0;

        uint32_t baseMipLevel = 0;
        uint32_t firstArraySlice = 0;
        uint8_t cubeFaceBits = 0;
        PlaneBit plane = PlaneBit::None;
        uint32_t xOffset = 0;  // of the plane, in elements
        uint32_t yOffset = 0;  // in rows
    };

    enum class SharedLayout {
        Texture,
        PlainPitches,  // a slice is its rows and nothing more
        BufferView,    // the width and row pitch in m_view come from the graphics driver
    };

    using COCLMemObject::COCLMemObject;

    void SetFormat(const CImageFormatRecord& format);
    // Takes the sizes and pitches from the description of the opened resource and the choices made in m_view.
    void SetupFromSharedResource(SharedLayout kind = SharedLayout::Texture);
    // Makes the image's own allocation for m_layout, whose pitches it fills in.
    bool AllocateImage(bool linear);
    // The allocation's CPU address, or null when it cannot be locked.
    std::byte* LockAllocation();
    cl_int ResourceLockFailed(cl_int code) const { return NotifyContext(kResourceLockFailedText, code); }
    bool FreeAllocation() override;

    SurfaceType m_surfaceType = SurfaceType::Image2D;
    CImageLayoutDesc m_layout;
    ResourceView m_view;
    // The pitches that clGetImageInfo reports: the application's with CL_MEM_USE_HOST_PTR, else the allocation's.
    uint32_t m_rowPitch = 0;
    uint32_t m_slicePitch = 0;
    uint32_t m_mipLevelCount = 0;
    uint32_t m_sampleCount = 0;
    CDevResource m_mcs;

private:
    void SetShape(cl_mem_flags flags, const CImageFormatRecord& format, const cl_image_desc& desc);
    // Gives an image that has its shape an allocation of its own.
    cl_int Initialize(std::byte* hostPtr);
    cl_int AllocateAndFill(const std::byte* contents);
    void CopyIn(std::byte* destination, const std::byte* source) const;
    void ViewImage(const COCLImage& parent);
    bool CanHaveViewAllocation(const std::byte* hostMemory) const;
    cl_int MakeViewAllocation(std::byte* hostMemory);
    void SetupSlicePitch(const LumoResourceInfo& description, SharedLayout kind);
    void LocatePlane(const LumoResourceInfo& description);

    size_t GetMipLevelOffset(const size_t* origin, const CImageTransferLayout& layout) const;
    // `slice` is a depth slice or an array layer, whichever the image has.
    size_t GetSliceOffset(uint32_t slice, uint32_t level) const;

    void DescribeArray(CSurfaceStateRequest& request) const;
    void DescribeLayout(const LumoResourceInfo& description, CSurfaceStateRequest& request) const;
    void DescribeSamples(const LumoResourceInfo& description, CSurfaceStateRequest& request) const;
    void DescribeAddresses(const LumoResourceInfo& description, CSurfaceStateRequest& request) const;

    // Which plane or subresource the image shows, for an image of that API only.
    cl_int GetDX9MediaSurfaceInfo(const CInfoWriter& info) const;
    cl_int GetD3D10ImageInfo(const CInfoWriter& info) const;
    cl_int GetD3D11ImageInfo(const CInfoWriter& info) const;

    bool m_usesHostPitches = false;
};

// An image that is shared with no graphics API.
class COCLNativeImage final : public COCLImage {
public:
    explicit COCLNativeImage(COCLContext& context) : COCLImage(context, SharingKind::None) {}
};

// Null for an object that is not an image.
inline COCLImage* AsImage(COCLMemObject* object) {
    return object && object->IsImage() ? static_cast<COCLImage*>(object) : nullptr;
}

}  // namespace QUARN
