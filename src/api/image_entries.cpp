// Entry points for images.

#include "api/entry_frame.h"
#include "api/vendor_entries.h"
#include "memory/geometry.h"
#include "memory/mem_flags.h"

using namespace QUARN;

namespace {

// The calls of OpenCL 1.1 have no descriptor for the application to get wrong, only sizes.
cl_mem CreateLegacyImage(cl_context context, cl_mem_flags flags, const cl_image_format* format,
                         const cl_image_desc& desc, void* hostPtr, cl_int* errcodeOut) {
    return Returning<cl_mem>(errcodeOut, [&](cl_mem& image) -> cl_int {
        if (desc.image_depth == 1) return CL_INVALID_IMAGE_SIZE;
        cl_int code = CL_SUCCESS;
        image = clCreateImage(context, flags, format, &desc, hostPtr, &code);
        return code == CL_INVALID_IMAGE_DESCRIPTOR ? CL_INVALID_IMAGE_SIZE : code;
    });
}

}  // namespace

cl_mem CL_API_CALL clCreateImage(cl_context context, cl_mem_flags flags, const cl_image_format* format,
                                 const cl_image_desc* desc, void* hostPtr, cl_int* errcodeOut) {
    return Returning<cl_mem>(errcodeOut, [&](cl_mem& image) {
        return CreateEntry(context, CL_INVALID_CONTEXT,
                           [&](COCLContext& owner) { return owner.CreateImage(flags, format, desc, hostPtr, image); });
    });
}

cl_mem CL_API_CALL clCreateImage2D(cl_context context, cl_mem_flags flags, const cl_image_format* format, size_t width,
                                   size_t height, size_t rowPitch, void* hostPtr, cl_int* errcodeOut) {
    const cl_image_desc desc{
        .image_type = CL_MEM_OBJECT_IMAGE2D, .image_width = width, .image_height = height, .image_row_pitch = rowPitch};
    return CreateLegacyImage(context, flags, format, desc, hostPtr, errcodeOut);
}

cl_mem CL_API_CALL clCreateImage3D(cl_context context, cl_mem_flags flags, const cl_image_format* format, size_t width,
                                   size_t height, size_t depth, size_t rowPitch, size_t slicePitch, void* hostPtr,
                                   cl_int* errcodeOut) {
    const cl_image_desc desc{.image_type = CL_MEM_OBJECT_IMAGE3D,
                             .image_width = width,
                             .image_height = height,
                             .image_depth = depth,
                             .image_row_pitch = rowPitch,
                             .image_slice_pitch = slicePitch};
    return CreateLegacyImage(context, flags, format, desc, hostPtr, errcodeOut);
}

cl_int CL_API_CALL clGetImageInfo(cl_mem image, cl_image_info param, size_t capacity, void* value, size_t* sizeOut) {
    return CallEntry(image, CL_INVALID_MEM_OBJECT, [&](COCLContext& owner) {
        return owner.GetImageInfo(image, param, {capacity, value, sizeOut});
    });
}

cl_int CL_API_CALL clGetSupportedImageFormats(cl_context context, cl_mem_flags flags, cl_mem_object_type imageType,
                                              cl_uint numEntries, cl_image_format* formats, cl_uint* numFormats) {
    if ((flags & CL_MEM_KERNEL_READ_AND_WRITE) && RequireLevel(OpenCLLevel::V2_0) == CL_SUCCESS) {
        flags = (flags & ~cl_mem_flags{CL_MEM_KERNEL_READ_AND_WRITE}) | CL_MEM_READ_WRITE;
    }
    CL_TRY(ValidateMemFlags(flags));
    if (!IsImageType(imageType) || (formats && numEntries == 0)) return CL_INVALID_VALUE;
    return CallEntry(context, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
        return owner.GetSupportedImageFormats(ApplyDefaultAccessFlag(flags), imageType, numEntries, formats,
                                              numFormats);
    });
}

cl_int CL_API_CALL QUARN::QueryImagePitches(cl_context context, const cl_image_format* format,
                                            const cl_image_desc* desc, size_t* rowPitch, size_t* slicePitch) {
    if (!format) return CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;
    if (!desc || desc->image_width == 0 || desc->image_height == 0) return CL_INVALID_IMAGE_SIZE;
    return CallEntry(context, CL_INVALID_CONTEXT,
                     [&](COCLContext& owner) { return owner.QueryImagePitches(*format, *desc, rowPitch, slicePitch); });
}
