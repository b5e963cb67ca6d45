// Entry points for command queues.

#include <CL/cl_ext_zorva.h>

#include "api/entry_frame.h"

using namespace QUARN;

namespace {

// A bit that no OpenCL version defines is an invalid value, but only up to this one.
constexpr cl_command_queue_properties kLowPropertyBits = 0x7FFFFFFF;

// The out-of-order bit counts as known although host queues run in order. A request for it
// therefore gets past the unknown-bit test in CheckQueueProperties and ends as
// CL_INVALID_QUEUE_PROPERTIES, not as CL_INVALID_VALUE.
constexpr cl_command_queue_properties kHostQueueBits =
    CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE | CL_QUEUE_PROFILING_ENABLE;
// The device bits are known only to clCreateCommandQueueWithProperties. Elsewhere
// CL_QUEUE_ON_DEVICE is an unknown bit and gives CL_INVALID_VALUE.
constexpr cl_command_queue_properties kDeviceQueueBits =
    kHostQueueBits | CL_QUEUE_ON_DEVICE | CL_QUEUE_ON_DEVICE_DEFAULT;

// Host queues run in order, and device queues out of order.
cl_int CheckQueueProperties(cl_command_queue_properties properties, cl_command_queue_properties knownBits) {
    const bool outOfOrder = (properties & CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE) != 0;
    const bool onDevice = (properties & CL_QUEUE_ON_DEVICE) != 0;
    const bool isDefault = (properties & CL_QUEUE_ON_DEVICE_DEFAULT) != 0;
    // Bits above the mask are left for the last test. So 0x10 gives CL_INVALID_VALUE here, while
    // 0x80000000 passes and becomes CL_INVALID_QUEUE_PROPERTIES below. With both set, this test
    // wins because it comes first.
    if ((properties & kLowPropertyBits & ~knownBits) != 0) return CL_INVALID_VALUE;
    // A default queue must be a device queue, and a device queue must ask for out-of-order
    // execution. CL_QUEUE_ON_DEVICE alone is refused, but together with the out-of-order bit it
    // passes.
    if ((isDefault && !onDevice) || (onDevice && !outOfOrder)) return CL_INVALID_VALUE;
    // What is left is a well-formed request that the device does not support, hence the different
    // code.
    if ((outOfOrder && !onDevice) || (properties & ~kLowPropertyBits) != 0) return CL_INVALID_QUEUE_PROPERTIES;
    return CL_SUCCESS;
}

// Reads key and value pairs up to a zero key. The caller must pass properties and size as 0,
// because 0 marks a value not yet given. A null or empty list leaves both at 0, which asks for a
// plain host queue.
cl_int ParseQueueProperties(const cl_queue_properties* list, cl_command_queue_properties& properties, cl_uint& size) {
    for (; list && list[0] != 0; list += 2) {
        // A key that comes again after a non-zero value falls through to the refusal, as an
        // unknown key does.
        if (list[0] == CL_QUEUE_PROPERTIES && properties == 0) {
            properties = list[1];
        } else if (list[0] == CL_QUEUE_SIZE && size == 0) {
            size = static_cast<cl_uint>(list[1]);
        } else {
            return CL_INVALID_VALUE;
        }
    }
    // The bits are checked only after the whole list is read, so a bad key is reported before a
    // bad combination of bits.
    return CheckQueueProperties(properties, kDeviceQueueBits);
}

}  // namespace

cl_command_queue CL_API_CALL clCreateCommandQueue(cl_context context, cl_device_id device,
                                                  cl_command_queue_properties properties, cl_int* errcode_ret) {
    return Returning<cl_command_queue>(errcode_ret, [&](cl_command_queue& queue) {
        CL_TRY(CheckQueueProperties(properties, kHostQueueBits));
        return CreateEntry(context, CL_INVALID_CONTEXT,
                           [&](COCLContext& owner) { return owner.CreateCommandQueue(device, properties, queue); });
    });
}

cl_command_queue CL_API_CALL clCreateCommandQueueWithProperties(cl_context context, cl_device_id device,
                                                                const cl_queue_properties* properties,
                                                                cl_int* errcode_ret) {
    return Returning<cl_command_queue>(errcode_ret, [&](cl_command_queue& queue) {
        CL_TRY(RequireLevel(OpenCLLevel::V2_0));
        // ParseQueueProperties relies on these zeros to notice repeated keys.
        cl_command_queue_properties bits = 0;
        cl_uint size = 0;
        CL_TRY(ParseQueueProperties(properties, bits, size));
        return CreateEntry(context, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
            return owner.CreateCommandQueueWithProperties(device, bits, size, queue);
        });
    });
}

// A queue whose counters could not be enabled is returned along with that code.
cl_command_queue CL_API_CALL clCreatePerfCountersCommandQueueZORVA(cl_context context, cl_device_id device,
                                                                   cl_command_queue_properties properties,
                                                                   cl_uint configuration, cl_int* errcode_ret) {
    return Returning<cl_command_queue>(errcode_ret, [&](cl_command_queue& queue) {
        // A queue with counters must have profiling enabled, and this is checked before the
        // context is resolved.
        if ((properties & CL_QUEUE_PROFILING_ENABLE) == 0) return CL_INVALID_QUEUE_PROPERTIES;
        return CreateEntry(context, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
            // The queue handle is set before the counters are enabled. A failure of the next call
            // therefore does not undo it, and the program still has a queue to release.
            CL_TRY(owner.CreateCommandQueue(device, properties, queue));
            return owner.EnablePerfCounters(queue, configuration);
        });
    });
}

cl_int CL_API_CALL clSetCommandQueueProperty(cl_command_queue queue, cl_command_queue_properties properties,
                                             cl_bool enable, cl_command_queue_properties* old_properties) {
    // The bits are checked in the same way whether they are to be set or cleared. Profiling
    // passes, and the out-of-order bit is refused even when enable is CL_FALSE.
    CL_TRY(CheckQueueProperties(properties, kHostQueueBits));
    return CallEntry(queue, CL_INVALID_COMMAND_QUEUE, [&](COCLContext& owner) {
        // Any non-zero enable counts as true, not just CL_TRUE.
        return owner.SetCommandQueueProperty(queue, properties, enable != CL_FALSE, old_properties);
    });
}

cl_int CL_API_CALL clRetainCommandQueue(cl_command_queue queue) {
    return CallEntry(queue, CL_INVALID_COMMAND_QUEUE,
                     [&](COCLContext& owner) { return owner.RetainCommandQueue(queue); });
}

cl_int CL_API_CALL clReleaseCommandQueue(cl_command_queue queue) {
    return CallEntry(queue, CL_INVALID_COMMAND_QUEUE,
                     [&](COCLContext& owner) { return owner.ReleaseCommandQueue(queue); });
}

cl_int CL_API_CALL clGetCommandQueueInfo(cl_command_queue queue, cl_command_queue_info param_name,
                                         size_t param_value_size, void* param_value, size_t* param_value_size_ret) {
    return CallEntry(queue, CL_INVALID_COMMAND_QUEUE, [&](COCLContext& owner) {
        // The parameter name and the buffer size are not checked here; the context that owns the
        // queue judges them.
        return owner.GetCommandQueueInfo(queue, param_name, {param_value_size, param_value, param_value_size_ret});
    });
}

cl_int CL_API_CALL clFlush(cl_command_queue queue) {
    return CallEntry(queue, CL_INVALID_COMMAND_QUEUE, [&](COCLContext& owner) { return owner.Flush(queue); });
}

cl_int CL_API_CALL clFinish(cl_command_queue queue) {
    return CallEntry(queue, CL_INVALID_COMMAND_QUEUE, [&](COCLContext& owner) { return owner.Finish(queue); });
}
