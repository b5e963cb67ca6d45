// Where an image's texels lie: mip levels, bounds and offsets, for the transfer and map commands.

#include <algorithm>

#include "memory/image.h"

namespace QUARN {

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

size_t COCLImage::GetMipLevelFromOrigin(const size_t* origin) const {
    if (m_type == CL_MEM_OBJECT_IMAGE1D_BUFFER) return origin[1];
    const uint32_t dimensions = GetDimensionCount();
    return dimensions < 3 || HasMipLevels() ? origin[dimensions] : 0;
}

cl_int COCLImage::ValidateMipLevel(const size_t* origin) const {
    if (!HasMipLevels()) return CL_SUCCESS;
    const uint32_t dimensions = GetDimensionCount();
    return dimensions != 0 && origin[dimensions] < m_mipLevelCount ? CL_SUCCESS : CL_INVALID_MIP_LEVEL;
}

cl_int COCLImage::ValidateRegion(const size_t* origin, const size_t* region) const {
    const uint32_t dimensions = GetDimensionCount();
    const size_t level = dimensions > 0 ? GetMipLevelFromOrigin(origin) : 0;
    const size_t y = dimensions == 1 ? 0 : origin[1];

    if (!RangeFits(origin[0], region[0], MipExtent(Width(), level))) return CL_INVALID_VALUE;
    if (m_type == CL_MEM_OBJECT_IMAGE1D_ARRAY)
        return RangeFits(y, region[1], ArraySize()) ? CL_SUCCESS : CL_INVALID_VALUE;
    if (!RangeFits(y, region[1], MipExtent(Height(), level))) return CL_INVALID_VALUE;
    if (dimensions == 3) {
        const uint32_t slices = m_type == CL_MEM_OBJECT_IMAGE3D ? MipExtent(Depth(), level) : ArraySize();
        if (!RangeFits(origin[2], region[2], slices)) return CL_INVALID_VALUE;
    }
    return m_format.channelOrder == CL_DEPTH_STENCIL ? CL_INVALID_OPERATION : CL_SUCCESS;
}

void COCLImage::FillTransferLayout(CImageTransferLayout& layout, const size_t* origin) const {
    const uint32_t dimensions = GetDimensionCount();
    const uint32_t coordinates = dimensions != 0 ? dimensions : 3;
    for (uint32_t axis = 0; axis < 3; ++axis) layout.origin[axis] = axis < coordinates ? origin[axis] : 0;
    layout.mipLevel = MipCoordinate() != 0 ? origin[MipCoordinate()] : 0;
    layout.elementSize = ElementSize();
    layout.rowPitch = m_usesHostPitches ? m_rowPitch : m_layout.rowPitch;
    layout.slicePitch = m_usesHostPitches ? m_slicePitch : m_layout.slicePitch;

    if (m_type == CL_MEM_OBJECT_IMAGE3D && HasMipLevels()) {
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
    if (!HasMipLevels()) return origin[2] * layout.slicePitch + origin[1] * HostRowStep(layout) + inRow;

    const size_t inSlice = ImageHasRows(m_type) ? origin[1] * layout.rowPitch + inRow : inRow;
    return GetMipLevelOffset(origin) + inSlice;
}

size_t COCLImage::GetMipLevelOffset(const size_t* origin) const {
    size_t slice = 0;
    if (m_type == CL_MEM_OBJECT_IMAGE1D_ARRAY) slice = origin[1];
    if (GetDimensionCount() == 3) slice = origin[2];
    return GetSliceOffset(slice, GetMipLevelFromOrigin(origin));
}

size_t COCLImage::GetSliceOffset(uint32_t slice, uint32_t level) const {
    LumoOffsetRequest request{.lock = true, .mipLevel = level, .plane = PlaneBitToLumoPlane(m_view.plane)};
    (m_type == CL_MEM_OBJECT_IMAGE3D ? request.slice : request.arrayIndex) = slice;
    LumoResGetOffset(*Description(), request);
    return request.lockOffset;
}

}  // namespace QUARN
