// The context methods for command queues.

#include "command/kmd_queue.h"
#include "command/polling_queue.h"
#include "instrumentation/touch_capture.h"
#include "shared/source/context.h"
#include "shared/source/context_worker.h"
#include "windows/headers/os_interface.h"

namespace QUARN {

// Creates, looks up, flushes and releases the context's command queues, and passes queues with
// work left to submit on to the worker. Both creation calls meet in CreateHostQueue, which builds
// the queue, initializes it and lets RegisterQueue enter it in `m_queues`; on-device queues branch
// off before that. The calls that take a queue handle check it against `m_queues` before they
// touch the object behind it. The event-map lock orders hand-overs to the worker against the last
// release, which takes the queue off the worker's list and out of `m_queues` under that lock and
// disposes of it afterwards.
cl_int COCLContext::CreateCommandQueue(cl_device_id device, cl_command_queue_properties properties,
                                       cl_command_queue& queue) {
    return Report([&] {
        if (device != m_device.Id()) return CL_INVALID_DEVICE;
        CPoolUnit stampSlot = m_stampPool->Allocate();
        if (!stampSlot) return CL_OUT_OF_RESOURCES;
        CL_TRY(CreateHostQueue(properties, QueueCapture::StartsAnew, std::move(stampSlot), NewQueueHandle(), queue));
        // The slot was moved into the queue, so its address and size have to be read back from
        // there.
        const CGpuSubAllocation& stamps = HostQueueOf(queue).StampSlot();
        // Added after CreateHostQueue, which begins the new capture; a record added earlier would
        // not belong to it.
        TouchDumpAddRecord({.handle = stamps.allocationHandle,
                            .kind = CaptureKind::Tag,
                            .alignedSize = stamps.chunkSize,
                            .size = stamps.chunkSize});
        return CL_SUCCESS;
    });
}

cl_int COCLContext::CreateCommandQueueWithProperties(cl_device_id device, cl_command_queue_properties properties,
                                                     cl_uint queueSize, cl_command_queue& queue) {
    return Report([&] {
        if (device != m_device.Id()) return CL_INVALID_DEVICE;
        // When a default device queue could be retained, the call ends here and makes neither a
        // handle nor a queue. Otherwise it goes on to create one.
        if ((properties & CL_QUEUE_ON_DEVICE_DEFAULT) != 0 && RetainDefaultDeviceQueue(queue)) return CL_SUCCESS;
        // Unlike clCreateCommandQueue, this makes the handle before it takes a stamp slot.
        HandleRecord<cl_command_queue> record = NewQueueHandle();
        // `queueSize` matters on this path alone, and no stamp slot is taken here for a device
        // queue.
        if ((properties & CL_QUEUE_ON_DEVICE) != 0) {
            return CreateDeviceQueue(properties, queueSize, std::move(record), queue);
        }
        CPoolUnit stampSlot = m_stampPool->Allocate();
        if (!stampSlot) return CL_OUT_OF_RESOURCES;
        return CreateHostQueue(properties, QueueCapture::None, std::move(stampSlot), std::move(record), queue);
    });
}

// The record starts with a null object; RegisterQueue fills it in once the queue exists.
HandleRecord<cl_command_queue> COCLContext::NewQueueHandle() {
    return MakeHandle<cl_command_queue, COCLCommandQueue>(nullptr, Handle());
}

cl_int COCLContext::CreateHostQueue(cl_command_queue_properties properties, QueueCapture capture, CPoolUnit stampSlot,
                                    HandleRecord<cl_command_queue> record, cl_command_queue& handle) {
    std::unique_ptr<COCLHostCommandQueue> queue;
    if (OsInterfaceInstance.IsPollingMode()) {
        queue = std::make_unique<COCLPollingCommandQueue>(*this, properties, std::move(stampSlot));
    } else {
        queue = std::make_unique<COCLKmdCommandQueue>(*this, properties, std::move(stampSlot));
    }
    // Only now, so that a queue refused for want of a stamp slot or of memory leaves the earlier capture alone.
    if (capture == QueueCapture::StartsAnew) TouchDumpBegin();
    // On failure the unique_ptr still owns the queue, which is in no registry yet, and `handle`
    // stays unwritten.
    CL_TRY(queue->Init());
    // Read before the move below, which leaves `queue` empty.
    const WakeEvent wakeEvent = queue->GetWakeEvent();
    handle = RegisterQueue(std::move(queue), std::move(record));
    // The worker keeps the first event it is offered, so for later queues this changes nothing.
    m_worker->OfferCompletionEvent(wakeEvent);
    return CL_SUCCESS;
}

cl_command_queue COCLContext::RegisterQueue(std::unique_ptr<COCLCommandQueue> queue,
                                            HandleRecord<cl_command_queue> record) {
    // Set before Insert, since the record is moved away there and other threads can find it from
    // then on.
    record->object = queue.get();
    queue->SetHandle(m_queues.Insert(std::move(record)));
    // Ownership is given up last: if Insert throws, the unique_ptr still destroys the queue. From
    // here on the queue lives by its reference count.
    return queue.release()->Handle();
}

// Appends to `uses` without clearing it. Each use keeps its queue alive after the walk has ended.
// The cast is valid because device queues are skipped first.
void COCLContext::TakeUsesOfHostQueues(std::vector<InternalRef<COCLHostCommandQueue>>& uses) const {
    m_queues.ForEach([&](COCLCommandQueue& queue) {
        if (!queue.IsDeviceQueue()) uses.push_back(TakeUse(static_cast<COCLHostCommandQueue&>(queue)));
    });
}

cl_int COCLContext::EnablePerfCounters(cl_command_queue queue, cl_uint configuration) {
    return Report([&] {
        // HostQueueOf needs a host queue, so device queues are refused before it is called.
        CL_TRY(ValidateCommandQueues({&queue, 1}, DeviceQueue::Refused));
        return HostQueueOf(queue).EnablePerfCounters(configuration) ? CL_SUCCESS : CL_OUT_OF_RESOURCES;
    });
}

cl_int COCLContext::RetainCommandQueue(cl_command_queue queue) {
    return Report([&] {
        CL_TRY(ValidateCommandQueues({&queue, 1}, DeviceQueue::Allowed));
        queue->object->AddRef();
        return CL_SUCCESS;
    });
}

cl_int COCLContext::ReleaseCommandQueue(cl_command_queue handle) {
    return Report([&] {
        CL_TRY(ValidateCommandQueues({&handle, 1}, DeviceQueue::Allowed));
        // The pointer and the queue's kind are read before Release, because afterwards the object
        // may be gone.
        COCLCommandQueue* const queue = handle->object;
        const bool isHostQueue = !queue->IsDeviceQueue();
        const COCLCommandQueue::Released released = queue->Release();
        {
            // After a release that was not the last, another thread may have destroyed the queue already.
            const CScopedLock lock(PlatformInstance.EventMapLock());
            if (!released.last) {
                // The reference is gone either way, so the call must not fail now.
                if (isHostQueue && m_queues.Find(handle) == queue) {
                    // The last release erases the entry under this same lock, so a handle that
                    // still maps to `queue` means a queue not yet disposed of. HandOverToWorker
                    // takes the lock again, which therefore has to be re-entrant.
                    IgnoreOutOfMemory([&] { HandOverToWorker(HostQueueOf(handle)); });
                }
                return released.code;
            }
            // The worker's list holds bare pointers and is walked under the event-map lock, so the
            // queue must leave it here, before Dispose.
            if (isHostQueue) m_worker->RemoveFromFlushList(HostQueueOf(handle));
            // A failed exchange overwrites its expected value, so it works on a copy; `handle` is
            // still needed for the erase. A default that is some other queue stays in place.
            cl_command_queue wasDefault = handle;
            m_defaultDeviceQueue.compare_exchange_strong(wasDefault, nullptr);
            m_queues.EraseAndFreeKey(handle);
        }
        // Runs once the lock is let go and the handle is out of `m_queues`, so no lookup can
        // return a queue that is being disposed of.
        queue->Dispose();
        return CL_SUCCESS;
    });
}

cl_int COCLContext::GetCommandQueueInfo(cl_command_queue queue, cl_command_queue_info param, const CInfoWriter& info) {
    return Report([&] {
        CL_TRY(ValidateCommandQueues({&queue, 1}, DeviceQueue::Allowed));
        return queue->object->GetInfo(param, info);
    });
}

cl_int COCLContext::SetCommandQueueProperty(cl_command_queue queue, cl_command_queue_properties properties, bool enable,
                                            cl_command_queue_properties* oldProperties) {
    return Report([&] {
        CL_TRY(ValidateCommandQueues({&queue, 1}, DeviceQueue::Allowed));
        queue->object->SetProperty(properties, enable, oldProperties);
        return CL_SUCCESS;
    });
}

cl_int COCLContext::Flush(cl_command_queue queue) {
    return Report([&] {
        CL_TRY(ValidateCommandQueues({&queue, 1}, DeviceQueue::Refused));
        // Submitting may retire, and run callbacks that release the queue.
        return FlushHostQueue(*TakeUse(HostQueueOf(queue)));
    });
}

cl_int COCLContext::FlushHostQueue(COCLHostCommandQueue& queue) {
    // After a failure the application has to flush again: the worker does not retry for it.
    CL_TRY(queue.Process());
    // Commands that Process could not submit yet, such as those waiting for events, are left to
    // the worker.
    HandOverToWorker(queue);
    return CL_SUCCESS;
}

cl_int COCLContext::Finish(cl_command_queue queue) {
    return Report([&] {
        CL_TRY(ValidateCommandQueues({&queue, 1}, DeviceQueue::Refused));
        return HostQueueOf(queue).Finish();
    });
}

void COCLContext::HandOverToWorker(COCLHostCommandQueue& queue) {
    // The lock keeps out the last release, which would find the queue idle and take it off the list.
    const CScopedLock lock(PlatformInstance.EventMapLock());
    // A queue with nothing to submit does not wake the worker. The list is a set, so handing over
    // the same queue twice lists it once.
    if (queue.NeedsSubmit()) m_worker->AddToFlushList(queue);
}

}  // namespace QUARN
