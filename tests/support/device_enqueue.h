#pragma once

// Helpers for tests of device-side enqueue.

#include "support/api_test.h"

namespace quarn_test {

inline constexpr const char* kOpenCL20 = "-cl-std=CL2.0";

// The context's default on-device queue from now on; a size of 0 is the preferred one.
inline Owned<cl_command_queue> MakeDeviceQueue(const Harness& harness, cl_uint size = 0, cl_command_queue_properties extra = 0) {
    const cl_queue_properties properties[] = {
        CL_QUEUE_PROPERTIES,
        CL_QUEUE_ON_DEVICE | CL_QUEUE_ON_DEVICE_DEFAULT | CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE | extra,
        size ? cl_queue_properties{CL_QUEUE_SIZE} : 0, size, 0};
    cl_int code = CL_SUCCESS;
    Owned<cl_command_queue> queue(clCreateCommandQueueWithProperties(harness.context, harness.device, properties, &code));
    Check(code);
    return queue;
}

}  // namespace quarn_test
