#include "shared/source/host_transfer.h"

#include "memory/buffer.h"
#include "memory/mem_flags.h"
#include "windows/headers/os_interface.h"

namespace QUARN {
namespace {

void UseStagingAllocation(CCommandDescriptor& command, uint32_t size) {
    command.First().transfer.staging = &command.staging->resource;
    command.First().transfer.stagingSize = size;
}

}  // namespace

cl_int ValidateTransferArguments(const CEnqueueCall& call, std::initializer_list<cl_mem> objects, bool blocking) {
    CL_TRY(call.ValidateQueueAndWaitList({.refuseFailedEvents = blocking}));
    for (const cl_mem& object : objects) CL_TRY(call.Context().ValidateMemObjects({&object, 1}));
    return CL_SUCCESS;
}

cl_int ValidateHostAccess(const COCLMemObject& object, HostTransfer transfer) {
    const bool allowed = transfer == HostTransfer::Read ? HostMayRead(object.Flags()) : HostMayWrite(object.Flags());
    return allowed ? CL_SUCCESS : CL_INVALID_OPERATION;
}

cl_int ValidateHostRange(const void* memory, uint64_t size) {
    return RangeFits(AddressOf(memory), size, UINTPTR_MAX) ? CL_SUCCESS : CL_INVALID_VALUE;
}

cl_int ValidateImageWritesAllowed() {
    return OsInterfaceInstance.AdapterInfo().Has(Workaround::RefuseImageWrites) ? CL_INVALID_VALUE : CL_SUCCESS;
}

bool IsObjectMemory(const COCLMemObject& object, const void* memory, size_t offset) {
    return (object.Flags() & CL_MEM_USE_HOST_PTR) && object.IsZeroCopy() && memory == object.HostPtr() + offset;
}

TransferArguments& BeginTransfer(CEnqueueCall& call, cl_command_type type, COCLMemObject* source,
                                 COCLMemObject* destination) {
    TransferArguments& transfer = call.CreateCommandDescriptor(type).First().transfer;
    transfer.source.object = source;
    transfer.destination.object = destination;
    return transfer;
}

cl_int WrapHostMemory(CEnqueueCall& call, const void* memory, size_t size, uint32_t& offset, HostMemoryRules rules) {
    offset = AddressOf(memory) % COCLBuffer::kAddressAlignment;
    const std::byte* start = static_cast<const std::byte*>(memory) - offset;
    CL_TRY(call.Context().AllocateGpuBuffer(call, start, offset + size, rules));
    UseStagingAllocation(call.Command(), offset + size);
    return CL_SUCCESS;
}

cl_int AttachHostSide(CEnqueueCall& call, HostTransfer transfer, bool blocking, const void* memory, size_t size,
                      uint32_t& offset) {
    if (transfer == HostTransfer::Read) return WrapHostMemory(call, memory, size, offset);

    // A source that cannot be wrapped can still be copied.
    const HostMemoryRules sourceRules{.ignoreAlignment = true, .isLastResort = false};
    if (!blocking && WrapHostMemory(call, memory, size, offset, sourceRules) == CL_SUCCESS) return CL_SUCCESS;

    offset = 0;
    CL_TRY(call.Context().CreateStagingCopy(call, memory, size));
    UseStagingAllocation(call.Command(), size);
    return CL_SUCCESS;
}

cl_int CompleteIfBlocking(const CEnqueueCall& call, HostTransfer transfer, bool blocking) {
    if (!blocking) return CL_SUCCESS;
    return transfer == HostTransfer::Read ? call.Finish() : call.Flush();
}

}  // namespace QUARN
