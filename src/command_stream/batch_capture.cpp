// What a stream hands to the submission capture. A command's memory is recorded once the command has joined the batch,
// so that it goes into the file with the batch that uses it.
#include <algorithm>

#include "command/command_descriptor.h"
#include "command_stream/batch_stream.h"
#include "instrumentation/debug_settings.h"
#include "instrumentation/touch_capture.h"
#include "kernel/kernel.h"

namespace QUARN {
namespace {

void CaptureContents(D3DKMT_HANDLE allocation, CaptureKind kind, const void* data, uint32_t size) {
    TouchDumpAddRecord({allocation, kind, /*initialize=*/true, size, size, data});
}

// Memory without a host copy is recorded by its size and kind alone.
void CaptureSurface(const SurfaceMemory& memory, D3DKMT_HANDLE allocation) {
    COCLMemObject* const object = memory.object;
    const void* const data = object ? object->GetHostPtrOrShadow() : memory.hostAddress;
    // The size is limited to what the host side holds, so the capture does not read past it: an
    // object of 4096 bytes with 1000 on the host gives 1000.
    TouchDumpAddRecord({.handle = allocation,
                        .kind = memory.readOnly ? CaptureKind::ReadOnlyBuffer : CaptureKind::ReadWriteBuffer,
                        .initialize = data != nullptr,
                        .alignedSize = memory.size,
                        .size = object ? std::min(object->Size(), object->HostSize()) : memory.size,
                        .data = data});
}

}  // namespace

// Must be called right after the address has been written, because it takes the newest patch. The
// data follows the address: at offset 100 with 8 address bytes, it lies at 108.
void COCLBatchCommandStream::NotePostSyncWrite(uint32_t addressSize) {
    m_postSyncAddress = m_out.Patches().back().offset;
    m_postSyncData = m_postSyncAddress + addressSize;
}

// The scheduler's dispatch is held apart from the others and needs its own call.
void COCLBatchCommandStream::CaptureCommand(const CCommandDescriptor& command) noexcept {
    if (!DebugSettingsInstance.EnableTouchCapture) return;
    for (const CDispatchRecord& record : command.dispatches) CaptureDispatch(record);
    if (command.scheduler) CaptureDispatch(*command.scheduler);
    if (DebugSettingsInstance.StandaloneBatchMode) {
        TouchSetPipeControlAddress(m_postSyncAddress);
        TouchSetPipeControlOffset(m_postSyncData);
    }
}

// The instructions are recorded for every dispatch that reaches the GPU, but surfaces only for
// kernel commands other than the scheduler.
void COCLBatchCommandStream::CaptureDispatch(const CDispatchRecord& record) {
    if (IsCommandWithoutGpuWork(record.commandType)) return;
    const KernelHeapInfo heaps = record.kernel->GetHeapInfo();
    CaptureContents(heaps.instructionAllocation, CaptureKind::Kernel, heaps.instructions.data(),
                    heaps.instructions.size());
    if (!IsKernelCommand(record.commandType) || record.kernel->IsScheduler()) return;

    for (const KernelSurfaceBinding& surface : record.surfaces) {
        const SurfaceMemory& memory = surface.memory;
        // Without a patch list, the batch names only natively shared objects, so other surfaces
        // are left out.
        const bool isListed =
            !m_batch.KmdContext().HasNoPatchList() || (memory.object && memory.object->IsNativelyShared());
        // The handle comes from ReferenceTo, so that a shared object is recorded under the same
        // allocation as in the batch.
        if (!memory.isNull && isListed) CaptureSurface(memory, ReferenceTo(memory).allocation);
    }
}

void COCLBatchCommandStream::CaptureHeap() const {
    if (!m_stateHeap) return;
    CaptureContents(m_stateHeap->allocationHandle, CaptureKind::DynamicStateHeap, m_stateHeap->hostPointer,
                    LumoResGetBaseWidth(*m_stateHeap->description));
}

}  // namespace QUARN
