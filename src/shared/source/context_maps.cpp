// Maps and unmaps. A mapping points into the object's own host memory; unless that is what the GPU works on, the map
// copies the object's contents there and the unmap copies them back.

#include <algorithm>

#include "command/transfer_split.h"
#include "memory/image.h"
#include "memory/mem_flags.h"
#include "shared/source/context.h"
#include "shared/source/host_transfer.h"

namespace QUARN {
namespace {

void DescribeMappedImage(const COCLImage& image, const CMappedRegion& mapping, TransferSide& imageSide,
                         TransferSide& hostSide) {
    image.FillTransferLayout(imageSide.image, mapping.origin);
    hostSide.pitch = {image.HostRowStep(imageSide.image), imageSide.image.slicePitch};
}

cl_int CopyToHost(CEnqueueCall& call, COCLMemObject& object, const CMappedRegion& mapping, bool blocking) {
    uint32_t hostOffset = 0;
    CL_TRY(WrapHostMemory(call, object.GetHostPtrOrShadow(), object.HostSize(), hostOffset));
    const COCLImage* image = AsImage(&object);
    if (!image) {
        return SplitBufferCopyIntoKernels(call, mapping.offset, hostOffset + mapping.offset, mapping.size, blocking);
    }

    TransferArguments& transfer = call.Command().First().transfer;
    DescribeMappedImage(*image, mapping, transfer.source, transfer.destination);
    return SplitImageReadIntoKernels(call, mapping.region, hostOffset + mapping.offset, blocking);
}

cl_int CopyFromHost(CEnqueueCall& call, COCLMemObject& object, const CMappedRegion& mapping) {
    uint32_t hostOffset = 0;
    CL_TRY(WrapHostMemory(call, object.GetHostPtrOrShadow(), object.HostSize(), hostOffset));
    const COCLImage* image = AsImage(&object);
    if (!image) {
        return SplitBufferCopyIntoKernels(call, hostOffset + mapping.offset, mapping.offset, mapping.size, false);
    }

    TransferArguments& transfer = call.Command().First().transfer;
    DescribeMappedImage(*image, mapping, transfer.destination, transfer.source);
    return SplitImageWriteIntoKernels(call, mapping.region, hostOffset + mapping.offset, false);
}

cl_int Map(CEnqueueCall& call, cl_command_type type, COCLMemObject& object, const CMappedRegion& mapping, bool blocking,
           void*& mapped) {
    const bool needsContents = !object.IsZeroCopy() && mapping.flags != CL_MAP_WRITE_INVALIDATE_REGION;
    if (needsContents || blocking || call.IsObserved()) {
        BeginTransfer(call, type, &object, nullptr);
        CL_TRY(object.IsZeroCopy() ? call.Context().SubmitAsMarkerOrBarrier(call, blocking)
                                   : CopyToHost(call, object, mapping, blocking));
        CL_TRY(CompleteIfBlocking(call, HostTransfer::Read, blocking));
    }
    std::byte* pointer = object.GetHostPtrOrShadow() + mapping.offset;
    object.AddMappedRegion(pointer, mapping);
    mapped = pointer;
    return CL_SUCCESS;
}

}  // namespace

cl_int COCLContext::EnqueueMapBuffer(cl_command_queue queue, cl_mem handle, bool blocking, cl_map_flags flags,
                                     size_t offset, size_t size, const EnqueueEvents& events, void*& mapped) {
    return RunEnqueue(*this, queue, events, [&](CEnqueueCall& call) -> cl_int {
        CL_TRY(ValidateTransferArguments(call, {handle}, blocking));
        COCLMemObject& buffer = *handle->object;
        CL_TRY(ValidateMapFlags(buffer.Flags(), flags));
        if (buffer.Type() != CL_MEM_OBJECT_BUFFER) return CL_INVALID_MEM_OBJECT;
        if (!RangeFits(offset, size, buffer.Size())) return CL_INVALID_VALUE;
        const std::byte* memory = buffer.GetHostPtrOrShadow();
        if (!memory) return call.RanShortOfMemory(CL_OUT_OF_RESOURCES);
        if (MapsForWriting(flags) && buffer.OverlapsMappedBufferRange(memory + offset, size)) {
            return CL_INVALID_OPERATION;
        }

        const CMappedRegion mapping{.type = CL_MEM_OBJECT_BUFFER, .flags = flags, .offset = offset, .size = size};
        return Map(call, CL_COMMAND_MAP_BUFFER, buffer, mapping, blocking, mapped);
    });
}

cl_int COCLContext::EnqueueMapImage(cl_command_queue queue, cl_mem handle, bool blocking, cl_map_flags flags,
                                    const size_t* origin, const size_t* region, size_t& rowPitch, size_t* slicePitch,
                                    const EnqueueEvents& events, void*& mapped) {
    return RunEnqueue(*this, queue, events, [&](CEnqueueCall& call) -> cl_int {
        CL_TRY(ValidateTransferArguments(call, {handle}, blocking));
        COCLImage* image = AsImage(handle->object);
        if (!image) return CL_INVALID_MEM_OBJECT;
        CL_TRY(image->ValidateTransferable(origin));
        CL_TRY(ValidateMapFlags(image->Flags(), flags));
        CL_TRY(image->ValidateMipLevel(origin));
        if (ImageHasSlices(image->Type()) && !slicePitch) return CL_INVALID_VALUE;
        CL_TRY(image->ValidateShape(origin, region));
        CL_TRY(image->ValidateRegion(origin, region));
        if (!image->GetHostPtrOrShadow()) return call.RanShortOfMemory(CL_OUT_OF_RESOURCES);

        CImageTransferLayout layout;
        image->FillTransferLayout(layout, origin);
        rowPitch = layout.rowPitch;
        if (image->Type() == CL_MEM_OBJECT_IMAGE1D_ARRAY) {
            *slicePitch = image->HostRowStep(layout);
        } else if (slicePitch) {
            *slicePitch = ImageHasSlices(image->Type()) ? layout.slicePitch : 0;
        }
        if (MapsForWriting(flags) && image->OverlapsMappedImageRegion(origin, region)) return CL_INVALID_OPERATION;

        CMappedRegion mapping{.type = image->Type(),
                              .flags = flags,
                              .offset = image->GetOriginOffset(origin, layout),
                              .mipCoordinate = image->MipCoordinate()};
        std::copy_n(origin, std::max(mapping.mipCoordinate + 1, 3u), mapping.origin);
        std::copy_n(region, 3, mapping.region);
        return Map(call, CL_COMMAND_MAP_IMAGE, *image, mapping, blocking, mapped);
    });
}

cl_int COCLContext::EnqueueUnmapMemObject(cl_command_queue queue, cl_mem handle, void* mapped,
                                          const EnqueueEvents& events) {
    return RunEnqueue(*this, queue, events, [&](CEnqueueCall& call) -> cl_int {
        CL_TRY(ValidateTransferArguments(call, {handle}));
        COCLMemObject& object = *handle->object;
        if (object.Type() != CL_MEM_OBJECT_BUFFER && !object.IsImage()) return CL_INVALID_MEM_OBJECT;
        const std::optional<CMappedRegion> mapping = object.FindMappedRegion(mapped);
        if (!mapping) return CL_INVALID_VALUE;
        if (object.IsImage()) CL_TRY(ValidateImageWritesAllowed());

        const bool copiesBack = !object.IsZeroCopy() && MapsForWriting(mapping->flags);
        if (copiesBack || call.IsObserved()) {
            BeginTransfer(call, CL_COMMAND_UNMAP_MEM_OBJECT, nullptr, &object);
            CL_TRY(copiesBack ? CopyFromHost(call, object, *mapping) : call.SubmitAs(CL_COMMAND_MARKER));
        }
        object.RemoveMappedRegion(mapped);
        return CL_SUCCESS;
    });
}

}  // namespace QUARN
