// The context's part in device-side enqueue: on-device queues, and the scheduler that follows a parent kernel.

#include <algorithm>

#include "command/command_descriptor.h"
#include "command/device_queue.h"
#include "instrumentation/debug_settings.h"
#include "kernel/device_enqueue_data.h"
#include "kernel/kernel.h"
#include "shared/source/context.h"

namespace QUARN {
namespace {

struct SchedulerShape {
    uint32_t localSize;
    uint32_t threadsPerGroup;
    bool usesBarrier;
    bool fillsTheDevice = false;
};

// By the index of the scheduler kernel.
constexpr SchedulerShape kSchedulerShapes[] = {{16, 1, false}, {400, 25, true}, {24, 3, true, true}};

// The groups of the parallel scheduler all run at once, and each needs one of a subslice's barriers.
uint32_t ConcurrentGroupCount(const COCLDevice& device, uint32_t threadsPerGroup) {
    const uint32_t barriersPerSubslice = device.kind == DeviceKind::Kov9 ? 32 : 16;
    return std::min(barriersPerSubslice, device.hardwareThreads / device.subslices / threadsPerGroup) *
           device.subslices;
}

cl_int ShapeSchedulerDispatch(CDispatchRecord& dispatch, const SchedulerShape& shape, const COCLDevice& device) {
    const uint32_t groups = shape.fillsTheDevice ? ConcurrentGroupCount(device, shape.threadsPerGroup) : 1;
    dispatch.commandType = CL_COMMAND_NDRANGE_KERNEL;
    dispatch.usesBarrier = shape.usesBarrier;
    CNDRange& range = dispatch.range;
    range = {.globalSize = {groups * shape.localSize, 1, 1},
             .simdSize = dispatch.kernel->GetExecutionEnvironment().simdSize};
    SplitNonUniformNDRange(range, {shape.localSize, 1, 1});
    CL_TRY(ComputeRegionGroupCounts(range));
    ComputeLastThreadMasks(range, device.kind);
    range.threadsPerGroup = range.regions.front().threadsPerGroup = shape.threadsPerGroup;
    return CL_SUCCESS;
}

}  // namespace

bool COCLContext::RetainDefaultDeviceQueue(cl_command_queue& handle) {
    // The map's lock keeps the queue alive. The event-map lock would too, but must not be taken under ApiLock.
    m_queues.ForEach([&](COCLCommandQueue& queue) {
        if (queue.Handle() == m_defaultDeviceQueue && static_cast<COCLDeviceQueue&>(queue).TryAddRef()) {
            handle = queue.Handle();
        }
    });
    return handle != nullptr;
}

cl_int COCLContext::CreateDeviceQueue(cl_command_queue_properties properties, cl_uint size,
                                      HandleRecord<cl_command_queue> record, cl_command_queue& handle) {
    if (size > kDeviceQueueMaxSize) return CL_INVALID_QUEUE_PROPERTIES;
    auto queue = std::make_unique<COCLDeviceQueue>(*this, properties);
    CL_TRY(queue->Initialize(size));
    // Every new on-device queue becomes the default, whether or not it asks to.
    m_defaultDeviceQueue = handle = RegisterQueue(std::move(queue), std::move(record));
    return CL_SUCCESS;
}

cl_int COCLContext::SetupScheduler(CCommandDescriptor& command) {
    // The last release of the default queue takes this lock too.
    const CScopedLock lock(PlatformInstance.EventMapLock());
    const cl_command_queue deviceQueue = m_defaultDeviceQueue;
    if (!deviceQueue) return CL_INVALID_COMMAND_QUEUE;
    const uint32_t index = DebugSettingsInstance.DeviceEnqueueSchedulerIndex;
    if (index >= m_builtIns.schedulerKernels.size()) return CL_OUT_OF_HOST_MEMORY;

    command.scheduler = std::make_unique<CDispatchRecord>();
    command.scheduler->kernel = m_builtIns.schedulerKernels[index]->object;
    CL_TRY(ShapeSchedulerDispatch(*command.scheduler, kSchedulerShapes[index], m_device));
    command.deviceEnqueue = std::make_unique<CDeviceEnqueueRun>(command, DeviceQueueOf(deviceQueue));
    return CL_SUCCESS;
}

}  // namespace QUARN
