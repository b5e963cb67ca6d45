/*
 * Answers queries about a queue and switches its property bits, working on atomics without a lock.
 */
#include "command/command_queue.h"

#include "shared/source/context.h"

namespace QUARN {

cl_int COCLCommandQueue::GetInfo(cl_command_queue_info param, const CInfoWriter& info) const {
    switch (param) {
    case CL_QUEUE_CONTEXT: return info.Write<cl_context>(m_context->Handle());
    case CL_QUEUE_DEVICE: return info.Write<cl_device_id>(m_context->Device().Id());
    case CL_QUEUE_REFERENCE_COUNT: return info.Write<cl_uint>(m_apiCount);
    case CL_QUEUE_PROPERTIES: return info.Write<cl_command_queue_properties>(m_properties);
    case CL_QUEUE_SIZE: return IsDeviceQueue() ? info.Write<cl_uint>(GetQueueSize()) : CL_INVALID_VALUE;
    default: return CL_INVALID_VALUE;
    }
}

void COCLCommandQueue::SetProperty(cl_command_queue_properties properties, bool enable,
                                   cl_command_queue_properties* old) {
    // Both operations return the bits from before the change in one atomic step. With bits 1 set,
    // enabling 2 stores 3 and reports 1.
    const auto previous = enable ? m_properties.fetch_or(properties) : m_properties.fetch_and(~properties);
    if (old) *old = previous;
}

}  // namespace QUARN
