// The creation of images, and the image queries.

#include <algorithm>

#include "memory/image.h"
#include "memory/mem_flags.h"
#include "memory/shared_children.h"
#include "shared/source/context.h"
#include "windows/headers/os_interface.h"

namespace QUARN {
namespace {

// The most that a surface state can hold: a row of the widest image in the widest format.
constexpr uint64_t kMaxRowPitch = kImage2DMaxExtent * sizeof(cl_float4);

cl_int ValidateImageSize(const cl_image_desc& desc) {
    const size_t width = desc.image_width;
    const size_t height = desc.image_height;
    const size_t depth = desc.image_depth;
    switch (desc.image_type) {
    case CL_MEM_OBJECT_IMAGE1D:
    case CL_MEM_OBJECT_IMAGE1D_ARRAY:
        if (width > kImage1DMaxWidth) return CL_INVALID_IMAGE_SIZE;
        break;
    case CL_MEM_OBJECT_IMAGE2D:
    case CL_MEM_OBJECT_IMAGE2D_ARRAY:
        if (height == 0) return CL_INVALID_IMAGE_DESCRIPTOR;
        if (std::max(width, height) > kImage2DMaxExtent) return CL_INVALID_IMAGE_SIZE;
        break;
    case CL_MEM_OBJECT_IMAGE3D:
        if (height == 0 || depth == 0) return CL_INVALID_IMAGE_DESCRIPTOR;
        if (std::max({width, height, depth}) > kImage3DMaxExtent) return CL_INVALID_IMAGE_SIZE;
        break;
    case CL_MEM_OBJECT_IMAGE1D_BUFFER: return desc.mem_object ? CL_SUCCESS : CL_INVALID_IMAGE_DESCRIPTOR;
    default: return CL_INVALID_IMAGE_DESCRIPTOR;
    }

    if (!IsImageArrayType(desc.image_type)) return CL_SUCCESS;
    if (desc.image_array_size == 0) return CL_INVALID_IMAGE_DESCRIPTOR;
    return desc.image_array_size > kImageMaxArraySize ? CL_INVALID_IMAGE_SIZE : CL_SUCCESS;
}

uint64_t RowPitchOf(const cl_image_desc& desc, uint32_t elementSize) {
    return desc.image_row_pitch != 0 ? desc.image_row_pitch : uint64_t{desc.image_width} * elementSize;
}

cl_int ValidatePitches(const cl_image_desc& desc, uint32_t elementSize) {
    const uint64_t rowPitch = RowPitchOf(desc, elementSize);
    if (rowPitch < uint64_t{desc.image_width} * elementSize || rowPitch % elementSize != 0) {
        return CL_INVALID_IMAGE_DESCRIPTOR;
    }
    if (!ImageHasSlices(desc.image_type) || desc.image_slice_pitch == 0) return CL_SUCCESS;

    const size_t rows = ImageHasRows(desc.image_type) ? desc.image_height : 1;
    const bool fits = desc.image_slice_pitch >= rowPitch * rows && desc.image_slice_pitch % rowPitch == 0;
    return fits ? CL_SUCCESS : CL_INVALID_IMAGE_DESCRIPTOR;
}

// Pitches that spread the rows over more than the address space describe no memory that the application can have.
cl_int ValidateHostExtent(const cl_image_desc& desc, uint32_t elementSize) {
    const cl_mem_object_type type = desc.image_type;
    const size_t slicePitch = ImageHasSlices(type) ? desc.image_slice_pitch : 0;
    if (desc.image_row_pitch == 0 && slicePitch == 0) return CL_SUCCESS;

    const size_t rows = ImageHasRows(type) ? desc.image_height : 1;
    const size_t layers = IsImageArrayType(type) ? desc.image_array_size : 1;
    const size_t slices = type == CL_MEM_OBJECT_IMAGE3D ? desc.image_depth : layers;
    const uint64_t sliceSize = slicePitch != 0 ? slicePitch : RowPitchOf(desc, elementSize) * rows;
    return FitsIn32Bits(sliceSize * slices) ? CL_SUCCESS : CL_INVALID_IMAGE_DESCRIPTOR;
}

cl_int ValidateImageOverBuffer(const COCLDevice& device, const COCLMemObject& buffer, const cl_image_desc& desc,
                               uint32_t elementSize) {
    const uint64_t rowPitch = RowPitchOf(desc, elementSize);
    uint64_t size = rowPitch;
    if (desc.image_type == CL_MEM_OBJECT_IMAGE2D) {
        if (rowPitch % (device.imagePitchAlignment * elementSize) != 0) return CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;
        const bool inHostMemory = (buffer.Flags() & CL_MEM_USE_HOST_PTR) != 0;
        if (inHostMemory && !IsAligned(buffer.HostPtr(), device.imageBaseAddressAlignment * elementSize)) {
            return CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;
        }
        if (rowPitch > kMaxRowPitch) return CL_INVALID_IMAGE_DESCRIPTOR;
        size = rowPitch * desc.image_height;
    } else if (desc.image_type == CL_MEM_OBJECT_IMAGE1D_BUFFER) {
        if (desc.image_width > device.imageMaxBufferSize) return CL_INVALID_IMAGE_SIZE;
    } else {
        return CL_INVALID_IMAGE_DESCRIPTOR;
    }
    return size <= buffer.Size() ? CL_SUCCESS : CL_INVALID_IMAGE_DESCRIPTOR;
}

}  // namespace

cl_int COCLContext::ValidateImageDescriptor(const cl_image_format* format, const cl_image_desc* desc,
                                            const void* hostPtr, cl_mem_flags& flags,
                                            CImageFormatRecord& record) const {
    if (!format) return CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;
    if (!desc) return CL_INVALID_IMAGE_DESCRIPTOR;
    if (format->image_channel_order == CL_DEPTH_STENCIL) return CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;

    if (desc->num_mip_levels != 0) {
        if (!m_device.SupportsOpenCL20()) return CL_INVALID_IMAGE_DESCRIPTOR;
        if (flags & kHostDataFlags) return CL_INVALID_VALUE;
        if (hostPtr) return CL_INVALID_HOST_PTR;
        const COCLMemObject* parent = FindMemObject(desc->mem_object);
        if (parent && parent->Type() == CL_MEM_OBJECT_BUFFER) return CL_INVALID_IMAGE_DESCRIPTOR;
    }
    if (desc->num_samples != 0 || desc->image_width == 0) return CL_INVALID_IMAGE_DESCRIPTOR;
    CL_TRY(ValidateImageSize(*desc));

    record = {.channelOrder = format->image_channel_order, .channelType = format->image_channel_data_type};
    if (desc->mem_object) {
        CL_TRY(ValidateImageFromBuffer(*desc, hostPtr, flags, record));
    } else {
        if (!hostPtr && (desc->image_row_pitch != 0 || desc->image_slice_pitch != 0)) {
            return CL_INVALID_IMAGE_DESCRIPTOR;
        }
        CL_TRY(ValidateHostPtrFlags(flags, hostPtr));
        flags = ApplyDefaultAccessFlag(flags);
        CL_TRY(ImageFormats().FindFormat(record, flags, desc->image_type));
    }
    CL_TRY(ValidatePitches(*desc, record.elementSize));
    return ValidateHostExtent(*desc, record.elementSize);
}

cl_int COCLContext::ValidateImageFromBuffer(const cl_image_desc& desc, const void* hostPtr, cl_mem_flags& flags,
                                            CImageFormatRecord& record) const {
    COCLMemObject* parent = FindMemObject(desc.mem_object);
    if (!parent) return CL_INVALID_IMAGE_DESCRIPTOR;
    CL_TRY(ValidateMemFlagsAgainstParent(parent->Flags(), flags));
    CL_TRY(ValidateHostPtr(flags, hostPtr));
    flags = InheritMemFlags(parent->Flags(), flags);
    CL_TRY(ImageFormats().FindFormat(record, flags, desc.image_type));

    if (parent->Type() == CL_MEM_OBJECT_BUFFER) {
        return ValidateImageOverBuffer(m_device, *parent, desc, record.elementSize);
    }

    const bool both2D = parent->Type() == CL_MEM_OBJECT_IMAGE2D && desc.image_type == CL_MEM_OBJECT_IMAGE2D;
    if (!both2D || !m_device.SupportsOpenCL20()) return CL_INVALID_IMAGE_DESCRIPTOR;
    const COCLImage& image = *AsImage(parent);
    const bool isView = image.HasSameDescriptor(desc) && image.IsSrgbViewPair(record.Format());
    return isView ? CL_SUCCESS : CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;
}

// Unlike the other methods, this one does not report what it refuses, only what fails afterwards.
cl_int COCLContext::CreateImage(cl_mem_flags flags, const cl_image_format* format, const cl_image_desc* desc,
                                void* hostPtr, cl_mem& image) {
    CImageFormatRecord record;
    CL_TRY(ValidateImageDescriptor(format, desc, hostPtr, flags, record));
    return Report([&] {
        return desc->mem_object ? CreateImageFromParent(flags, record, *desc, image)
                                : CreateImageObject(flags, record, *desc, hostPtr, image);
    });
}

cl_int COCLContext::CreateImageObject(cl_mem_flags flags, const CImageFormatRecord& format, const cl_image_desc& desc,
                                      void* hostPtr, cl_mem& image) {
    return CreateMemObject(std::make_unique<COCLNativeImage>(*this), image,
                           [&](COCLImage& object) { return object.InitializeFromDesc(flags, format, desc, hostPtr); });
}

cl_int COCLContext::CreateImageFromParent(cl_mem_flags flags, const CImageFormatRecord& format,
                                          const cl_image_desc& desc, cl_mem& image) {
    return CreateMemObject(MakeChildImage(*desc.mem_object->object), image,
                           [&](COCLImage& object) { return object.InitFromParent(flags, format, desc); });
}

cl_int COCLContext::GetImageInfo(cl_mem handle, cl_image_info param, const CInfoWriter& info) {
    return Report([&] {
        const COCLImage* image = AsImage(FindMemObject(handle));
        return image ? image->GetInfo(param, info) : CL_INVALID_MEM_OBJECT;
    });
}

cl_int COCLContext::GetSupportedImageFormats(cl_mem_flags flags, cl_mem_object_type imageType, cl_uint numEntries,
                                             cl_image_format* formats, cl_uint* numFormats) {
    return Report(
        [&] { return ImageFormats().GetSupportedImageFormats(flags, imageType, numEntries, formats, numFormats); });
}

cl_int COCLContext::QueryImagePitches(const cl_image_format& format, const cl_image_desc& desc, size_t* rowPitch,
                                      size_t* slicePitch) const {
    CImageFormatRecord record{.channelOrder = format.image_channel_order,
                              .channelType = format.image_channel_data_type};
    CL_TRY(ImageFormats().FindFormat(record, CL_MEM_READ_ONLY, desc.image_type));
    if (!IsImageType(desc.image_type) || desc.image_type == CL_MEM_OBJECT_IMAGE1D_BUFFER) return CL_INVALID_VALUE;

    // It takes a second layer to have a slice pitch.
    const bool singleLayer = desc.image_type == CL_MEM_OBJECT_IMAGE2D_ARRAY && desc.image_array_size == 1;
    CImageLayoutDesc layout{.format = record.lumoFormat,
                            .bytesPerElement = record.elementSize,
                            .kind = ImageKindOf(desc.image_type),
                            .width = desc.image_width,
                            .height = desc.image_height,
                            .depth = desc.image_depth,
                            .arraySize = singleLayer ? 2 : desc.image_array_size};
    if (!OsInterfaceInstance.ComputeImageLayout(layout)) return CL_OUT_OF_RESOURCES;
    if (rowPitch) *rowPitch = layout.rowPitch;
    if (slicePitch) *slicePitch = layout.slicePitch;
    return CL_SUCCESS;
}

}  // namespace QUARN
