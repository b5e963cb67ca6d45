// Reads, writes, copies and fills of buffers.

#include <algorithm>

#include "command/transfer_split.h"
#include "memory/buffer.h"
#include "shared/source/context.h"
#include "shared/source/host_transfer.h"

namespace QUARN {
namespace {

// Carries out buffer reads, writes, copies and fills by splitting them into kernels. An enqueue
// method hands its body to RunEnqueue; the body checks its arguments, lets BeginTransfer set the
// command type and the buffers, and then splits the work. Reads and writes share TransferRange and
// TransferRect, in which host memory stands on the side that the buffer leaves free. If that
// memory is already the buffer's own, a marker or barrier replaces the kernels.
cl_int ValidateBuffer(cl_mem handle) {
    return handle->type == CL_MEM_OBJECT_BUFFER ? CL_SUCCESS : CL_INVALID_MEM_OBJECT;
}

// The cast is unchecked, so the handle must have passed ValidateBuffer first, directly or through
// ValidateBufferRange.
COCLBuffer& BufferOf(cl_mem handle) { return static_cast<COCLBuffer&>(*handle->object); }

cl_int ValidateBufferRange(cl_mem handle, size_t offset, size_t size) {
    CL_TRY(ValidateBuffer(handle));
    return RangeFits(offset, size, handle->object->Size()) ? CL_SUCCESS : CL_INVALID_VALUE;
}

// A default slice pitch that does not fit stops at the largest value, which HasRoomForRegion then refuses.
BufferRect WithDefaultPitches(BufferRect rect, const size_t* region) {
    // The row pitch is settled first because the default slice pitch builds on it. With both
    // pitches 0, a region of 16 bytes by 4 rows gets a row pitch of 16 and a slice pitch of 64.
    if (rect.rowPitch == 0) rect.rowPitch = region[0];
    if (rect.slicePitch == 0) {
        rect.slicePitch = std::min<uint64_t>(SaturatingProduct(region[1], rect.rowPitch), SIZE_MAX);
    }
    return rect;
}

// Rows and slices may have gaps between them but may not overlap. For 16 bytes by 4 rows at a row
// pitch of 20, the slice pitch must be at least 80; 76 is refused, although the last row ends
// there.
bool HasRoomForRegion(const BufferRect& rect, const size_t* region) {
    return rect.rowPitch >= region[0] && rect.slicePitch >= SaturatingProduct(region[1], rect.rowPitch);
}

bool LiesInBuffer(const BufferRect& rect, const size_t* region, const COCLBuffer& buffer) {
    return HasRoomForRegion(rect, region) && buffer.IsRectInBounds(rect.origin, region, rect.rowPitch, rect.slicePitch);
}

bool IsSameRect(const BufferRect& a, const BufferRect& b) {
    return std::equal(a.origin, a.origin + 3, b.origin) && a.rowPitch == b.rowPitch && a.slicePitch == b.slicePitch;
}

// The offset moves the whole rectangle through its byte coordinate and leaves row and slice alone:
// origin (8, 2, 0) with offset 4 becomes (12, 2, 0).
void SetRect(TransferSide& side, const BufferRect& rect, uint32_t offset = 0) {
    side.rectOrigin = {rect.origin[0] + offset, rect.origin[1], rect.origin[2], 0};
    side.pitch = {rect.rowPitch, rect.slicePitch};
}

cl_int TransferRange(CEnqueueCall& call, HostTransfer direction, cl_mem handle, bool blocking, size_t offset,
                     size_t size, const void* memory) {
    // This has to come first, since the checks after it already follow the handle to its type and
    // its object.
    CL_TRY(ValidateTransferArguments(call, {handle}, blocking));
    CL_TRY(ValidateBufferRange(handle, offset, size));
    COCLBuffer& buffer = BufferOf(handle);
    CL_TRY(ValidateHostAccess(buffer, direction));
    CL_TRY(ValidateHostRange(memory, size));

    const bool reads = direction == HostTransfer::Read;
    if (reads) {
        BeginTransfer(call, CL_COMMAND_READ_BUFFER, &buffer, nullptr);
    } else {
        BeginTransfer(call, CL_COMMAND_WRITE_BUFFER, nullptr, &buffer);
    }
    // Copying would only move the bytes onto themselves, so no kernel is needed. BeginTransfer has
    // already run, so the event still carries the type of a read or a write.
    if (IsObjectMemory(buffer, memory, offset)) {
        CL_TRY(call.Context().SubmitAsMarkerOrBarrier(call, blocking));
    } else {
        uint32_t hostOffset = 0;
        CL_TRY(AttachHostSide(call, direction, blocking, memory, size, hostOffset));
        // On the host side, the offset from AttachHostSide takes the place of the buffer offset.
        // With a buffer offset of 256 and a host offset of 16, a read copies from 256 to 16 and a
        // write from 16 to 256.
        CL_TRY(
            SplitBufferCopyIntoKernels(call, reads ? offset : hostOffset, reads ? hostOffset : offset, size, blocking));
    }
    return CompleteIfBlocking(call, direction, blocking);
}

cl_int TransferRect(CEnqueueCall& call, HostTransfer direction, cl_mem handle, bool blocking, BufferRect inBuffer,
                    BufferRect inHost, const size_t* region, const void* memory) {
    CL_TRY(ValidateTransferArguments(call, {handle}, blocking));
    CL_TRY(ValidateBuffer(handle));
    COCLBuffer& buffer = BufferOf(handle);
    CL_TRY(ValidateHostAccess(buffer, direction));

    // Defaults come before the checks: a pitch still at 0 would fail HasRoomForRegion, as no
    // element of the region is 0.
    inBuffer = WithDefaultPitches(inBuffer, region);
    inHost = WithDefaultPitches(inHost, region);
    if (!LiesInBuffer(inBuffer, region, buffer) || !HasRoomForRegion(inHost, region)) return CL_INVALID_VALUE;
    // The extent counts from `memory` itself and not from the rectangle's origin, because SetRect
    // adds that origin again on the host side.
    const uint64_t hostExtent = RectEnd(inHost.origin, region, inHost.rowPitch, inHost.slicePitch);
    CL_TRY(ValidateHostRange(memory, hostExtent));

    const bool reads = direction == HostTransfer::Read;
    TransferArguments& transfer = reads ? BeginTransfer(call, CL_COMMAND_READ_BUFFER_RECT, &buffer, nullptr)
                                        : BeginTransfer(call, CL_COMMAND_WRITE_BUFFER_RECT, nullptr, &buffer);
    // The position lies in the origins, hence the offset of 0. Equal origins and pitches are
    // enough for equal rectangles, as both sides share one region.
    if (IsObjectMemory(buffer, memory, 0) && IsSameRect(inBuffer, inHost)) {
        CL_TRY(call.Context().SubmitAsMarkerOrBarrier(call, blocking));
    } else {
        uint32_t hostOffset = 0;
        CL_TRY(AttachHostSide(call, direction, blocking, memory, hostExtent, hostOffset));
        SetRect(reads ? transfer.source : transfer.destination, inBuffer);
        SetRect(reads ? transfer.destination : transfer.source, inHost, hostOffset);
        CL_TRY(SplitRectCopyIntoKernels(call, region, blocking));
    }
    return CompleteIfBlocking(call, direction, blocking);
}

}  // namespace

cl_int COCLContext::EnqueueReadBuffer(cl_command_queue queue, cl_mem buffer, bool blocking, size_t offset, size_t size,
                                      void* memory, const EnqueueEvents& events) {
    return RunEnqueue(*this, queue, events, [&](CEnqueueCall& call) {
        // The shared path takes the pointer as const for both directions, although a read fills
        // this memory.
        return TransferRange(call, HostTransfer::Read, buffer, blocking, offset, size, memory);
    });
}

cl_int COCLContext::EnqueueWriteBuffer(cl_command_queue queue, cl_mem buffer, bool blocking, size_t offset, size_t size,
                                       const void* memory, const EnqueueEvents& events) {
    return RunEnqueue(*this, queue, events, [&](CEnqueueCall& call) {
        return TransferRange(call, HostTransfer::Write, buffer, blocking, offset, size, memory);
    });
}

cl_int COCLContext::EnqueueReadBufferRect(cl_command_queue queue, cl_mem buffer, bool blocking, BufferRect inBuffer,
                                          BufferRect inHost, const size_t* region, void* memory,
                                          const EnqueueEvents& events) {
    return RunEnqueue(*this, queue, events, [&](CEnqueueCall& call) {
        return TransferRect(call, HostTransfer::Read, buffer, blocking, inBuffer, inHost, region, memory);
    });
}

cl_int COCLContext::EnqueueWriteBufferRect(cl_command_queue queue, cl_mem buffer, bool blocking, BufferRect inBuffer,
                                           BufferRect inHost, const size_t* region, const void* memory,
                                           const EnqueueEvents& events) {
    return RunEnqueue(*this, queue, events, [&](CEnqueueCall& call) {
        return TransferRect(call, HostTransfer::Write, buffer, blocking, inBuffer, inHost, region, memory);
    });
}

cl_int COCLContext::EnqueueCopyBuffer(cl_command_queue queue, cl_mem source, cl_mem destination, size_t sourceOffset,
                                      size_t destinationOffset, size_t size, const EnqueueEvents& events) {
    return RunEnqueue(*this, queue, events, [&](CEnqueueCall& call) -> cl_int {
        CL_TRY(ValidateTransferArguments(call, {source, destination}));
        CL_TRY(ValidateBufferRange(source, sourceOffset, size));
        CL_TRY(ValidateBufferRange(destination, destinationOffset, size));
        // Within one buffer, 100 bytes from offset 0 to offset 50 are refused, while a copy to
        // offset 100 only touches the source range and passes.
        if (source == destination && RangesOverlap(sourceOffset, destinationOffset, size, size)) {
            return CL_MEM_COPY_OVERLAP;
        }
        // Two different handles can still share memory through sub-buffers, which the comparison
        // of handles above does not notice.
        if (BufferOf(source).OverlapsSubBuffer(BufferOf(destination))) return CL_MEM_COPY_OVERLAP;

        BeginTransfer(call, CL_COMMAND_COPY_BUFFER, source->object, destination->object);
        return SplitBufferCopyIntoKernels(call, sourceOffset, destinationOffset, size, false);
    });
}

cl_int COCLContext::EnqueueCopyBufferRect(cl_command_queue queue, cl_mem source, cl_mem destination, BufferRect from,
                                          BufferRect to, const size_t* region, const EnqueueEvents& events) {
    return RunEnqueue(*this, queue, events, [&](CEnqueueCall& call) -> cl_int {
        CL_TRY(ValidateTransferArguments(call, {source, destination}));
        CL_TRY(ValidateBuffer(source));
        CL_TRY(ValidateBuffer(destination));

        from = WithDefaultPitches(from, region);
        to = WithDefaultPitches(to, region);
        if (source == destination && CopyRectsOverlap(from.origin, to.origin, region, from.rowPitch, from.slicePitch)) {
            return CL_MEM_COPY_OVERLAP;
        }
        if (BufferOf(source).OverlapsSubBuffer(BufferOf(destination))) return CL_MEM_COPY_OVERLAP;
        // The division needs the defaults from above, which have replaced a row pitch of 0. With a
        // row pitch of 20, a slice pitch of 80 passes and 90 is refused; reads and writes of
        // rectangles have no such rule.
        if (from.slicePitch % from.rowPitch != 0 || to.slicePitch % to.rowPitch != 0) return CL_INVALID_VALUE;
        if (!LiesInBuffer(from, region, BufferOf(source)) || !LiesInBuffer(to, region, BufferOf(destination))) {
            return CL_INVALID_VALUE;
        }

        TransferArguments& transfer =
            BeginTransfer(call, CL_COMMAND_COPY_BUFFER_RECT, source->object, destination->object);
        SetRect(transfer.source, from);
        SetRect(transfer.destination, to);
        return SplitRectCopyIntoKernels(call, region, false);
    });
}

cl_int COCLContext::EnqueueFillBuffer(cl_command_queue queue, cl_mem buffer, const void* pattern, size_t patternSize,
                                      size_t offset, size_t size, const EnqueueEvents& events) {
    return RunEnqueue(*this, queue, events, [&](CEnqueueCall& call) -> cl_int {
        CL_TRY(ValidateTransferArguments(call, {buffer}));
        CL_TRY(ValidateBufferRange(buffer, offset, size));
        CL_TRY(ValidateFillPattern(patternSize, offset, size));

        // A fill has no source buffer, so that side stays null and the pattern goes straight to
        // the split as a span of bytes.
        BeginTransfer(call, CL_COMMAND_FILL_BUFFER, nullptr, buffer->object);
        return SplitFillIntoKernels(call, {static_cast<const std::byte*>(pattern), patternSize}, offset, size);
    });
}

}  // namespace QUARN
