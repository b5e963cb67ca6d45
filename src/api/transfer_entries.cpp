// Entry points that read, write, copy, fill and map buffers and images.

#include "api/entry_frame.h"

using namespace QUARN;

namespace {

// The null test comes first, so callers need no test of their own before the extents are read. All
// three extents must be nonzero, even for flat data: {64, 32, 1} passes and {64, 32, 0} does not.
bool IsRegion(const size_t* region) { return region && region[0] != 0 && region[1] != 0 && region[2] != 0; }

}  // namespace

cl_int CL_API_CALL clEnqueueReadBuffer(cl_command_queue queue, cl_mem buffer, cl_bool blocking, size_t offset,
                                       size_t size, void* memory, cl_uint waitCount, const cl_event* waitList,
                                       cl_event* event) {
    // The arguments are tested before the queue is looked at, so a size of 0 on a bad queue gives
    // CL_INVALID_VALUE and not the queue's code. Whether offset and size fit the buffer is not
    // tested here.
    if (!memory || size == 0) return CL_INVALID_VALUE;
    // CL_INVALID_CONTEXT is the answer for a queue that names no live context; all calls in this
    // part of the API use the same code. The lambda captures by reference, which holds only while
    // this call's arguments are alive.
    return EnqueueEntry(queue, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
        return owner.EnqueueReadBuffer(queue, buffer, blocking, offset, size, memory, {waitCount, waitList, event});
    });
}

cl_int CL_API_CALL clEnqueueWriteBuffer(cl_command_queue queue, cl_mem buffer, cl_bool blocking, size_t offset,
                                        size_t size, const void* memory, cl_uint waitCount, const cl_event* waitList,
                                        cl_event* event) {
    // The same test as for a read. `buffer` is passed on without a look at it, so a null handle
    // gets past this line.
    if (!memory || size == 0) return CL_INVALID_VALUE;
    return EnqueueEntry(queue, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
        return owner.EnqueueWriteBuffer(queue, buffer, blocking, offset, size, memory, {waitCount, waitList, event});
    });
}

cl_int CL_API_CALL clEnqueueReadBufferRect(cl_command_queue queue, cl_mem buffer, cl_bool blocking,
                                           const size_t* bufferOrigin, const size_t* hostOrigin, const size_t* region,
                                           size_t bufferRowPitch, size_t bufferSlicePitch, size_t hostRowPitch,
                                           size_t hostSlicePitch, void* memory, cl_uint waitCount,
                                           const cl_event* waitList, cl_event* event) {
    // An origin may be all zeros, but its pointer may not be null. The pitches are not tested, so
    // a pitch of 0 is handed on as 0.
    if (!bufferOrigin || !hostOrigin || !IsRegion(region) || !memory) return CL_INVALID_VALUE;
    return EnqueueEntry(queue, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
        // Each braced group is an origin with its row pitch and slice pitch, in that order. The
        // buffer's group goes first and the host's second.
        return owner.EnqueueReadBufferRect(queue, buffer, blocking, {bufferOrigin, bufferRowPitch, bufferSlicePitch},
                                           {hostOrigin, hostRowPitch, hostSlicePitch}, region, memory,
                                           {waitCount, waitList, event});
    });
}

cl_int CL_API_CALL clEnqueueWriteBufferRect(cl_command_queue queue, cl_mem buffer, cl_bool blocking,
                                            const size_t* bufferOrigin, const size_t* hostOrigin, const size_t* region,
                                            size_t bufferRowPitch, size_t bufferSlicePitch, size_t hostRowPitch,
                                            size_t hostSlicePitch, const void* memory, cl_uint waitCount,
                                            const cl_event* waitList, cl_event* event) {
    if (!bufferOrigin || !hostOrigin || !IsRegion(region) || !memory) return CL_INVALID_VALUE;
    return EnqueueEntry(queue, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
        // The buffer's group still comes first although the data now flows from the host. The
        // order follows the side and not the direction, and both groups have the same shape, so a
        // swap is easy to miss.
        return owner.EnqueueWriteBufferRect(queue, buffer, blocking, {bufferOrigin, bufferRowPitch, bufferSlicePitch},
                                            {hostOrigin, hostRowPitch, hostSlicePitch}, region, memory,
                                            {waitCount, waitList, event});
    });
}

cl_int CL_API_CALL clEnqueueCopyBuffer(cl_command_queue queue, cl_mem source, cl_mem destination, size_t sourceOffset,
                                       size_t destinationOffset, size_t size, cl_uint waitCount,
                                       const cl_event* waitList, cl_event* event) {
    // Only an empty copy is refused here. The handles, the offsets and a possible overlap within
    // one buffer are left to the context's method.
    if (size == 0) return CL_INVALID_VALUE;
    return EnqueueEntry(queue, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
        return owner.EnqueueCopyBuffer(queue, source, destination, sourceOffset, destinationOffset, size,
                                       {waitCount, waitList, event});
    });
}

cl_int CL_API_CALL clEnqueueCopyBufferRect(cl_command_queue queue, cl_mem source, cl_mem destination,
                                           const size_t* sourceOrigin, const size_t* destinationOrigin,
                                           const size_t* region, size_t sourceRowPitch, size_t sourceSlicePitch,
                                           size_t destinationRowPitch, size_t destinationSlicePitch, cl_uint waitCount,
                                           const cl_event* waitList, cl_event* event) {
    if (!sourceOrigin || !destinationOrigin || !IsRegion(region)) return CL_INVALID_VALUE;
    return EnqueueEntry(queue, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
        // With a buffer on both sides, the groups go by direction: source first, then destination.
        // The single region gives the extent for both, while each side keeps its own pitches.
        return owner.EnqueueCopyBufferRect(queue, source, destination, {sourceOrigin, sourceRowPitch, sourceSlicePitch},
                                           {destinationOrigin, destinationRowPitch, destinationSlicePitch}, region,
                                           {waitCount, waitList, event});
    });
}

cl_int CL_API_CALL clEnqueueFillBuffer(cl_command_queue queue, cl_mem buffer, const void* pattern, size_t patternSize,
                                       size_t offset, size_t size, cl_uint waitCount, const cl_event* waitList,
                                       cl_event* event) {
    // Size and pattern size are tested only against 0, not against each other: a size of 10 with a
    // pattern of 4 bytes gets past this line.
    if (size == 0 || !pattern || patternSize == 0) return CL_INVALID_VALUE;
    return EnqueueEntry(queue, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
        return owner.EnqueueFillBuffer(queue, buffer, pattern, patternSize, offset, size, {waitCount, waitList, event});
    });
}

cl_int CL_API_CALL clEnqueueReadImage(cl_command_queue queue, cl_mem image, cl_bool blocking, const size_t* origin,
                                      const size_t* region, size_t rowPitch, size_t slicePitch, void* memory,
                                      cl_uint waitCount, const cl_event* waitList, cl_event* event) {
    // The origin is tested only for null, since {0, 0, 0} is a valid start, whereas a zero extent
    // in the region would leave nothing to read.
    if (!origin || !IsRegion(region) || !memory) return CL_INVALID_VALUE;
    return EnqueueEntry(queue, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
        // Both pitches describe the caller's memory and go on unchanged, zeros included.
        return owner.EnqueueReadImage(queue, image, blocking, origin, region, rowPitch, slicePitch, memory,
                                      {waitCount, waitList, event});
    });
}

cl_int CL_API_CALL clEnqueueWriteImage(cl_command_queue queue, cl_mem image, cl_bool blocking, const size_t* origin,
                                       const size_t* region, size_t rowPitch, size_t slicePitch, const void* memory,
                                       cl_uint waitCount, const cl_event* waitList, cl_event* event) {
    // The same conditions as for reading an image; only the direction and the constness of
    // `memory` differ.
    if (!origin || !IsRegion(region) || !memory) return CL_INVALID_VALUE;
    return EnqueueEntry(queue, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
        return owner.EnqueueWriteImage(queue, image, blocking, origin, region, rowPitch, slicePitch, memory,
                                       {waitCount, waitList, event});
    });
}

cl_int CL_API_CALL clEnqueueFillImage(cl_command_queue queue, cl_mem image, const void* color, const size_t* origin,
                                      const size_t* region, cl_uint waitCount, const cl_event* waitList,
                                      cl_event* event) {
    // `color` comes as an untyped pointer without a size, so null is all that can be tested about
    // it here.
    if (!color || !origin || !IsRegion(region)) return CL_INVALID_VALUE;
    return EnqueueEntry(queue, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
        return owner.EnqueueFillImage(queue, image, color, origin, region, {waitCount, waitList, event});
    });
}

cl_int CL_API_CALL clEnqueueCopyImage(cl_command_queue queue, cl_mem source, cl_mem destination,
                                      const size_t* sourceOrigin, const size_t* destinationOrigin, const size_t* region,
                                      cl_uint waitCount, const cl_event* waitList, cl_event* event) {
    // Each image has an origin of its own, but one region serves both, so a single test of the
    // extents covers the two sides.
    if (!sourceOrigin || !destinationOrigin || !IsRegion(region)) return CL_INVALID_VALUE;
    return EnqueueEntry(queue, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
        return owner.EnqueueCopyImage(queue, source, destination, sourceOrigin, destinationOrigin, region,
                                      {waitCount, waitList, event});
    });
}

cl_int CL_API_CALL clEnqueueCopyImageToBuffer(cl_command_queue queue, cl_mem image, cl_mem buffer, const size_t* origin,
                                              const size_t* region, size_t offset, cl_uint waitCount,
                                              const cl_event* waitList, cl_event* event) {
    // The buffer side has only a byte offset, for which 0 is a normal value, so there is nothing
    // to test about it here.
    if (!origin || !IsRegion(region)) return CL_INVALID_VALUE;
    return EnqueueEntry(queue, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
        return owner.EnqueueCopyImageToBuffer(queue, image, buffer, origin, region, offset,
                                              {waitCount, waitList, event});
    });
}

cl_int CL_API_CALL clEnqueueCopyBufferToImage(cl_command_queue queue, cl_mem buffer, cl_mem image, size_t offset,
                                              const size_t* origin, const size_t* region, cl_uint waitCount,
                                              const cl_event* waitList, cl_event* event) {
    if (!origin || !IsRegion(region)) return CL_INVALID_VALUE;
    return EnqueueEntry(queue, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
        // The arguments keep the order of the entry point, with the buffer's offset ahead of the
        // image's origin. In the opposite copy the offset comes last, after the region.
        return owner.EnqueueCopyBufferToImage(queue, buffer, image, offset, origin, region,
                                              {waitCount, waitList, event});
    });
}

void* CL_API_CALL clEnqueueMapBuffer(cl_command_queue queue, cl_mem buffer, cl_bool blocking, cl_map_flags flags,
                                     size_t offset, size_t size, cl_uint waitCount, const cl_event* waitList,
                                     cl_event* event, cl_int* errcodeOut) {
    // Two results leave this call by different ways: the lambda returns the code, meant for
    // `errcodeOut`, and the address goes through `mapped`, the slot that Returning hands in and
    // then gives back to the caller.
    return Returning<void*>(errcodeOut, [&](void*& mapped) -> cl_int {
        // There is no host pointer to test, since the address is a result here. A refusal at this
        // point leaves `mapped` untouched.
        if (size == 0) return CL_INVALID_VALUE;
        return EnqueueEntry(queue, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
            return owner.EnqueueMapBuffer(queue, buffer, blocking, flags, offset, size, {waitCount, waitList, event},
                                          mapped);
        });
    });
}

void* CL_API_CALL clEnqueueMapImage(cl_command_queue queue, cl_mem image, cl_bool blocking, cl_map_flags flags,
                                    const size_t* origin, const size_t* region, size_t* rowPitch, size_t* slicePitch,
                                    cl_uint waitCount, const cl_event* waitList, cl_event* event, cl_int* errcodeOut) {
    return Returning<void*>(errcodeOut, [&](void*& mapped) -> cl_int {
        // `rowPitch` must be tested before the call below, which dereferences it. `slicePitch` may
        // be null as far as this test goes.
        if (!origin || !IsRegion(region) || !rowPitch) return CL_INVALID_VALUE;
        return EnqueueEntry(queue, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
            // The row pitch is passed as the object itself and the slice pitch as a pointer, so
            // that the context's method can still see that the caller gave none.
            return owner.EnqueueMapImage(queue, image, blocking, flags, origin, region, *rowPitch, slicePitch,
                                         {waitCount, waitList, event}, mapped);
        });
    });
}

cl_int CL_API_CALL clEnqueueUnmapMemObject(cl_command_queue queue, cl_mem object, void* mapped, cl_uint waitCount,
                                           const cl_event* waitList, cl_event* event) {
    // `mapped` is the address that a map call returned, so null cannot name a mapping. Whether the
    // address belongs to `object` is not tested here.
    if (!mapped) return CL_INVALID_VALUE;
    return EnqueueEntry(queue, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
        return owner.EnqueueUnmapMemObject(queue, object, mapped, {waitCount, waitList, event});
    });
}
