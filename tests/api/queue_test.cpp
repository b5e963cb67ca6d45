// Command queues: their properties, long runs of commands, and many threads.

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "sim/win32/control.h"
#include "support/events.h"
#include "support/gates.h"

using namespace quarn_test;

namespace {

using QueueTest = ApiTest;

// Exercises the OpenCL command-queue calls against the fixture's `context`, `device` and `queue`.
// The tests of long runs enqueue a kernel whose update depends on order and compare its buffer
// with the same recurrence worked out on the host. The tests of waiting park commands behind a
// user event, so that a finish, a release or a callback meets unfinished work, and then set that
// event. Where the call under test may block, another thread sets the event or makes the call.
constexpr cl_command_queue_properties kOutOfOrder = CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE;

// The result depends on every step and on their order.
const char* const kMixSource = R"(
    kernel void mix_in(global uint* state, uint value) { if (get_global_id(0) == 0) *state = *state * 31 + value; })";

// Host twin of `mix_in`, wrapping modulo 2^32 as the kernel's uint does. Mixed(3) goes 0, 1, 33;
// with steps 1 and 2 swapped it would end at 2 * 31 + 1 = 63, so a reordering shows.
cl_uint Mixed(cl_uint steps) {
    cl_uint state = 0;
    for (cl_uint step = 0; step < steps; ++step) state = state * 31 + step;
    return state;
}

TEST_F(QueueTest, BadPropertiesGetTheirCodes) {
    cl_int code = CL_SUCCESS;
    // The code depends on the combination: the out-of-order bit alone gives
    // CL_INVALID_QUEUE_PROPERTIES, but CL_INVALID_VALUE once CL_QUEUE_ON_DEVICE joins it. Creating
    // a queue and changing an existing one must agree on each row.
    const std::pair<cl_command_queue_properties, cl_int> bits[] = {{kOutOfOrder, CL_INVALID_QUEUE_PROPERTIES},
                                                                   {CL_QUEUE_ON_DEVICE | kOutOfOrder, CL_INVALID_VALUE},
                                                                   {1u << 30, CL_INVALID_VALUE},
                                                                   {1u << 31, CL_INVALID_QUEUE_PROPERTIES},
                                                                   {1ull << 40, CL_INVALID_QUEUE_PROPERTIES}};
    for (const auto& [properties, expected] : bits) {
        EXPECT_EQ(clCreateCommandQueue(context, device, properties, &code), nullptr);
        EXPECT_EQ(code, expected) << properties;
        EXPECT_EQ(clSetCommandQueueProperty(queue, properties, CL_TRUE, nullptr), expected);
    }
    clCreateCommandQueue(context, nullptr, 0, &code);
    EXPECT_EQ(code, CL_INVALID_DEVICE);

    // Each list is name and value pairs ended by a 0 in a name's place, so the 0 after the first
    // name is a value and does not end the list. The row with bit 32 set in the name would pass as
    // CL_QUEUE_PROPERTIES if names were cut to 32 bits.
    const std::pair<std::vector<cl_queue_properties>, cl_int> lists[] = {
        {{CL_QUEUE_PROPERTIES, 0, CL_QUEUE_PROPERTIES, CL_QUEUE_PROFILING_ENABLE, 0}, CL_SUCCESS},
        {{CL_QUEUE_PROPERTIES, CL_QUEUE_PROFILING_ENABLE, CL_QUEUE_PROPERTIES, 0, 0}, CL_INVALID_VALUE},
        {{CL_QUEUE_SIZE, 4096, CL_QUEUE_SIZE, 4096, 0}, CL_INVALID_VALUE},
        {{CL_QUEUE_PROPERTIES | 1ull << 32, 0, 0}, CL_INVALID_VALUE},
        {{CL_QUEUE_PROPERTIES, CL_QUEUE_ON_DEVICE, 0}, CL_INVALID_VALUE},
        {{CL_QUEUE_PROPERTIES, CL_QUEUE_ON_DEVICE_DEFAULT, 0}, CL_INVALID_VALUE},
        {{CL_QUEUE_PROPERTIES, kOutOfOrder, 0}, CL_INVALID_QUEUE_PROPERTIES},
    };
    for (const auto& [list, expected] : lists) {
        const Owned<cl_command_queue> made(clCreateCommandQueueWithProperties(context, device, list.data(), &code));
        // Without OpenCL 2.0 every row expects CL_INVALID_DEVICE, even the valid first one.
        EXPECT_EQ(code, SupportsOpenCL20() ? expected : CL_INVALID_DEVICE) << testing::PrintToString(list);
    }
}

TEST_F(QueueTest, AnswersQueriesAndChangesItsProperties) {
    // The count of 2 is the fixture's own reference plus this one, which is given back at once.
    ASSERT_CL(clRetainCommandQueue(queue));
    EXPECT_EQ(Info<cl_uint>(clGetCommandQueueInfo, queue, CL_QUEUE_REFERENCE_COUNT), 2u);
    ASSERT_CL(clReleaseCommandQueue(queue));
    EXPECT_EQ(Info<cl_context>(clGetCommandQueueInfo, queue, CL_QUEUE_CONTEXT), context.Get());
    EXPECT_EQ(Info<cl_device_id>(clGetCommandQueueInfo, queue, CL_QUEUE_DEVICE), device);
    EXPECT_EQ(clGetCommandQueueInfo(queue, CL_QUEUE_SIZE, 0, nullptr, nullptr), CL_INVALID_VALUE);

    // A value that no answer here has, so that reading 0 afterwards proves that the call wrote it.
    cl_command_queue_properties old = 99;
    ASSERT_CL(clSetCommandQueueProperty(queue, CL_QUEUE_PROFILING_ENABLE, CL_TRUE, &old));
    EXPECT_EQ(old, 0u);
    // Enqueued while profiling is on and read after it is off: a command keeps the setting it was
    // enqueued under. The wait has to come before the query, as the end time exists only once the
    // marker is complete.
    const auto marker = Marker(queue);
    ASSERT_CL(clSetCommandQueueProperty(queue, CL_QUEUE_PROFILING_ENABLE, CL_FALSE, &old));
    EXPECT_EQ(old, cl_command_queue_properties{CL_QUEUE_PROFILING_ENABLE});
    EXPECT_EQ(Info<cl_command_queue_properties>(clGetCommandQueueInfo, queue, CL_QUEUE_PROPERTIES), 0u);
    ASSERT_CL(WaitFor(marker));
    EXPECT_GT(Info<cl_ulong>(clGetEventProfilingInfo, marker, CL_PROFILING_COMMAND_END), 0u);

    const auto buffer = MakeBuffer(16);
    // A live handle of another object type, so a check for null alone would not reject it.
    const auto notAQueue = reinterpret_cast<cl_command_queue>(buffer.Get());
    EXPECT_EQ(clSetCommandQueueProperty(notAQueue, CL_QUEUE_PROFILING_ENABLE, CL_TRUE, nullptr),
              CL_INVALID_COMMAND_QUEUE);
    EXPECT_EQ(clFinish(notAQueue), CL_INVALID_COMMAND_QUEUE);
}

TEST_F(QueueTest, TakesFarMoreThanItsHeapsAndBatchesHoldWithoutAFlush) {
    const auto kernel = BuildKernel(kMixSource, "mix_in", "-DZORVA_SIMD=8");
    const auto largest = Info<size_t>(clGetDeviceInfo, device, CL_DEVICE_MAX_WORK_GROUP_SIZE);
    // Small groups run out of interface descriptors first, and large ones out of heap.
    for (const size_t group : {size_t{1}, largest}) {
        constexpr cl_uint kSteps = 3000;
        const auto state = MakeBuffer(std::vector<cl_uint>{0});
        for (cl_uint step = 0; step < kSteps; ++step) {
            // The one kernel object gets new arguments while earlier commands may still be queued,
            // which works because an enqueue captures the argument values of that moment.
            SetArgs(kernel, state, step);
            ASSERT_CL(EnqueueKernel(queue, kernel, {{group}, {group}}));
        }
        EXPECT_EQ(ReadBuffer<cl_uint>(state)[0], Mixed(kSteps));
    }
}

TEST_F(QueueTest, AChainOfEventsLongerThanTheHeapDoesNotStall) {
    constexpr cl_uint kSteps = 1200;
    const auto kernel = BuildKernel(kMixSource, "mix_in");
    const auto state = MakeBuffer(std::vector<cl_uint>{0});
    // Gives step 0 an event to wait for, so that every step has the same form.
    Owned<cl_event> previous = Marker(queue);
    for (cl_uint step = 0; step < kSteps; ++step) {
        Owned<cl_event> next;
        SetArgs(kernel, state, step);
        ASSERT_CL(EnqueueKernel(queue, kernel, {{1}}, {previous}, next.Out()));
        previous = std::move(next);
    }
    EXPECT_EQ(ReadBuffer<cl_uint>(state)[0], Mixed(kSteps));
}

TEST_F(QueueTest, MoreCommandsThanMayBeInFlightBecomeReadyAtOnce) {
    const auto gate = MakeUserEvent();
    // The queue runs in order, so everything enqueued after this marker is held until the gate
    // opens.
    Marker(queue, {gate});
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    });
    // EXPECT and not ASSERT until the join: an early return would destroy a joinable std::thread,
    // which ends the process.
    for (int i = 0; i < 1000; ++i) EXPECT_CL(clEnqueueBarrier(queue));
    EXPECT_CL(WaitFor(Marker(queue)));
    opener.join();
}

TEST_F(QueueTest, TheLastReleaseSeesWaitingCommandsThrough) {
    const DigitLog log(*this);
    const auto gate = MakeUserEvent();
    auto other = MakeQueue();
    const auto command = log.Append(other, 7, {gate});
    // The release below may block until the command is done, so the gate has to be opened from
    // another thread. The delay gives the release time to begin first.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    });
    other.Reset();
    // Nothing waits between the release and this check, so the release itself must have seen the
    // command complete.
    EXPECT_EQ(StatusOf(command), CL_COMPLETE);
    opener.join();
    EXPECT_EQ(log.Read(), 7u);
}

TEST_F(QueueTest, ACallbackMayReleaseTheQueueThatRunsIt) {
    // A raw handle, because the callback gives up its only reference; an owner here would release
    // it a second time.
    cl_command_queue owned = clCreateCommandQueue(context, device, 0, nullptr);
    const auto releaseQueue = [](cl_mem, void* handle) CL_CALLBACK {
        // Nulls the test's variable as it releases, which is how the last check knows that the
        // callback ran.
        EXPECT_CL(clReleaseCommandQueue(std::exchange(*static_cast<cl_command_queue*>(handle), nullptr)));
    };
    const auto gate = MakeUserEvent();
    Owned<cl_event> fill;
    {
        // The test's handle goes at the end of this block while the gate still holds the fill. The
        // fill is then the buffer's last user, and its retirement on `owned` sets off the
        // destructor callback.
        const auto buffer = MakeBuffer(16);
        ASSERT_CL(clSetMemObjectDestructorCallback(buffer, releaseQueue, &owned));
        ASSERT_CL(clEnqueueFillBuffer(owned, buffer, "x", 1, 0, 16, 1, gate.List(), fill.Out()));
    }
    ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    ASSERT_CL(WaitFor(fill));
    EXPECT_EQ(owned, nullptr);
}

// A clFinish that waits for the GPU ends once the GPU is done, with no time limit's help: in normal mode the completion
// wakes it, and in polling mode, where nothing wakes the host, it looks again and again. The kernel comes after the
// clFinish has begun, so that it finds the GPU busy once the commands before it are done.
TEST_F(QueueTest, AFinishThatWaitsForTheGpuEndsWhenTheGpuIsDone) {
    const Owned<cl_event> opening = MakeUserEvent();
    const Owned<cl_mem> word = MakeBuffer(sizeof(cl_uint));
    constexpr cl_uint kPattern = 3;
    ASSERT_CL(
        clEnqueueFillBuffer(queue, word, &kPattern, sizeof(kPattern), 0, sizeof(kPattern), 1, opening.List(), nullptr));
    ASSERT_CL(clFlush(queue));
    Gates gates(*this, queue);
    sim::win32::HoldClock(true);
    // Taken before the clFinish starts, so that a higher count later means a new sleeper.
    const int waiters = sim::win32::CountTimedWaiters();
    std::future<cl_int> finished = std::async(std::launch::async, [&] { return clFinish(queue); });
    // How long each of these takes does not matter: a kernel that comes before the clFinish looks only makes it wait
    // for more, and a clFinish that does not sleep passes all the same.
    const auto lets = [](const auto& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    // Never satisfied, so this is a plain pause that lets the clFinish begin.
    lets([] { return false; });
    gates.Hold(0);
    // The fill waits for this event and the gate's kernel comes after the fill in the queue, so
    // the kernel cannot start before it is set.
    ASSERT_CL(clSetUserEventStatus(opening, CL_COMPLETE));
    ASSERT_TRUE(gates.AwaitStart(0));
    lets([&] { return sim::win32::CountTimedWaiters() > waiters; });
    gates.Open(0);
    // Sampled while the clock is still held, so a true result cannot come from a timeout. It is
    // checked only after the clock runs again, because leaving the test early would block in the
    // future's destructor.
    const bool returned =
        Eventually([&] { return finished.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    // Ends the slice of a wait that nothing woke.
    sim::win32::HoldClock(false);
    EXPECT_TRUE(returned) << "the clFinish did not see the GPU finish";
    EXPECT_CL(finished.get());
    EXPECT_EQ(ReadBuffer<cl_uint>(word), std::vector<cl_uint>{kPattern});
}

// A callback may wait for ApiLock while it retires a command, so no holder of that lock may wait for the retirement.
TEST_F(QueueTest, MakingTheDefaultDeviceQueueDoesNotWaitForARetirement) {
    REQUIRE_OPENCL_2_0();
    struct Creation {
        static void CL_CALLBACK Run(cl_mem, void* data) {
            Creation& self = *static_cast<Creation*>(data);
            // The future is kept in the struct and not in a local, because the destructor of a
            // std::async future blocks until its task ends, which would defeat the time limit
            // below.
            self.made = std::async(std::launch::async, [&] {
                const cl_queue_properties properties[] = {
                    CL_QUEUE_PROPERTIES, kOutOfOrder | CL_QUEUE_ON_DEVICE | CL_QUEUE_ON_DEVICE_DEFAULT, 0};
                return Owned(clCreateCommandQueueWithProperties(self.context, Device(), properties, nullptr));
            });
            // If the creation waited for this retirement, each would wait for the other; the limit
            // turns that into a failed expectation.
            EXPECT_EQ(self.made.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        }

        cl_context context;
        std::future<Owned<cl_command_queue>> made;
    } creation{context};
    {
        const auto buffer = MakeBuffer(16);
        ASSERT_CL(clSetMemObjectDestructorCallback(buffer, Creation::Run, &creation));
        ASSERT_CL(clEnqueueFillBuffer(queue, buffer, "x", 1, 0, 16, NO_EVENTS));
    }
    // Has to come before `made.get()`, since `made` holds no result until the callback has run.
    ASSERT_CL(clFinish(queue));
    EXPECT_NE(creation.made.get().Get(), nullptr);
}

TEST_F(QueueTest, EightThreadsShareOneQueueAndHaveTheirOwn) {
    constexpr cl_uint kSteps = 200;
    constexpr int kThreads = 8;
    const auto program = BuildProgram(kMixSource);
    std::atomic<cl_uint> callbacks = 0;

    // Each step runs on the other queue than the one before, and waits for it.
    const auto work = [&] {
        const auto own = MakeQueue();
        // One kernel per thread, because setting arguments on a shared kernel object from several
        // threads is not thread-safe; the program can be shared.
        const auto kernel = MakeKernel(program, "mix_in");
        const auto state = MakeBuffer(std::vector<cl_uint>{0});
        Owned<cl_event> previous = Marker(own);
        // Step 0 runs on the shared queue and waits for this marker, and an event of another queue
        // must be flushed before it can be relied on to complete.
        Check(clFlush(own));
        for (cl_uint step = 0; step < kSteps; ++step) {
            const cl_command_queue target = step % 2 == 0 ? queue : own;
            Owned<cl_event> next;
            SetArgs(kernel, state, step);
            Check(EnqueueKernel(target, kernel, {{32}}, {previous}, next.Out()));
            Check(clSetEventCallback(
                next, CL_COMPLETE,
                [](cl_event, cl_int, void* count) CL_CALLBACK { ++*static_cast<std::atomic<cl_uint>*>(count); },
                &callbacks));
            // Each branch submits the step, as the next one waits for it from the other queue.
            // Steps 49, 99, 149 and 199 finish, and being odd they finish `own`; step 7 waits for
            // its event, step 8 only flushes.
            Check(step % 50 == 49 ? clFinish(target) : step % 7 == 0 ? WaitFor(next) : clFlush(target));
            previous = std::move(next);
        }
        EXPECT_EQ(ReadBuffer<cl_uint>(state)[0], Mixed(kSteps));
    };
    {
        // The jthreads join at the end of the block, so every step has been enqueued before the
        // count is checked.
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i) threads.emplace_back(work);
    }
    // Polls for 8 * 200 = 1600, because a completion callback may still be running after a wait
    // for its event has returned.
    EXPECT_TRUE(Eventually([&] { return callbacks == kThreads * kSteps; }));
}

}  // namespace
