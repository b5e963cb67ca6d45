// What a Kov7 batch adds for a parent kernel and for the scheduler behind it. The scheduler's dispatch ends with a call
// of the device queue's batch, and the stamps are written when that returns.
#include "command/local_ids.h"
#include "command_stream/stream_kov7.h"
#include "kernel/interface_descriptor.h"
#include "kernel/kernel.h"
#include "kernel/surface_state_kov7.h"
#include "program/formats/device_queue_layout.h"

namespace QUARN {
namespace {

using namespace kov7;

// Where the scheduler's descriptor, the last of the table, lies in the dynamic-state heap.
constexpr uint32_t kSchedulerDescriptorOffsetKov7 = 0x480;

DeviceQueueHeader& QueueHeaderOf(const CDispatchRecord& record) {
    return *static_cast<DeviceQueueHeader*>(record.deviceEnqueue.queueStorage.resource->hostPointer);
}

// A block has no samplers or surfaces of its own on this generation: it uses those of the parent.
bool WriteBlockKernelInterfaceDescriptors(const CDispatchRecord& parent) {
    using Field = InterfaceDescriptorKov7;
    const CStateView parentDescriptor(parent.state.heapBase + DescriptorOffset(parent));
    for (uint32_t entry = 1; const COCLKernel* block : parent.deviceEnqueue.blockKernels) {
        const std::span<const std::byte> heap = block->GetHeapInfo().dynamicState;
        if (heap.size() < kInterfaceDescriptorSize) return false;
        std::byte* place = parent.state.heapBase + DescriptorOffset(parent, entry++);
        std::memcpy(place, &heap[block->PatchInfo().interfaceDescriptorOffset], kInterfaceDescriptorSize);

        CStateView descriptor(place);
        descriptor.Set(Field::kSamplers, parentDescriptor.Get(Field::kSamplers));
        descriptor.Set(Field::kBindingTablePointer, parentDescriptor.Get(Field::kBindingTablePointer));
        descriptor.Set(Field::kPerThreadRegisters,
                       ComputeThreadPayloadSize(block->GetExecutionEnvironment()) / kRegisterSize);
        descriptor.Set(Field::kBarrier, block->GetExecutionEnvironment().usesBarrier);
    }
    return true;
}

}  // namespace

bool COCLCommandStreamKov7::BindSchedulerSurfaces(const CDispatchRecord& record) {
    const DeviceEnqueueSurfaces& queue = record.deviceEnqueue;
    const QueueSurface heap{record.state.heap, record.state.heapSize};
    const QueueSurface arguments[] = {queue.queueStorage,     queue.stack, queue.eventPool,
                                      queue.secondLevelBatch, heap,        queue.reflectionSurface};
    if (record.surfaces.size() < std::size(arguments)) return false;
    for (size_t i = 0; const QueueSurface& buffer : arguments) {
        BindSurface(record, record.surfaces[i++].stateOffset, ReferenceTo(buffer))
            .EncodeRawBufferSurfaceStateKov7(
                buffer.size, LumoCachePolicyGetResourceMemoryObject(buffer.resource->description.get()));
    }
    return true;
}

bool COCLCommandStreamKov7::WriteParentKernelCommands(const CDispatchRecord& record) {
    DeviceQueueHeader& header = QueueHeaderOf(record);
    header.heapSize = record.state.size;
    header.childStateStart = record.state.offset + AlignUp(record.kernel->GetDynamicStateHeapSize(), kStateAlignment);

    // The descriptors of the blocks follow the parent's.
    for (uint32_t entry = 1; const COCLKernel* block : record.deviceEnqueue.blockKernels) {
        WriteKernelStartPointer(record, entry++, *block);
    }
    return WriteBlockKernelInterfaceDescriptors(record);
}

void COCLCommandStreamKov7::WriteSchedulerLaunch(const CDispatchRecord& record) {
    DeviceQueueHeader& header = QueueHeaderOf(record);
    header.schedulerCrossThreadOffset = CrossThreadDataOffset(record);
    header.schedulerCrossThreadSize = record.kernel->GetCrossThreadDataSize();
    header.schedulerDescriptorOffset = kSchedulerDescriptorOffsetKov7;

    m_out.Emit(PipeControl{kFlushWrites}, PipeControl{kInvalidateReads | pipe::kInvalidateVertexCache},
               MediaFlush{record.descriptors.firstEntry},
               BatchStart{ReferenceTo(record.deviceEnqueue.secondLevelBatch)});
}

}  // namespace QUARN
