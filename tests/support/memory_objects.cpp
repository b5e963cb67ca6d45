/*
 * Makes each OpenCL memory object in a single call and returns it in an owner that releases it, so
 * that a test needs no clean-up of its own.
 */
#include "support/memory_objects.h"

#include "support/creation.h"

namespace quarn_test {

cl_image_desc DescribeImage(cl_mem_object_type type, Xyz extent, cl_uint mipLevels, cl_mem parent) {
    // Layers go to the array size and not to the height or depth: {64, 5, 1} as a 1D array gives
    // width 64, height 0 and 5 layers.
    cl_image_desc desc{.image_type = type, .image_width = extent.x, .num_mip_levels = mipLevels};
    (type == CL_MEM_OBJECT_IMAGE1D_ARRAY ? desc.image_array_size : desc.image_height) = extent.y;
    (type == CL_MEM_OBJECT_IMAGE2D_ARRAY ? desc.image_array_size : desc.image_depth) = extent.z;
    desc.mem_object = parent;
    return desc;
}

Owned<cl_mem> MakeImage(cl_context context, cl_image_format format, const cl_image_desc& desc, cl_mem_flags flags,
                        void* host) {
    return Create(clCreateImage, context, flags, &format, &desc, host);
}

Bytes ReadTexels(cl_command_queue queue, cl_mem image, Xyz origin, Xyz region) {
    // An unused dimension of `region` has to be 1, since a 0 makes the product and so the result
    // empty.
    Bytes texels(Info<size_t>(clGetImageInfo, image, CL_IMAGE_ELEMENT_SIZE) * region.x * region.y * region.z);
    Check(clEnqueueReadImage(queue, image, CL_TRUE, origin, region, 0, 0, texels.data(), NO_EVENTS));
    return texels;
}

Owned<cl_sampler> MakeSampler(cl_context context, cl_bool normalized, cl_addressing_mode addressing,
                              cl_filter_mode filter) {
    return Create(clCreateSampler, context, normalized, addressing, filter);
}

Owned<cl_mem> MakeSubBuffer(cl_mem parent, size_t origin, size_t size) {
    const cl_buffer_region region{origin, size};
    return Create(clCreateSubBuffer, parent, 0, CL_BUFFER_CREATE_TYPE_REGION, &region);
}

SvmBlock MakeSvmBlock(cl_context context, size_t size, cl_uint alignment) {
    // The deleter keeps the bare context handle without a reference, so the block must go before
    // the context does.
    SvmBlock block(static_cast<uint8_t*>(clSVMAlloc(context, CL_MEM_READ_WRITE, size, alignment)),
                   [context](uint8_t* pointer) { clSVMFree(context, pointer); });
    // clSVMAlloc reports failure only by a null pointer, so a code is supplied for Check.
    Check(block ? CL_SUCCESS : CL_OUT_OF_RESOURCES);
    return block;
}

Bytes CountingBytes(size_t size) {
    Bytes bytes(size);
    // Byte 251 is 0 again, so bytes 0 and 256 hold 0 and 5 and a shift by one 256-byte row shows.
    for (size_t i = 0; i < size; ++i) bytes[i] = i % 251;
    return bytes;
}

}  // namespace quarn_test
