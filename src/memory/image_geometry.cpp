// Where an image's texels lie: mip levels, bounds and offsets, for the transfer and map commands.

#include <algorithm>

#include "memory/image.h"
#include "shared/source/context.h"

namespace QUARN {

// An array's layer index counts as a coordinate, so a 1D array has two and a 2D array three. A
// type not listed here, a 1D buffer image among them, gives 0, and the callers treat that as a
// case of its own.
uint32_t COCLImage::GetDimensionCount() const {
    switch (m_type) {
    case CL_MEM_OBJECT_IMAGE1D: return 1;
    case CL_MEM_OBJECT_IMAGE1D_ARRAY:
    case CL_MEM_OBJECT_IMAGE2D: return 2;
    case CL_MEM_OBJECT_IMAGE2D_ARRAY:
    case CL_MEM_OBJECT_IMAGE3D: return 3;
    default: return 0;
    }
}

// The level stands right after the image's own coordinates: for a 2D image, origin {8, 4, 2} gives
// level 2. With three coordinates it would be origin[3], which is read only if the image has
// levels, so that a three-element origin is not read past its end.
size_t COCLImage::GetMipLevelFromOrigin(const size_t* origin) const {
    if (m_type == CL_MEM_OBJECT_IMAGE1D_BUFFER) return origin[1];
    const uint32_t dimensions = GetDimensionCount();
    return dimensions < 3 || HasMipLevels() ? origin[dimensions] : 0;
}

cl_int COCLImage::ValidateMipLevelSupport(const size_t* origin) const {
    return Context().Device().SupportsOpenCL20() || GetMipLevelFromOrigin(origin) == 0 ? CL_SUCCESS : CL_INVALID_VALUE;
}

cl_int COCLImage::ValidateTransferable(const size_t* origin) const {
    CL_TRY(ValidateMipLevelSupport(origin));
    return ValidateSingleSample();
}

// Each axis past the image's own must have a region of 1 and an origin of 0, except that the
// origin may name a mip level where the caller allows it. Axis 0 is never checked here, even for a
// type with no dimension count.
cl_int COCLImage::ValidateShape(const size_t* origin, const size_t* region, MipCoordinateUse use) const {
    for (uint32_t axis = std::max(GetDimensionCount(), 1u); axis < 3; ++axis) {
        const bool namesLevel = use == MipCoordinateUse::Allowed && axis == MipCoordinate();
        if (region[axis] != 1 || (origin[axis] != 0 && !namesLevel)) return CL_INVALID_VALUE;
    }
    return CL_SUCCESS;
}

cl_int COCLImage::ValidateMipLevel(const size_t* origin) const {
    if (!HasMipLevels()) return CL_SUCCESS;
    const uint32_t dimensions = GetDimensionCount();
    return dimensions != 0 && origin[dimensions] < m_mipLevelCount ? CL_SUCCESS : CL_INVALID_MIP_LEVEL;
}

// The level itself is not checked here but by ValidateMipLevel. The bounds come before the
// depth-stencil test, so a bad range is reported as CL_INVALID_VALUE for that format too.
cl_int COCLImage::ValidateRegion(const size_t* origin, const size_t* region) const {
    const uint32_t dimensions = GetDimensionCount();
    const size_t level = dimensions > 0 ? GetMipLevelFromOrigin(origin) : 0;
    // With a single coordinate, origin[1] holds the level and must not be taken for a row.
    const size_t y = dimensions == 1 ? 0 : origin[1];

    if (!RangeFits(origin[0], region[0], MipExtent(Width(), level))) return CL_INVALID_VALUE;
    // The second coordinate is a layer here, and the number of layers does not shrink with the
    // level.
    if (m_type == CL_MEM_OBJECT_IMAGE1D_ARRAY) {
        return RangeFits(y, region[1], ArraySize()) ? CL_SUCCESS : CL_INVALID_VALUE;
    }
    if (!RangeFits(y, region[1], MipExtent(Height(), level))) return CL_INVALID_VALUE;
    if (dimensions == 3) {
        const uint32_t slices = m_type == CL_MEM_OBJECT_IMAGE3D ? MipExtent(Depth(), level) : ArraySize();
        if (!RangeFits(origin[2], region[2], slices)) return CL_INVALID_VALUE;
    }
    return m_format.channelOrder == CL_DEPTH_STENCIL ? CL_INVALID_OPERATION : CL_SUCCESS;
}

void COCLImage::FillTransferLayout(CImageTransferLayout& layout, const size_t* origin) const {
    const uint32_t dimensions = GetDimensionCount();
    // A count of 0 copies all three elements. For the other types, elements past the image's own
    // coordinates become 0, so a level number does not end up as a row or slice.
    const uint32_t coordinates = dimensions != 0 ? dimensions : 3;
    for (uint32_t axis = 0; axis < 3; ++axis) layout.origin[axis] = axis < coordinates ? origin[axis] : 0;
    layout.mipLevel = MipCoordinate() != 0 ? origin[MipCoordinate()] : 0;
    layout.elementSize = ElementSize();
    layout.rowPitch = m_usesHostPitches ? m_rowPitch : m_layout.rowPitch;
    layout.slicePitch = m_usesHostPitches ? m_slicePitch : m_layout.slicePitch;

    if (m_type == CL_MEM_OBJECT_IMAGE3D && HasMipLevels()) {
        // These pitches are those of the level, not of the whole image. A row keeps room for at
        // least one element: 16-byte elements and a shrunk pitch of 8 give 16. The slice pitch
        // uses the new row pitch, so it must come second.
        layout.rowPitch = std::max(ElementSize(), MipExtent(layout.rowPitch, layout.mipLevel));
        layout.slicePitch = MipExtent(Height(), layout.mipLevel) * layout.rowPitch;
    }
}

uint32_t COCLImage::HostRowStep(const CImageTransferLayout& layout) const {
    const bool layersAreSlices = m_type == CL_MEM_OBJECT_IMAGE1D_ARRAY && (HasMipLevels() || m_usesHostPitches);
    return layersAreSlices ? layout.slicePitch : layout.rowPitch;
}

size_t COCLImage::GetOriginOffset(const size_t* origin, const CImageTransferLayout& layout) const {
    const size_t inRow = origin[0] * layout.elementSize;
    // For example, origin {2, 3, 1} with 4-byte elements, a row step of 64 and a slice pitch of
    // 1024 gives 1024 + 192 + 8 = 1224.
    if (!HasMipLevels()) return origin[2] * layout.slicePitch + origin[1] * HostRowStep(layout) + inRow;

    const size_t inSlice = ImageHasRows(m_type) ? origin[1] * layout.rowPitch + inRow : inRow;
    return GetMipLevelOffset(origin, layout) + inSlice;
}

size_t COCLImage::GetMipLevelOffset(const size_t* origin, const CImageTransferLayout& layout) const {
    // The host sees the slices of a level one after another, not side by side as the GPU keeps them. Were each to start
    // where the GPU has it, two mappings of different slices would share bytes.
    if (m_type == CL_MEM_OBJECT_IMAGE3D) return GetSliceOffset(0, layout.mipLevel) + origin[2] * layout.slicePitch;
    // The layer is an array's last coordinate: origin[1] for a 1D array, origin[2] for a 2D array.
    return GetSliceOffset(IsImageArrayType(m_type) ? origin[GetDimensionCount() - 1] : 0, layout.mipLevel);
}

// The same number goes in as a depth slice for a 3D image and as an array index for the rest. The
// image must have a description, since it is dereferenced.
size_t COCLImage::GetSliceOffset(uint32_t slice, uint32_t level) const {
    LumoOffsetRequest request{.lock = true, .mipLevel = level, .plane = PlaneBitToLumoPlane(m_view.plane)};
    (m_type == CL_MEM_OBJECT_IMAGE3D ? request.slice : request.arrayIndex) = slice;
    LumoResGetOffset(*Description(), request);
    return request.lockOffset;
}

}  // namespace QUARN
