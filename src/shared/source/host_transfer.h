// What the transfer and map methods of the context have in common: their first checks, and the way in which the GPU
// gets at the application's memory.
#pragma once

#include <initializer_list>

#include "command/enqueue_call.h"

namespace QUARN {

enum class HostTransfer { Read, Write };

// The queue, the wait list and then each object. A blocking call refuses to wait for an event that has failed.
cl_int ValidateTransferArguments(const CEnqueueCall& call, std::initializer_list<cl_mem> objects,
                                 bool blocking = false);

cl_int ValidateHostAccess(const COCLMemObject& object, HostTransfer transfer);

// Refuses host memory that would run past the end of the address space.
cl_int ValidateHostRange(const void* memory, uint64_t size);

// Some adapters cannot run the kernels that write an image.
cl_int ValidateImageWritesAllowed();

// Whether `memory` is the very memory that the GPU uses for the object's byte at `offset`.
bool IsObjectMemory(const COCLMemObject& object, const void* memory, size_t offset);

// Gives the call's command its one record.
TransferArguments& BeginTransfer(CEnqueueCall& call, cl_command_type type, COCLMemObject* source,
                                 COCLMemObject* destination);

// Both make `memory` the host side of the call's transfer and tell at which offset of that side it starts. The second
// copies the source of a blocking write, so that the application may reuse it before the GPU has run.
cl_int WrapHostMemory(CEnqueueCall& call, const void* memory, size_t size, uint32_t& offset,
                      HostMemoryRules rules = {});
cl_int AttachHostSide(CEnqueueCall& call, HostTransfer transfer, bool blocking, const void* memory, size_t size,
                      uint32_t& offset);

// A blocking read waits for the whole queue; a blocking write only sets it going.
cl_int CompleteIfBlocking(const CEnqueueCall& call, HostTransfer transfer, bool blocking);

}  // namespace QUARN
