// Images, samplers, sub-buffers and shared virtual memory for tests. The functions throw when a call fails.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "support/api_test.h"
#include "support/bytes.h"

namespace quarn_test {

// An origin or a region that can be written in place. The fourth element is the mip level of a 3D image or 2D array.
struct Xyz {
    size_t x = 0;
    size_t y = 0;
    size_t z = 0;
    size_t level = 0;

    operator const size_t*() const { return &x; }
};

inline constexpr cl_image_format kRgba8 = {CL_RGBA, CL_UNSIGNED_INT8};

// `extent` has the layers of an array as its last coordinate, as origins and regions do.
cl_image_desc DescribeImage(cl_mem_object_type type, Xyz extent, cl_uint mipLevels = 0, cl_mem parent = nullptr);
Owned<cl_mem> MakeImage(cl_context context, cl_image_format format, const cl_image_desc& desc,
                        cl_mem_flags flags = CL_MEM_READ_WRITE, void* host = nullptr);
// The region's texels, with nothing between rows and slices.
Bytes ReadTexels(cl_command_queue queue, cl_mem image, Xyz origin, Xyz region);
Owned<cl_sampler> MakeSampler(cl_context context, cl_bool normalized = CL_FALSE,
                              cl_addressing_mode addressing = CL_ADDRESS_NONE,
                              cl_filter_mode filter = CL_FILTER_NEAREST);

Owned<cl_mem> MakeSubBuffer(cl_mem parent, size_t origin, size_t size);

using SvmBlock = std::unique_ptr<uint8_t[], std::function<void(uint8_t*)>>;
SvmBlock MakeSvmBlock(cl_context context, size_t size, cl_uint alignment = 0);

// 0, 1, 2 ... with a period that no pitch shares.
Bytes CountingBytes(size_t size);

}  // namespace quarn_test
