/*
 * Runs kernels that invert what an OpenCL object holds, and supplies byte patterns to compare the
 * outcome with. A buffer is flipped in place, while an image is loaded into a temporary buffer and
 * stored back as one minus each value. The kernels share one program, which the first call of
 * Invert builds and the harness keeps. Invert returns with its commands merely enqueued, whereas
 * ReadImage waits for its data.
 */
#include "support/sharing.h"

#include <algorithm>
#include <map>

namespace quarn_test {
namespace {

// No kernel of OpenCL 1.2 may both read and write an image, so the texels take a detour through a buffer.
constexpr const char* kInvertSource = R"(
    #pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable
    #pragma OPENCL EXTENSION cl_khr_depth_images : enable
    #define X (int)get_global_id(0)
    #define XY (int2)(X, get_global_id(1))
    #define XYZ (int4)(XY, get_global_id(2), 0)
    #define INDEX (XYZ.z * get_global_size(1) + XYZ.y) * get_global_size(0) + X
    #define KERNELS(name, image_type, texel_type, at)                           \
        kernel void load_##name(read_only image_type image, global texel_type* texels) { \
            texels[INDEX] = read_imagef(image, at);                             \
        }                                                                       \
        kernel void store_##name(write_only image_type image, global texel_type* texels) { \
            write_imagef(image, at, 1.0f - texels[INDEX]);                      \
        }
    KERNELS(1d, image1d_t, float4, X)
    KERNELS(1d_buffer, image1d_buffer_t, float4, X)
    KERNELS(1d_array, image1d_array_t, float4, XY)
    KERNELS(2d, image2d_t, float4, XY)
    KERNELS(2d_depth, image2d_depth_t, float, XY)
    KERNELS(2d_array, image2d_array_t, float4, XYZ)
    KERNELS(3d, image3d_t, float4, XYZ)
    kernel void invert(global uint* words) { words[X] = ~words[X]; })";

// Dimensions that an image lacks are reported as 0 and become 1 here, so that the extent serves as
// a region and as a global size. A 1D array of width 16 with 4 layers gives {16, 4, 1}, and a 16
// by 8 2D array with 4 layers gives {16, 8, 4}.
Xyz ExtentOf(cl_mem image) {
    const auto size = [&](cl_image_info param) { return Info<size_t>(clGetImageInfo, image, param); };
    const size_t layers = size(CL_IMAGE_ARRAY_SIZE);
    if (size(CL_IMAGE_HEIGHT) == 0) return {size(CL_IMAGE_WIDTH), std::max(layers, size_t{1}), 1};
    return {size(CL_IMAGE_WIDTH), size(CL_IMAGE_HEIGHT), std::max({size(CL_IMAGE_DEPTH), layers, size_t{1}})};
}

}  // namespace

// The sum wraps at 256: with seed 10 a byte of 250 becomes 4. Seeds that are 256 apart therefore
// give the same bytes.
Bytes Pattern(size_t size, unsigned seed) {
    Bytes bytes = CountingBytes(size);
    for (uint8_t& byte : bytes) byte += seed;
    return bytes;
}

// Matches what Invert does to 8-bit unsigned normalised texels: 64 stands for 64/255, one minus
// that is 191/255, and ~64 is 191.
Bytes Inverted(Bytes bytes) {
    for (uint8_t& byte : bytes) byte = ~byte;
    return bytes;
}

void SharingHarness::Invert(cl_mem object) {
    if (!m_program) m_program = BuildProgram(kInvertSource);
    const auto type = Info<cl_mem_object_type>(clGetMemObjectInfo, object, CL_MEM_TYPE);
    if (type == CL_MEM_OBJECT_BUFFER) {
        const Owned<cl_kernel> kernel = MakeKernel(m_program, "invert");
        SetArgs(kernel, object);
        // One work item flips one 4-byte word, so 64 bytes take 16 items. Bytes after the last
        // whole word stay as they are.
        Check(
            EnqueueKernel(queue, kernel, {{Info<size_t>(clGetMemObjectInfo, object, CL_MEM_SIZE) / sizeof(cl_uint)}}));
        return;
    }

    // These names complete "load_" and "store_" and must match those in the KERNELS lines. A type
    // that is not listed makes at() throw.
    static const std::map<cl_mem_object_type, std::string> kNames = {{CL_MEM_OBJECT_IMAGE1D, "1d"},
                                                                     {CL_MEM_OBJECT_IMAGE1D_BUFFER, "1d_buffer"},
                                                                     {CL_MEM_OBJECT_IMAGE1D_ARRAY, "1d_array"},
                                                                     {CL_MEM_OBJECT_IMAGE2D, "2d"},
                                                                     {CL_MEM_OBJECT_IMAGE2D_ARRAY, "2d_array"},
                                                                     {CL_MEM_OBJECT_IMAGE3D, "3d"}};
    // Depth images need kernels of their own, as their texels are read as one float and not as
    // four. Only the 2D type has such a pair, "load_2d_depth" and "store_2d_depth".
    const bool isDepth = Info<cl_image_format>(clGetImageInfo, object, CL_IMAGE_FORMAT).image_channel_order == CL_DEPTH;
    const Xyz extent = ExtentOf(object);
    // Has room for four floats per texel, which is more than the depth kernels use. It may be
    // released before the kernels have run, since OpenCL keeps a memory object until the queued
    // commands that use it have finished.
    const Owned<cl_mem> texels = MakeBuffer(extent.x * extent.y * extent.z * sizeof(cl_float4));
    // No event links the two steps, so the store relies on the queue to run it after the load.
    for (const char* step : {"load_", "store_"}) {
        const Owned<cl_kernel> kernel =
            MakeKernel(m_program, (step + kNames.at(type) + (isDepth ? "_depth" : "")).c_str());
        SetArgs(kernel, object, texels);
        Check(EnqueueKernel(queue, kernel, {{extent.x, extent.y, extent.z}}));
    }
}

Bytes SharingHarness::ReadImage(cl_mem image) const {
    const Xyz extent = ExtentOf(image);
    Bytes bytes(extent.x * extent.y * extent.z * Info<size_t>(clGetImageInfo, image, CL_IMAGE_ELEMENT_SIZE));
    Check(clEnqueueReadImage(queue, image, CL_TRUE, Xyz{}, extent, 0, 0, bytes.data(), NO_EVENTS));
    return bytes;
}

}  // namespace quarn_test
