// What the enqueue methods of all subjects share.

#include "command/enqueue_call.h"
#include "command/event.h"
#include "instrumentation/debug_settings.h"
#include "instrumentation/touch_capture.h"
#include "shared/source/context.h"
#include "shared/source/page_reserve.h"
#include "windows/headers/os_interface.h"

namespace QUARN {

// Supplies the pieces that enqueue methods attach to a command: GPU access to host memory, staging
// copies, the printf buffer and sync objects, or a marker or barrier in place of the command. Each
// result is stored in the command descriptor, so it stays with the command after the method
// returns. CreateStagingCopy builds on AllocateGpuBuffer, which must fill the staging field before
// the page block can be moved into it.
cl_int COCLContext::SubmitAsMarkerOrBarrier(CEnqueueCall& call, bool blocking) {
    call.Command().submitNow = blocking;
    return call.SubmitAs(call.WantsEvent() ? CL_COMMAND_MARKER : CL_COMMAND_BARRIER);
}

cl_int COCLContext::AllocateGpuBuffer(CEnqueueCall& call, const void* memory, size_t size, HostMemoryRules rules) {
    const uint32_t line = m_device.cacheLineSize;
    // With a cache line of 64 bytes, an aligned pointer with size 100 still counts as unaligned,
    // since 100 % 64 is 36. This applies only while the debug setting is 1 and the rules don't
    // waive alignment.
    const bool unaligned = DebugSettingsInstance.ZeroCopyHostPtr == 1 && !rules.ignoreAlignment &&
                           (!IsAligned(memory, line) || size % line != 0);
    auto made = std::make_unique<CHostAllocation>();
    made->resource.unalignedHostMemory = unaligned;
    const LumoUsage usage = unaligned ? LumoUsage::UnalignedHostMemory : LumoUsage::HostMemory;
    if (!made->Attach(const_cast<void*>(memory), size, usage)) {
        // Only a last resort reports the shortage through the call. Otherwise the bare code goes
        // back, which leaves the caller free to try another way.
        return rules.isLastResort ? call.RanShortOfMemory(CL_OUT_OF_RESOURCES, kOutOfDeviceMemoryText)
                                  : CL_OUT_OF_RESOURCES;
    }
    call.Command().staging = std::move(made);
    return CL_SUCCESS;
}

cl_int COCLContext::CreateStagingCopy(CEnqueueCall& call, const void* source, size_t size) {
    AlignedBlock block = AllocatePages(size);
    if (!block) return call.RanShortOfMemory(CL_OUT_OF_HOST_MEMORY);
    CL_TRY(AllocateGpuBuffer(call, block.get(), size));
    // The data is copied during the enqueue, so later changes to source don't reach the command.
    // Until the move below, the local block owns the pages and frees them on an early return.
    std::memcpy(block.get(), source, size);
    call.Command().staging->block = std::move(block);
    return CL_SUCCESS;
}

cl_int COCLContext::AllocatePrintfBuffer(CEnqueueCall& call) {
    CCommandDescriptor& command = call.Command();
    command.printfBuffer = AllocateZeroedGpuBlock(kPrintfBufferSize, LumoUsage::PrintfBuffer);
    if (!command.printfBuffer) return call.RanShortOfMemory(CL_OUT_OF_HOST_MEMORY);
    // The first word is the offset at which the next record goes.
    const uint32_t firstRecord = sizeof(uint32_t);
    // The offset word itself takes 4 bytes, so the first record starts at offset 4.
    std::memcpy(command.printfBuffer->Bytes(), &firstRecord, sizeof(firstRecord));
    command.First().printfBuffer = &command.printfBuffer->resource;
    TouchDumpAddRecord({.handle = command.printfBuffer->resource.allocationHandle,
                        .kind = CaptureKind::ReadWriteBuffer,
                        .alignedSize = kPrintfBufferSize,
                        .size = kPrintfBufferSize});
    return CL_SUCCESS;
}

bool COCLContext::CreateCommandSyncObject(CCommandDescriptor& command) {
    auto record = std::make_shared<CSyncObjectRecord>();
    if (!OsInterfaceInstance.CreateSyncObjects(*record, m_properties.glDriverDevice)) return false;
    record->context = m_properties.glDriverContext;
    // The event gets the record before the move below empties the local pointer.
    if (command.event) command.event->KeepSyncRecord(record);
    command.syncRecord = std::move(record);
    return true;
}

}  // namespace QUARN
