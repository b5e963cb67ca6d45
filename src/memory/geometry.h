// Image types, and the overlap tests of copies and mappings. Origins and regions are the application's arrays of three;
// the origin of a mipmapped 3D image or 2D array has the mip level as a fourth element.
#pragma once

#include <CL/cl.h>

#include <cstddef>
#include <cstdint>

namespace QUARN {

constexpr bool IsImageType(cl_mem_object_type type) {
    return type >= CL_MEM_OBJECT_IMAGE2D && type <= CL_MEM_OBJECT_IMAGE1D_BUFFER;
}

constexpr bool IsImageArrayType(cl_mem_object_type type) {
    return type == CL_MEM_OBJECT_IMAGE1D_ARRAY || type == CL_MEM_OBJECT_IMAGE2D_ARRAY;
}

constexpr bool ImageHasSlices(cl_mem_object_type type) {
    return IsImageArrayType(type) || type == CL_MEM_OBJECT_IMAGE3D;
}

constexpr bool ImageHasRows(cl_mem_object_type type) {
    return type == CL_MEM_OBJECT_IMAGE2D || type == CL_MEM_OBJECT_IMAGE2D_ARRAY || type == CL_MEM_OBJECT_IMAGE3D;
}

// A width, height or depth at a mip level, which may be any number.
constexpr uint32_t MipExtent(uint32_t extent, size_t level) {
    return level < 32 && extent >> level != 0 ? extent >> level : 1;
}

constexpr bool RangesOverlap(uint64_t a, uint64_t b, uint64_t sizeA, uint64_t sizeB) {
    return b < a + sizeA && a < b + sizeB;
}

// `mipCoordinate` is the index of the mip level in the origins, or 0 when the image has no mip levels.
bool ImageRegionsOverlap(const size_t* originA, const size_t* regionA, const size_t* originB, const size_t* regionB,
                         uint32_t mipCoordinate);

inline bool ImageRegionsOverlap(const size_t* a, const size_t* b, const size_t* region, uint32_t mipCoordinate) {
    return ImageRegionsOverlap(a, region, b, region, mipCoordinate);
}

// For a rectangle copied inside one buffer. Neither pitch may be 0.
bool CopyRectsOverlap(const size_t* source, const size_t* destination, const size_t* region, size_t rowPitch,
                      size_t slicePitch);

// The offset of the first byte behind a rectangle; UINT64_MAX when that does not fit.
uint64_t RectEnd(const size_t* origin, const size_t* region, size_t rowPitch, size_t slicePitch);

}  // namespace QUARN
