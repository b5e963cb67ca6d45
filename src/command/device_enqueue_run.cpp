#include "command/device_enqueue_run.h"

#include <algorithm>

#include "command/command_descriptor.h"
#include "command/device_queue.h"
#include "command/dispatch_data.h"
#include "instrumentation/debug_settings.h"
#include "kernel/device_enqueue_data.h"
#include "kernel/interface_descriptor.h"
#include "kernel/kernel.h"
#include "program/block_reflection.h"
#include "shared/source/context.h"

namespace QUARN {
namespace {

// The dynamic-state heap holds the descriptor table, room for a second one, the parent's state and that of the
// children, and at its end the scheduler's.
constexpr uint32_t kDescriptorTableOffset = 192;
constexpr uint32_t kSchedulerPayloadSize = 2400;

uint32_t SchedulerStateSize(const COCLKernel& scheduler) {
    const uint32_t heapSize = AlignUp(scheduler.GetDynamicStateHeapSize(), kStateAlignment);
    return AlignUp(heapSize + kSchedulerPayloadSize + scheduler.GetCrossThreadDataSize(), kStateAlignment);
}

// Places a dispatch in the device queue's heap. Nothing is handed out there, so it gets the whole heap as its size.
void ReserveDeviceEnqueueSpace(CDispatchRecord& dispatch, uint32_t offset, uint32_t firstDescriptor) {
    const CHostAllocation& heap = dispatch.deviceQueue->Buffer(DeviceQueueBuffer::DynamicState);
    dispatch.state = {.heap = &heap.resource,
                      .heapBase = heap.Bytes(),
                      .heapSize = heap.resource.size,
                      .cacheControl = LumoCachePolicyGetResourceMemoryObject(heap.resource.description.get()),
                      .offset = offset,
                      .size = heap.resource.size};
    dispatch.descriptors = {.table = heap.Bytes() + kDescriptorTableOffset,
                            .tableOffset = kDescriptorTableOffset,
                            .firstEntry = firstDescriptor,
                            .entryCount = dispatch.range.regions.size()};
}

DeviceEnqueueSurfaces CollectSurfaces(const COCLDeviceQueue& queue, const CDeviceEnqueueData& data) {
    using enum DeviceQueueBuffer;
    const auto surface = [&](DeviceQueueBuffer buffer) {
        return QueueSurface{&queue.Buffer(buffer).resource, queue.SizeOf(buffer)};
    };
    DeviceEnqueueSurfaces surfaces{.queueStorage = surface(Storage),
                                   .stack = surface(Stack),
                                   .eventPool = surface(EventPool),
                                   .secondLevelBatch = surface(Batch),
                                   .secondStorage = surface(SecondStorage),
                                   .debugBuffer = surface(Debug),
                                   .reflectionSurface = {&data.Surface(), data.Surface().size}};
    for (const auto& block : data.BlockKernels()) surfaces.blockKernels.push_back(block.get());
    return surfaces;
}

}  // namespace

CDeviceEnqueueRun::CDeviceEnqueueRun(CCommandDescriptor& command, COCLDeviceQueue& queue)
    : m_command(command), m_queue(TakeUse(queue)), m_data(command.First().kernel->GetDeviceEnqueueData()) {
    command.First().deviceQueue = command.scheduler->deviceQueue = &queue;
}

CDeviceEnqueueRun::~CDeviceEnqueueRun() {
    if (m_hasClaimed && m_data.lastRun == this) m_data.lastRun = nullptr;
}

cl_int CDeviceEnqueueRun::CaptureParent(uint32_t descriptorCount) {
    const COCLDevice& device = m_queue->Context().Device();
    CDispatchRecord& parent = m_command.First();
    CDispatchRecord& scheduler = *m_command.scheduler;

    // The descriptors of the parent's regions and of the blocks come before the scheduler's.
    const uint32_t schedulerDescriptor = descriptorCount - (device.kind == DeviceKind::Kov7_5 ? 1 : 2);
    if (parent.range.regions.size() + m_data.BlockKernels().size() > schedulerDescriptor) return CL_OUT_OF_HOST_MEMORY;

    const uint32_t parentOffset = 2 * descriptorCount * kInterfaceDescriptorSize;
    const uint32_t parentSize = LayOutDispatchState(parent, device);
    const uint32_t schedulerSize = SchedulerStateSize(*scheduler.kernel);
    const uint32_t schedulerOffset = m_queue->SizeOf(DeviceQueueBuffer::DynamicState) - schedulerSize;
    if (!RangeFits(parentOffset, parentSize, schedulerOffset) ||
        LayOutDispatchState(scheduler, device) > schedulerSize) {
        return CL_OUT_OF_HOST_MEMORY;
    }
    ReserveDeviceEnqueueSpace(parent, parentOffset, 0);
    ReserveDeviceEnqueueSpace(scheduler, schedulerOffset, schedulerDescriptor);

    m_queue->BindTo(*parent.kernel);
    if (parent.printfBuffer) parent.kernel->BindPrintfSurface(*parent.printfBuffer);
    m_images = DescribeImageArguments(*parent.kernel);
    m_parentState.resize(parentOffset + parentSize);
    parent.state.heapBase = m_parentState.data();
    return PrepareDispatchState(parent, device);
}

bool CDeviceEnqueueRun::TryClaim() {
    // The kernel has one reflection surface, which a run on another device queue may still be reading.
    if (m_data.lastRun && m_data.lastRun->m_queue->IsClaimed()) return false;
    m_hasClaimed = m_queue->TryClaim();
    if (m_hasClaimed) m_data.lastRun = this;
    return m_hasClaimed;
}

cl_int CDeviceEnqueueRun::PrepareDeviceEnqueue() {
    CDispatchRecord& parent = m_command.First();
    m_data.Refresh(*parent.kernel, *m_queue, parent.printfBuffer, m_images);
    CL_TRY(m_queue->ResetHeader(m_data.HeapSizes().total));
    // The surfaces are collected after the reset, which may have replaced a buffer.
    parent.deviceEnqueue = m_command.scheduler->deviceEnqueue = CollectSurfaces(*m_queue, m_data);

    parent.state.heapBase = m_queue->Buffer(DeviceQueueBuffer::DynamicState).Bytes();
    std::ranges::copy(std::span(m_parentState).subspan(parent.state.offset), parent.state.Bytes());
    // Under null hardware the batch is accepted but never runs, so its end would not give the claim up.
    if (DebugSettingsInstance.NullHardware != 0) Abandon();
    return PrepareDispatchState(*m_command.scheduler, m_queue->Context().Device());
}

void CDeviceEnqueueRun::Abandon() {
    if (!std::exchange(m_hasClaimed, false)) return;
    m_data.lastRun = nullptr;
    m_queue->Unclaim();
}

}  // namespace QUARN
