// The waits of an enqueue for room: which queues the wait for the process's room looks at, and how an enqueue of
// polling mode sleeps while its queue's ring is full.

#include <algorithm>
#include <chrono>
#include <future>
#include <vector>

#include "command/host_queue.h"
#include "sim/win32/control.h"
#include "support/events.h"
#include "support/gates.h"

namespace quarn_test {
namespace {

using QUARN::COCLHostCommandQueue;

// Whether the wait for room would look at `queue` now. The uses that the list hands out go as this returns.
bool IsListed(const COCLHostCommandQueue* queue) {
    const auto uses = COCLHostCommandQueue::TakeUsesOfBusyQueues();
    return std::ranges::any_of(uses, [&](const auto& use) { return use.get() == queue; });
}

bool IsListed(cl_command_queue queue) { return IsListed(&QUARN::HostQueueOf(queue)); }

int CountListed(const std::vector<Owned<cl_command_queue>>& queues) {
    return std::ranges::count_if(queues, [](const auto& queue) { return IsListed(queue.Get()); });
}

// A queue is listed from the moment it accepts a command until it has retired all that it accepted, whichever call
// retires it, and not once it is gone; idle queues, used or not, are never looked at. In normal mode a command that
// nobody has flushed, or that waits for an event, is pending; in polling mode it is in flight at once.
TEST_F(ApiTest, TheWaitForRoomLooksOnlyAtQueuesWithWorkNotYetRetired) {
    // Polling mode has room for 128 queues in the process.
    constexpr int kIdle = 100;
    constexpr cl_uint kPattern = 5;
    const Owned<cl_mem> word = MakeBuffer(sizeof(cl_uint));
    const auto fill = [&](cl_command_queue on, const std::vector<cl_event>& waitList = {}) {
        Owned<cl_event> event;
        Check(clEnqueueFillBuffer(on, word, &kPattern, sizeof(kPattern), 0, sizeof(kPattern), waitList.size(),
                                  waitList.empty() ? nullptr : waitList.data(), event.Out()));
        return event;
    };
    std::vector<Owned<cl_command_queue>> idle;
    for (int i = 0; i < kIdle; ++i) {
        const cl_command_queue made = idle.emplace_back(MakeQueue());
        if (i % 2 == 0) continue;
        fill(made);
        ASSERT_CL(clFinish(made));
    }
    EXPECT_EQ(CountListed(idle), 0);

    const Owned<cl_event> gate = MakeUserEvent();
    const Owned<cl_event> failure = MakeUserEvent();
    const Owned<cl_command_queue> unflushed = MakeQueue();
    const Owned<cl_command_queue> waiting = MakeQueue();
    const Owned<cl_command_queue> running = MakeQueue();
    const Owned<cl_command_queue> failing = MakeQueue();
    EXPECT_FALSE(IsListed(unflushed) || IsListed(waiting) || IsListed(running) || IsListed(failing));
    fill(unflushed);
    const Owned<cl_event> waited = fill(waiting, {gate});
    ASSERT_CL(clFlush(waiting));
    Gates gates(*this, running);
    gates.Hold(0);
    ASSERT_TRUE(gates.AwaitStart(0));
    const Owned<cl_event> failed = fill(failing, {failure});
    ASSERT_CL(clFlush(failing));
    EXPECT_TRUE(IsListed(unflushed));
    EXPECT_TRUE(IsListed(waiting));
    EXPECT_TRUE(IsListed(running));
    EXPECT_TRUE(IsListed(failing));
    EXPECT_EQ(CountListed(idle), 0);

    // The GPU runs nothing else while the kernel holds it.
    gates.Open(0);
    ASSERT_CL(clFinish(running));
    EXPECT_FALSE(IsListed(running));
    EXPECT_TRUE(IsListed(unflushed));
    ASSERT_CL(clFinish(unflushed));
    EXPECT_FALSE(IsListed(unflushed));
    EXPECT_TRUE(IsListed(waiting));
    // A wait for the event retires its command. A command that its user event fails is done with at once, but the
    // GPU may still hold its work item in polling mode: the queue leaves the list once it has retired it.
    ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    ASSERT_CL(WaitFor(waited));
    EXPECT_FALSE(IsListed(waiting));
    EXPECT_TRUE(IsListed(failing));
    ASSERT_CL(clSetUserEventStatus(failure, -1));
    EXPECT_EQ(WaitFor(failed), CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST);
    ASSERT_CL(clFinish(failing));
    EXPECT_FALSE(IsListed(failing));

    // The last release of a listed queue waits for its work, and the queue leaves the list as it goes. No queue is
    // made meanwhile, so its address is nobody else's.
    Owned<cl_command_queue> released = MakeQueue();
    const COCLHostCommandQueue* const releasedQueue = &QUARN::HostQueueOf(released);
    const Owned<cl_event> opening = MakeUserEvent();
    fill(released, {opening});
    ASSERT_CL(clFlush(released));
    EXPECT_TRUE(IsListed(releasedQueue));
    std::future<cl_int> release =
        std::async(std::launch::async, [&] { return clReleaseCommandQueue(released.Detach()); });
    ASSERT_CL(clSetUserEventStatus(opening, CL_COMPLETE));
    ASSERT_CL(release.get());
    EXPECT_FALSE(IsListed(releasedQueue));
    EXPECT_EQ(CountListed(idle), 0);
    EXPECT_EQ(ReadBuffer<cl_uint>(word), std::vector<cl_uint>{kPattern});
}

// An enqueue of polling mode that finds its queue's ring full sleeps on the queue's retirement event, with the host's
// slice, and does not spin: with the clock held, it shows as a timed wait that does not end by itself. A retirement of
// the queue on another thread wakes it at once, the clock still held.
TEST_F(ApiTest, AnEnqueueThatFindsItsRingFullSleepsUntilItsQueueRetires) {
    if (!IsPollingMode()) GTEST_SKIP() << "only polling mode has a ring of work items";
    // More than the ring holds, each behind the gate.
    constexpr cl_uint kFills = 300;
    const Owned<cl_mem> words = MakeBuffer(kFills * sizeof(cl_uint));
    const Owned<cl_event> gate = MakeUserEvent();
    sim::win32::HoldClock(true);
    const int waiters = sim::win32::CountTimedWaiters();
    std::future<cl_int> filled = std::async(std::launch::async, [&] {
        for (cl_uint i = 0; i < kFills; ++i) {
            const cl_int code =
                clEnqueueFillBuffer(queue, words, &i, sizeof(i), i * sizeof(i), sizeof(i), 1, gate.List(), nullptr);
            if (code != CL_SUCCESS) return code;
        }
        return CL_SUCCESS;
    });
    const auto returned = [&] { return filled.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    const bool sleeps = Eventually([&] { return returned() || sim::win32::CountTimedWaiters() > waiters; });
    const bool waited = !returned();
    ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    ASSERT_CL(clFinish(queue));
    const bool woken = Eventually(returned);
    // Ends the slice of a wait that nothing woke.
    sim::win32::HoldClock(false);
    sim::win32::AdvanceClock(1);
    EXPECT_TRUE(sleeps && waited) << "the enqueue did not sleep for its room";
    EXPECT_TRUE(woken) << "the retirement did not wake the enqueue";
    ASSERT_CL(filled.get());
    ASSERT_CL(clFinish(queue));
    std::vector<cl_uint> expected(kFills);
    for (cl_uint i = 0; i < kFills; ++i) expected[i] = i;
    EXPECT_EQ(ReadBuffer<cl_uint>(words), expected);
}

}  // namespace
}  // namespace quarn_test
