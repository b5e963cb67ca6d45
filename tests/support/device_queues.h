/*
 * Makes on-device queues and compares the creation's code with an expected one, so that a test can
 * also ask for a failure.
 */
#pragma once

#include "support/api_test.h"

namespace quarn_test {

inline constexpr cl_queue_properties kOnDevice = CL_QUEUE_ON_DEVICE | CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE;

// A size of 0 is the preferred one.
inline Owned<cl_command_queue> MakeDeviceQueue(const Harness& harness, cl_queue_properties more = 0, cl_uint size = 0,
                                               cl_int expected = CL_SUCCESS) {
    const cl_queue_properties properties[] = {CL_QUEUE_PROPERTIES, kOnDevice | more, CL_QUEUE_SIZE, size, 0};
    // OpenCL has no positive error codes, so a call that leaves this untouched fails the
    // comparison.
    cl_int code = 1;
    Owned<cl_command_queue> queue(
        clCreateCommandQueueWithProperties(harness.context, harness.device, properties, &code));
    EXPECT_EQ(code, expected);
    return queue;
}

}  // namespace quarn_test
