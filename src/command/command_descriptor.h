// One enqueued command. It belongs to the enqueue call that builds it, then to the queue, which guards it with its
// locks. It owns all that it holds, so destroying it at any stage gives back exactly what was taken until then.
#pragma once

#include <CL/cl.h>

#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "command/command_types.h"
#include "command/device_enqueue_run.h"
#include "command/dispatch_record.h"
#include "memory/host_allocation.h"
#include "shared/source/internal_ref.h"

namespace QUARN {

struct CSyncObjectRecord;

// What a CL_COMMAND_SVM_FREE does when it retires.
struct SvmFreeRequest {
    using Callback = void(CL_CALLBACK*)(cl_command_queue, cl_uint count, void** pointers, void* userData);

    // With a callback, the application's pointers; without, the base of each distinct allocation.
    std::vector<void*> pointers;
    Callback callback = nullptr;
    void* userData = nullptr;
};

struct CCommandDescriptor {
    CCommandDescriptor(cl_command_type type, size_t dispatchCount);
    ~CCommandDescriptor();

    CDispatchRecord& First() { return dispatches.front(); }
    const CDispatchRecord& First() const { return dispatches.front(); }
    cl_command_type Type() const { return First().commandType; }
    bool WaitsFor(const COCLEvent& awaited) const;
    // False once an event of the wait list has failed.
    bool AreWaitStatusesValid() const;
    uint64_t LastStamp() const { return dispatches.back().stamp; }
    // For the queue, once it is certain to retire the command. The enqueue can still fail after that.
    void MarkAccepted() {
        if (accepted) *std::exchange(accepted, nullptr) = true;
    }

    // In the order in which they run; never empty. The queue numbers them, so a splitter may add and trim freely.
    std::vector<CDispatchRecord> dispatches;
    std::unique_ptr<CDispatchRecord> scheduler;  // runs after a kernel that enqueues on the device

    // The queue submits what is pending as soon as this command joins it.
    bool submitNow = false;
    // Where the enqueue call wants to learn of MarkAccepted.
    bool* accepted = nullptr;
    // Where a call that waits for the command learns how it ended, whichever thread retires it.
    std::shared_ptr<cl_int> outcome;
    // Negative once the command has failed.
    cl_int status = CL_SUCCESS;
    // The number of batches that the stream had submitted when it took the command.
    uint64_t batchNumber = 0;

    InternalRef<COCLEvent> event;
    std::vector<InternalRef<COCLEvent>> waitList;
    // The kernel goes after the objects that were bound to it.
    InternalRef<COCLKernel> kernel;
    std::vector<InternalRef<COCLMemObject>> memObjects;
    std::vector<InternalRef<COCLSampler>> samplers;
    std::vector<InternalRef<COCLAccelerator>> accelerators;
    std::vector<InternalRef<COCLDeviceQueue>> deviceQueues;
    // With `scheduler`.
    std::unique_ptr<CDeviceEnqueueRun> deviceEnqueue;

    // The memory that the records point to.
    std::unique_ptr<CHostAllocation> staging;
    std::unique_ptr<CHostAllocation> printfBuffer;
    std::vector<std::byte> pattern;

    // Of an acquire or release. The queue takes the references.
    std::vector<COCLMemObject*> sharedObjects;
    // Of an OpenGL release, shared with its event.
    std::shared_ptr<CSyncObjectRecord> syncRecord;
    SvmFreeRequest svmFree;
};

using CommandPtr = std::unique_ptr<CCommandDescriptor>;

// Keeps the first `count` records. Does nothing for 0.
void TrimCommandDispatches(size_t count, CCommandDescriptor& command);
// The handles must have been validated.
void SetCommandWaitList(CCommandDescriptor& command, std::span<const cl_event> events);
void SetCommandMemObjectList(CCommandDescriptor& command, std::span<COCLMemObject* const> objects);

// Takes a reference on each object that the command uses.
void AddCommandObjectReferences(CCommandDescriptor& command);

}  // namespace QUARN
