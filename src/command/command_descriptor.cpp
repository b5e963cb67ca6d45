/*
 * Fills in what a command holds and reports its end when it is destroyed.
 * AddCommandObjectReferences reads the dispatch records and the list of shared objects, so both
 * must be complete before it runs. The destructor then retires the event and passes on a failure.
 */
#include "command/command_descriptor.h"

#include <algorithm>

#include "command/device_queue.h"
#include "command/event.h"
#include "kernel/accelerator.h"
#include "kernel/kernel.h"
#include "memory/sampler.h"

namespace QUARN {
namespace {

void AddMemObjectReference(CCommandDescriptor& command, COCLMemObject* object) {
    // A transfer side or an argument without a memory object has null here and is skipped.
    if (object) command.memObjects.push_back(TakeInternalRef(*object));
}

void AddKernelArgReferences(CCommandDescriptor& command, const COCLKernel& kernel) {
    for (const auto& [index, argument] : kernel.Bindings().arguments) {
        AddMemObjectReference(command, argument.memObject);
        if (argument.sampler) command.samplers.push_back(TakeInternalRef(*argument.sampler));
        if (argument.accelerator) command.accelerators.push_back(TakeInternalRef(*argument.accelerator));
        // A device queue is held by a use rather than by an internal reference, as its lifetime
        // hangs on the use count.
        if (argument.deviceQueue) command.deviceQueues.push_back(TakeUse(*argument.deviceQueue));
    }
}

}  // namespace

CCommandDescriptor::CCommandDescriptor(cl_command_type type, size_t dispatchCount) : dispatches(dispatchCount) {
    for (CDispatchRecord& dispatch : dispatches) dispatch.commandType = type;
}

CCommandDescriptor::~CCommandDescriptor() {
    // The members are destroyed only after this body, so the event and the wait list are still
    // intact here.
    if (event) event->MarkRetired();
    // Success writes nothing, so the waiter keeps the value it put there.
    if (outcome && status != CL_SUCCESS) {
        *outcome = AreWaitStatusesValid() ? CL_OUT_OF_RESOURCES : CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST;
    }
}

bool CCommandDescriptor::WaitsFor(const COCLEvent& awaited) const {
    return std::ranges::any_of(waitList, [&](const InternalRef<COCLEvent>& entry) { return entry.get() == &awaited; });
}

bool CCommandDescriptor::AreWaitStatusesValid() const { return std::ranges::none_of(waitList, &COCLEvent::HasFailed); }

void TrimCommandDispatches(size_t count, CCommandDescriptor& command) {
    // Of 5 records, a count of 3 keeps the first three; 5 or 7 changes nothing.
    if (count != 0 && count < command.dispatches.size()) command.dispatches.resize(count);
}

void SetCommandWaitList(CCommandDescriptor& command, std::span<const cl_event> events) {
    command.waitList.reserve(events.size());
    for (const cl_event event : events) command.waitList.push_back(TakeInternalRef(*event->object));
}

void SetCommandMemObjectList(CCommandDescriptor& command, std::span<COCLMemObject* const> objects) {
    // These are plain pointers that hold nothing until AddCommandObjectReferences runs.
    command.sharedObjects.assign(objects.begin(), objects.end());
}

void AddCommandObjectReferences(CCommandDescriptor& command) {
    if (IsKernelCommand(command.Type())) {
        command.kernel = TakeInternalRef(*command.First().kernel);
        AddKernelArgReferences(command, *command.kernel);
    } else if (IsMemTransferCommand(command.Type())) {
        // An object that several pieces use gets a reference for each of them.
        for (const CDispatchRecord& piece : command.dispatches) {
            AddMemObjectReference(command, piece.transfer.destination.object);
            AddMemObjectReference(command, piece.transfer.source.object);
        }
    } else {
        for (COCLMemObject* object : command.sharedObjects) AddMemObjectReference(command, object);
    }
}

}  // namespace QUARN
