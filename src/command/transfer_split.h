// Cuts a transfer into dispatches of the built-in kernels, so that all but its edges move 16 bytes to a work item, and
// hands the command to its queue. On entry the call's command has one record, which names the two sides of the
// transfer; every piece starts as a copy of it. The ranges have been validated. Nothing here reports its code.
#pragma once

#include <span>

#include "command/enqueue_call.h"

namespace QUARN {

// Offsets count bytes from the start of each side.
cl_int SplitBufferCopyIntoKernels(CEnqueueCall& call, uint32_t sourceOffset, uint32_t destinationOffset, uint32_t size,
                                  bool blocking);
cl_int SplitSvmCopyIntoKernels(CEnqueueCall& call, const void* source, const void* destination, uint32_t size,
                               bool blocking);

// The record holds the origins and pitches of both sides.
cl_int SplitRectCopyIntoKernels(CEnqueueCall& call, const size_t* region, bool blocking);

cl_int ValidateFillPattern(size_t patternSize, size_t offset, size_t size);
cl_int SplitFillIntoKernels(CEnqueueCall& call, std::span<const std::byte> pattern, uint32_t offset, uint32_t size);

// The record holds the image's layout at the origin and the pitches of the linear side.
cl_int SplitImageReadIntoKernels(CEnqueueCall& call, const size_t* region, uint32_t linearOffset, bool blocking);
cl_int SplitImageWriteIntoKernels(CEnqueueCall& call, const size_t* region, uint32_t linearOffset, bool blocking);
cl_int SplitImageCopyIntoKernels(CEnqueueCall& call, const size_t* region);

// `color` is the application's four components. Refuses an image whose channel type no kernel can fill.
cl_int EnqueueImageFillKernel(CEnqueueCall& call, const void* color, const size_t* region);

}  // namespace QUARN
