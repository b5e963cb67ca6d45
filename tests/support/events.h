// Helpers for tests that order commands by events.
#pragma once

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "sim/win32/control.h"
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

// Holds the clock for the life of the object, so that no time limit of the runtime ends a wait by itself.
struct HeldClock {
    HeldClock() { sim::win32::HoldClock(true); }
    ~HeldClock() { sim::win32::HoldClock(false); }
};

// With the clock held a host slice of a wait ends only when the test moves the clock: it moves it by a millisecond at
// a time until `condition` holds. Within the limit of Eventually that comes to far less than the runtime's 600 s.
template <typename Condition>
[[nodiscard]] bool EventuallyWithClockSteps(Condition&& condition) {
    return Eventually([&] {
        if (condition()) return true;
        sim::win32::AdvanceClock(1);
        return false;
    });
}

// Whether `call`, made on a thread of its own while the clock is held, returns while the clock moves in small steps.
// When it does not, the clock moves past the runtime's time limit, so that a wait which nothing else would end gives
// up. The call's result goes to `code`.
template <typename Call>
[[nodiscard]] bool ReturnsWithClockSteps(Call&& call, cl_int& code) {
    std::atomic<bool> returned = false;
    std::future<cl_int> result = std::async(std::launch::async, [&] {
        const cl_int callCode = call();
        returned = true;
        return callCode;
    });
    const bool inTime = EventuallyWithClockSteps([&] { return returned.load(); });
    if (!inTime) sim::win32::AdvanceClock(601'000);
    code = result.get();
    return inTime;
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

// A destructor callback that releases a queue's handle, for tests of a release that comes inside a retirement.
struct QueueReleaseInACallback {
    cl_command_queue queue;
    std::atomic<bool> entered = false;
    std::atomic<cl_int> released = CL_INVALID_VALUE;

    static void CL_CALLBACK Release(cl_mem, void* data) {
        auto& callback = *static_cast<QueueReleaseInACallback*>(data);
        callback.entered = true;
        callback.released = clReleaseCommandQueue(callback.queue);
    }
};

}  // namespace quarn_test
