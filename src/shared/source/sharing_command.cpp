/*
 * Moves the objects' acquire counts first, records each object whose count moved, then builds the
 * command from that record. The destructor walks the same record to undo the changes.
 */
#include "shared/source/sharing_command.h"

namespace QUARN {
namespace {

bool LowerIfPositive(std::atomic<int32_t>& count) {
    int32_t seen = count;
    // A failed exchange reloads seen, so the test runs again on the current value. With a count of
    // 1 and two releasing threads, one takes it to 0 and the other then sees 0 and gets false.
    while (seen > 0 && !count.compare_exchange_weak(seen, seen - 1)) {
    }
    return seen > 0;
}

}  // namespace

CSharingCommand::CSharingCommand(CEnqueueCall& call, cl_command_type type) : m_call(call), m_type(type) {}

void CSharingCommand::ChangeAcquireCounts(std::span<const cl_mem> handles) {
    // Reserved before any count changes, so push_back cannot throw and leave a changed count
    // unrecorded.
    m_objects.reserve(handles.size());
    for (const cl_mem handle : handles) {
        std::atomic<int32_t>& count = handle->object->ApplicationAcquireCount();
        if (IsAcquireCommand(m_type)) {
            ++count;
        } else if (!LowerIfPositive(count)) {
            continue;
        }
        m_objects.push_back(handle->object);
    }
}

CSharingCommand::~CSharingCommand() {
    if (m_call.WasAccepted()) return;
    for (COCLMemObject* object : m_objects) object->ApplicationAcquireCount() += IsAcquireCommand(m_type) ? -1 : 1;
}

cl_int CSharingCommand::Create() {
    CCommandDescriptor& command = m_call.CreateCommandDescriptor(m_type);
    CL_TRY(m_call.CreateCommandEvent());
    const auto listObjects = [&] {
        SetCommandMemObjectList(command, m_objects);
        return CL_SUCCESS;
    };
    return CatchOutOfMemory(listObjects, CL_MEM_OBJECT_ALLOCATION_FAILURE);
}

}  // namespace QUARN
