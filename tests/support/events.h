// Helpers for tests that order commands by events.
#pragma once

#include <chrono>
#include <thread>

#include "support/api_test.h"

namespace quarn_test {

inline cl_int StatusOf(cl_event event) {
    return Info<cl_int>(clGetEventInfo, event, CL_EVENT_COMMAND_EXECUTION_STATUS);
}

inline cl_int WaitFor(cl_event event) { return clWaitForEvents(1, &event); }

inline Owned<cl_event> Marker(cl_command_queue queue, const std::vector<cl_event>& waitList = {}) {
    Owned<cl_event> event;
    Check(
        clEnqueueMarkerWithWaitList(queue, waitList.size(), waitList.empty() ? nullptr : waitList.data(), event.Out()));
    return event;
}

// For what another thread brings about. The limit only keeps a broken runtime from hanging the test.
template <typename Condition>
[[nodiscard]] bool Eventually(Condition&& condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// A number to which each command appends a digit, so that it shows which commands ran and in what order.
class DigitLog {
public:
    explicit DigitLog(const Harness& harness)
        : m_harness(harness),
          m_kernel(harness.BuildKernel("kernel void append(global uint* log, uint digit) { *log = *log * 10 + digit; }",
                                       "append")),
          m_log(harness.MakeBuffer(std::vector<cl_uint>{0})) {}

    cl_int TryAppend(cl_command_queue queue, cl_uint digit, const std::vector<cl_event>& waitList = {},
                     cl_event* event = nullptr) const {
        SetArgs(m_kernel, m_log, digit);
        return EnqueueKernel(queue, m_kernel, {{1}}, waitList, event);
    }

    Owned<cl_event> Append(cl_command_queue queue, cl_uint digit, const std::vector<cl_event>& waitList = {}) const {
        Owned<cl_event> event;
        Check(TryAppend(queue, digit, waitList, event.Out()));
        return event;
    }

    // Through the harness's own queue.
    cl_uint Read() const { return m_harness.ReadBuffer<cl_uint>(m_log)[0]; }

private:
    const Harness& m_harness;
    Owned<cl_kernel> m_kernel;
    Owned<cl_mem> m_log;
};

}  // namespace quarn_test
