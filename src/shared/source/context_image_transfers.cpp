// Reads, writes, copies and fills of images.

#include "command/transfer_split.h"
#include "memory/image.h"
#include "shared/source/context.h"
#include "shared/source/host_transfer.h"

namespace QUARN {
namespace {

// Where the region's rows and slices lie in the application's memory.
struct HostRows {
    TransferPitch pitch;
    uint64_t extent = 0;
};

// The layers of a 1D array lie a slice pitch apart, but the kernels step through them as rows.
cl_int LayOutHostRows(const COCLImage& image, const size_t* region, uint64_t rowPitch, uint64_t slicePitch,
                      HostRows& rows) {
    const bool layersAreRows = image.Type() == CL_MEM_OBJECT_IMAGE1D_ARRAY;
    if (ImageHasSlices(image.Type())) {
        const uint64_t sliceSize = SaturatingProduct(layersAreRows ? 1 : region[1], rowPitch);
        if (slicePitch == 0) slicePitch = sliceSize;
        if (slicePitch < sliceSize) return CL_INVALID_VALUE;
    } else if (slicePitch != 0) {
        return CL_INVALID_VALUE;
    }
    if (layersAreRows) rowPitch = slicePitch;
    if (!FitsIn32Bits(rowPitch) || !FitsIn32Bits(slicePitch)) return CL_INVALID_VALUE;

    rows.pitch = {static_cast<uint32_t>(rowPitch), static_cast<uint32_t>(slicePitch)};
    rows.extent =
        SaturatingSum(SaturatingProduct(region[2] - 1, slicePitch), SaturatingProduct(region[1] - 1, rowPitch),
                      SaturatingProduct(region[0], image.ElementSize()));
    return CL_SUCCESS;
}

// Whether the host rows are the image's own. A pitch that the region never steps by does not matter.
bool AreImageRows(const COCLImage& image, const CImageTransferLayout& layout, const size_t* origin,
                  const size_t* region, const void* memory, TransferPitch pitch) {
    return image.IsZeroCopy() && IsObjectMemory(image, memory, image.GetOriginOffset(origin, layout)) &&
           (region[1] == 1 || pitch.row == image.HostRowStep(layout)) &&
           (region[2] == 1 || pitch.slice == layout.slicePitch);
}

cl_int ValidateWriteArguments(const CEnqueueCall& call, std::initializer_list<cl_mem> objects, bool blocking = false) {
    CL_TRY(call.ValidateQueue());
    CL_TRY(ValidateImageWritesAllowed());
    return ValidateTransferArguments(call, objects, blocking);
}

cl_int TransferImage(CEnqueueCall& call, HostTransfer direction, cl_mem handle, bool blocking, const size_t* origin,
                     const size_t* region, size_t rowPitch, size_t slicePitch, const void* memory) {
    const bool reads = direction == HostTransfer::Read;
    CL_TRY(reads ? ValidateTransferArguments(call, {handle}, blocking)
                 : ValidateWriteArguments(call, {handle}, blocking));
    COCLImage* image = AsImage(handle->object);
    if (!image) return call.SilenceFailure(CL_INVALID_VALUE);
    CL_TRY(image->ValidateTransferable(origin));
    CL_TRY(ValidateHostAccess(*image, direction));

    const uint64_t rowSize = SaturatingProduct(region[0], image->ElementSize());
    if (rowPitch != 0 && rowPitch < rowSize) return CL_INVALID_VALUE;
    const cl_int levelCode = image->ValidateMipLevel(origin);
    CL_TRY(reads ? levelCode : call.SilenceFailure(levelCode));
    CL_TRY(image->ValidateShape(origin, region));
    HostRows rows;
    CL_TRY(LayOutHostRows(*image, region, rowPitch != 0 ? rowPitch : rowSize, slicePitch, rows));
    CL_TRY(image->ValidateRegion(origin, region));
    CL_TRY(ValidateHostRange(memory, rows.extent));

    TransferArguments& transfer = reads ? BeginTransfer(call, CL_COMMAND_READ_IMAGE, image, nullptr)
                                        : BeginTransfer(call, CL_COMMAND_WRITE_IMAGE, nullptr, image);
    CImageTransferLayout& layout = (reads ? transfer.source : transfer.destination).image;
    image->FillTransferLayout(layout, origin);
    if (AreImageRows(*image, layout, origin, region, memory, rows.pitch)) {
        CL_TRY(call.Context().SubmitAsMarkerOrBarrier(call, blocking));
    } else {
        uint32_t hostOffset = 0;
        CL_TRY(AttachHostSide(call, direction, blocking, memory, rows.extent, hostOffset));
        (reads ? transfer.destination : transfer.source).pitch = rows.pitch;
        CL_TRY((reads ? SplitImageReadIntoKernels : SplitImageWriteIntoKernels)(call, region, hostOffset, blocking));
    }
    return CompleteIfBlocking(call, direction, blocking);
}

// The checks of a copy between an image and a buffer, in either direction. The buffer holds the rows without gaps.
cl_int ValidateImageBufferCopy(CEnqueueCall& call, cl_mem imageHandle, const size_t* origin, const size_t* region,
                               cl_mem bufferHandle, size_t offset, TransferPitch& pitch) {
    const COCLImage* image = AsImage(imageHandle->object);
    const COCLMemObject& buffer = *bufferHandle->object;
    if (!image) return CL_INVALID_VALUE;
    if (buffer.Type() != CL_MEM_OBJECT_BUFFER) return CL_INVALID_MEM_OBJECT;
    CL_TRY(image->ValidateMipLevelSupport(origin));
    if (image->SharesAllocationWith(buffer)) return CL_INVALID_MEM_OBJECT;
    CL_TRY(image->ValidateSingleSample());
    CL_TRY(call.SilenceFailure(image->ValidateMipLevel(origin)));
    CL_TRY(call.SilenceFailure(image->ValidateRegion(origin, region)));
    CL_TRY(image->ValidateShape(origin, region));

    const uint64_t size = SaturatingProduct(image->ElementSize(), region[0], region[1], region[2]);
    if (!RangeFits(offset, size, buffer.Size())) return CL_INVALID_VALUE;
    pitch.row = region[0] * image->ElementSize();
    pitch.slice = region[1] * pitch.row;
    return CL_SUCCESS;
}

}  // namespace

cl_int COCLContext::EnqueueReadImage(cl_command_queue queue, cl_mem image, bool blocking, const size_t* origin,
                                     const size_t* region, size_t rowPitch, size_t slicePitch, void* memory,
                                     const EnqueueEvents& events) {
    return RunEnqueue(*this, queue, events, [&](CEnqueueCall& call) {
        return TransferImage(call, HostTransfer::Read, image, blocking, origin, region, rowPitch, slicePitch, memory);
    });
}

cl_int COCLContext::EnqueueWriteImage(cl_command_queue queue, cl_mem image, bool blocking, const size_t* origin,
                                      const size_t* region, size_t rowPitch, size_t slicePitch, const void* memory,
                                      const EnqueueEvents& events) {
    return RunEnqueue(*this, queue, events, [&](CEnqueueCall& call) {
        return TransferImage(call, HostTransfer::Write, image, blocking, origin, region, rowPitch, slicePitch, memory);
    });
}

cl_int COCLContext::EnqueueCopyImage(cl_command_queue queue, cl_mem sourceHandle, cl_mem destinationHandle,
                                     const size_t* sourceOrigin, const size_t* destinationOrigin, const size_t* region,
                                     const EnqueueEvents& events) {
    return RunEnqueue(*this, queue, events, [&](CEnqueueCall& call) -> cl_int {
        CL_TRY(ValidateWriteArguments(call, {sourceHandle, destinationHandle}));
        COCLImage* source = AsImage(sourceHandle->object);
        COCLImage* destination = AsImage(destinationHandle->object);
        if (!source || !destination) return CL_INVALID_VALUE;
        CL_TRY(source->ValidateTransferable(sourceOrigin));
        CL_TRY(destination->ValidateTransferable(destinationOrigin));
        CL_TRY(call.SilenceFailure(source->ValidateMipLevel(sourceOrigin)));
        CL_TRY(call.SilenceFailure(destination->ValidateMipLevel(destinationOrigin)));
        CL_TRY(source->ValidateShape(sourceOrigin, region));
        CL_TRY(destination->ValidateShape(destinationOrigin, region));
        CL_TRY(call.SilenceFailure(source->ValidateRegion(sourceOrigin, region)));
        CL_TRY(destination->ValidateRegion(destinationOrigin, region));
        if (source->Format().channelOrder != destination->Format().channelOrder ||
            source->Format().channelType != destination->Format().channelType) {
            return CL_IMAGE_FORMAT_MISMATCH;
        }
        if (source == destination &&
            ImageRegionsOverlap(sourceOrigin, destinationOrigin, region, source->MipCoordinate())) {
            return CL_MEM_COPY_OVERLAP;
        }

        TransferArguments& transfer = BeginTransfer(call, CL_COMMAND_COPY_IMAGE, source, destination);
        source->FillTransferLayout(transfer.source.image, sourceOrigin);
        destination->FillTransferLayout(transfer.destination.image, destinationOrigin);
        return SplitImageCopyIntoKernels(call, region);
    });
}

cl_int COCLContext::EnqueueCopyImageToBuffer(cl_command_queue queue, cl_mem image, cl_mem buffer, const size_t* origin,
                                             const size_t* region, size_t offset, const EnqueueEvents& events) {
    return RunEnqueue(*this, queue, events, [&](CEnqueueCall& call) -> cl_int {
        CL_TRY(ValidateTransferArguments(call, {image, buffer}));
        TransferPitch pitch;
        CL_TRY(ValidateImageBufferCopy(call, image, origin, region, buffer, offset, pitch));

        TransferArguments& transfer =
            BeginTransfer(call, CL_COMMAND_COPY_IMAGE_TO_BUFFER, image->object, buffer->object);
        AsImage(image->object)->FillTransferLayout(transfer.source.image, origin);
        transfer.destination.pitch = pitch;
        return SplitImageReadIntoKernels(call, region, offset, false);
    });
}

cl_int COCLContext::EnqueueCopyBufferToImage(cl_command_queue queue, cl_mem buffer, cl_mem image, size_t offset,
                                             const size_t* origin, const size_t* region, const EnqueueEvents& events) {
    return RunEnqueue(*this, queue, events, [&](CEnqueueCall& call) -> cl_int {
        CL_TRY(ValidateWriteArguments(call, {buffer, image}));
        TransferPitch pitch;
        CL_TRY(ValidateImageBufferCopy(call, image, origin, region, buffer, offset, pitch));

        TransferArguments& transfer =
            BeginTransfer(call, CL_COMMAND_COPY_BUFFER_TO_IMAGE, buffer->object, image->object);
        AsImage(image->object)->FillTransferLayout(transfer.destination.image, origin);
        transfer.source.pitch = pitch;
        return SplitImageWriteIntoKernels(call, region, offset, false);
    });
}

cl_int COCLContext::EnqueueFillImage(cl_command_queue queue, cl_mem handle, const void* color, const size_t* origin,
                                     const size_t* region, const EnqueueEvents& events) {
    return RunEnqueue(*this, queue, events, [&](CEnqueueCall& call) -> cl_int {
        CL_TRY(ValidateTransferArguments(call, {handle}));
        COCLImage* image = AsImage(handle->object);
        if (!image) return CL_INVALID_VALUE;
        CL_TRY(image->ValidateSingleSample());
        CL_TRY(image->ValidateShape(origin, region, MipCoordinateUse::Refused));
        CL_TRY(image->ValidateMipLevel(origin));
        CL_TRY(image->ValidateRegion(origin, region));

        TransferArguments& transfer = BeginTransfer(call, CL_COMMAND_FILL_IMAGE, nullptr, image);
        image->FillTransferLayout(transfer.destination.image, origin);
        transfer.bytesPerElement = image->ElementSize();
        return EnqueueImageFillKernel(call, color, region);
    });
}

}  // namespace QUARN
