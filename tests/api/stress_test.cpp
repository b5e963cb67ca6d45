// Threads that create, enqueue, call back and release at once. The sanitizers are half of this test.

#include <atomic>
#include <random>
#include <thread>

#include "sim/driver/control.h"
#include "support/api_test.h"
#include "support/events.h"

namespace quarn_test {
namespace {

// Races eight threads through a shared context, queue and program. In each round a thread enqueues
// an addition behind a user event, copies the result on a second queue, drops its handles and then
// reads the sum back. Callbacks count released events and destroyed buffers in one shared tally,
// and the test waits for 8 * 150 = 1200 of each.
constexpr int kThreads = 8;
constexpr int kRounds = 150;
constexpr size_t kCount = 96;

// Atomic because callbacks may arrive on several threads at once. It has to outlive the last
// callback, since callbacks hold a bare pointer to it.
struct Tally {
    std::atomic<int> eventCallbacks = 0;
    std::atomic<int> destroyedBuffers = 0;
};

// Releases the event from inside its own callback, as applications do.
void CL_CALLBACK OnComplete(cl_event event, cl_int status, void* tally) {
    EXPECT_EQ(status, CL_COMPLETE);
    EXPECT_CL(clReleaseEvent(event));
    // Counted after the release, so a full count means that every release has been made.
    ++static_cast<Tally*>(tally)->eventCallbacks;
}

void CL_CALLBACK OnDestroyed(cl_mem, void* tally) { ++static_cast<Tally*>(tally)->destroyedBuffers; }

// Adds to a buffer on one queue and copies it on another, letting go of everything as early as it may.
void RunRound(const Harness& harness, cl_program program, std::minstd_rand& random, Tally& tally) {
    const int start = random() % 1000;
    const Owned ownQueue = harness.MakeQueue(random() % 2 ? CL_QUEUE_PROFILING_ENABLE : 0);
    // Either queue may come first, so the shared one both waits for private queues and is waited
    // for.
    const bool sharedFirst = random() % 2;
    const cl_command_queue first = sharedFirst ? harness.queue : ownQueue;
    const cl_command_queue second = sharedFirst ? ownQueue : harness.queue;

    const Owned result = harness.MakeBuffer(kCount * sizeof(int));
    {
        const Owned values = harness.MakeBuffer(std::vector<int>(kCount, start));
        Check(clSetMemObjectDestructorCallback(values, OnDestroyed, &tally));
        const Owned kernel = Harness::MakeKernel(program, "add");
        SetArgs(kernel, values, 7);

        // Holds the addition back until the copy and the callback are attached to its event.
        const Owned gate = harness.MakeUserEvent();
        cl_event added = nullptr;
        Check(EnqueueKernel(first, kernel, {{kCount}}, {gate}, &added));
        Check(clEnqueueCopyBuffer(second, values, result, 0, 0, kCount * sizeof(int), 1, &added, nullptr));
        Check(clSetEventCallback(added, CL_COMPLETE, OnComplete, &tally));
        // Another queue waits for this event, so the commands behind it must be submitted first.
        Check(clFlush(first));
        Check(clSetUserEventStatus(gate, CL_COMPLETE));
    }

    std::vector<int> read(kCount);
    // Names no event, so it relies on the second queue running in order after the copy.
    Check(clEnqueueReadBuffer(second, result, CL_TRUE, 0, kCount * sizeof(int), read.data(), NO_EVENTS));
    ASSERT_EQ(read, std::vector<int>(kCount, start + 7));
}

TEST_F(ApiTest, ThreadsCreateEnqueueCallBackAndRelease) {
    const Owned program = BuildProgram("kernel void add(global int* p, int n) { p[get_global_id(0)] += n; }");
    const int contexts = sim::driver::CountLive().contexts;
    Tally tally;
    {
        // The closing brace joins the threads, so no round is still running when the tally is
        // read.
        std::vector<std::jthread> threads;
        for (int seed = 1; seed <= kThreads; ++seed) {
            threads.emplace_back([&, seed] {
                std::minstd_rand random(seed);
                for (int round = 0; round < kRounds && !HasFailure(); ++round) {
                    RunRound(*this, program, random, tally);
                    // With seed 8 this builds and drops another harness in rounds 8, 58 and 108.
                    if (round % 50 == seed) Harness().MakeBuffer(kCount);
                }
            });
        }
    }
    ASSERT_CL(clFinish(queue));
    EXPECT_TRUE(Eventually([&] { return tally.eventCallbacks == kThreads * kRounds; }));
    EXPECT_TRUE(Eventually([&] { return tally.destroyedBuffers == kThreads * kRounds; }));
    EXPECT_EQ(sim::driver::CountLive().contexts, contexts);
    EXPECT_EQ(TakeNotifications(), std::vector<std::string>{});
}

}  // namespace
}  // namespace quarn_test
