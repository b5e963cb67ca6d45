// Entry points that have no public name and are reached only through the vendor table.
#pragma once

#include <CL/cl.h>

namespace QUARN {

// The pitches that a linear image of this format and size would have.
cl_int CL_API_CALL QueryImagePitches(cl_context context, const cl_image_format* format, const cl_image_desc* desc,
                                     size_t* rowPitch, size_t* slicePitch);

// A pipe over the caller's memory, or the query of how much memory it needs.
cl_mem CL_API_CALL CreatePipeWithHostMemory(cl_context context, cl_mem_flags flags, cl_uint packetSize,
                                            cl_uint maxPackets, const cl_pipe_properties* properties, void* hostPointer,
                                            size_t* sizeOut, cl_int* errcodeOut);

}  // namespace QUARN
