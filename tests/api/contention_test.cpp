// Threads whose writes through one queue contend for scarce memory.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "sim/win32/control.h"
#include "support/bytes.h"
#include "support/driver_calls.h"
#include "support/events.h"
#include "support/gates.h"
#include "support/memory_objects.h"

namespace quarn_test {
namespace {

// Each thread makes blocking writes of 4 MiB to a buffer of its own, each with contents of its own, and reads a piece
// of the buffer back behind each. The copy of a write holds its room until it retires, and the address space has room
// for two of them and a little more: a write that runs short finds its room when a copy of any thread retires, older
// or newer than its own first try, and often another thread takes that room first.
TEST_F(ApiTest, EveryWriteOfThreadsThatShareAQueueFindsItsRoom) {
    constexpr size_t kSize = 4 << 20;
    constexpr int kWrites = 20;
    constexpr size_t kSampleSize = 64;
    struct Outcome {
        cl_int written = CL_SUCCESS;
        cl_int read = CL_SUCCESS;
        std::array<uint8_t, kSampleSize> sample{};
    };
    const auto contentsOf = [](int thread, int write) { return static_cast<uint8_t>(thread * kWrites + write + 1); };

    std::vector<Owned<cl_mem>> buffers;
    for (int thread = 0; thread < 8; ++thread) buffers.push_back(MakeBuffer(kSize));
    // With `held`, a kernel holds the queue until every thread is in a write, so that they all run short at once.
    for (const auto& [threads, held] : {std::pair{4, false}, {8, false}, {4, true}, {8, true}}) {
        SCOPED_TRACE(testing::Message() << threads << " threads" << (held ? ", held" : ""));
        std::vector<Outcome> outcomes(threads * kWrites);
        std::atomic<int> writing = 0;
        const auto write = [&](int thread) {
            Bytes contents(kSize);
            for (int i = 0; i < kWrites; ++i) {
                Outcome& outcome = outcomes[thread * kWrites + i];
                std::memset(contents.data(), contentsOf(thread, i), kSize);
                ++writing;
                outcome.written =
                    clEnqueueWriteBuffer(queue, buffers[thread], CL_TRUE, 0, kSize, contents.data(), NO_EVENTS);
                --writing;
                if (outcome.written != CL_SUCCESS) continue;
                const size_t offset = i * (kSize - kSampleSize) / (kWrites - 1);
                outcome.read = clEnqueueReadBuffer(queue, buffers[thread], CL_FALSE, offset, kSampleSize,
                                                   outcome.sample.data(), NO_EVENTS);
            }
        };
        {
            std::optional<Gates> gates;
            if (held) {
                gates.emplace(*this, queue);
                gates->Hold(0);
                EXPECT_TRUE(gates->AwaitStart(0));
            }
            const auto limit = LimitAddressSpace(10 << 20);
            std::vector<std::jthread> writers;
            for (int thread = 0; thread < threads; ++thread) writers.emplace_back(write, thread);
            if (gates) {
                EXPECT_TRUE(Eventually([&] { return writing == threads; }));
                gates->Open(0);
            }
        }
        ASSERT_CL(clFinish(queue));

        int failed = 0;
        for (int thread = 0; thread < threads; ++thread) {
            std::optional<uint8_t> last;
            for (int i = 0; i < kWrites; ++i) {
                const Outcome& outcome = outcomes[thread * kWrites + i];
                if (outcome.written != CL_SUCCESS || outcome.read != CL_SUCCESS) {
                    ++failed;
                    printf("DIAG t%d w%d: %d %d\n", thread, i, outcome.written, outcome.read);
                    continue;
                }
                last = contentsOf(thread, i);
                EXPECT_TRUE(std::ranges::all_of(outcome.sample, [&](uint8_t byte) { return byte == *last; }))
                    << "thread " << thread << ", write " << i;
            }
            if (last) {
                EXPECT_TRUE(ReadBuffer<uint8_t>(buffers[thread]) == Bytes(kSize, *last)) << "thread " << thread;
            }
        }
        EXPECT_EQ(failed, 0) << "of " << threads * kWrites;
    }
}

// A write that runs short while the queue is empty, because another thread's write holds the room for a copy that it
// has not yet handed to the queue, waits for that write to hand it over, and then for its copy to retire. The other
// write is held inside its allocation until the first is seen to wait; the clock, held, ends no slice of that wait.
TEST_F(ApiTest, AWriteWaitsForTheRoomThatAnotherWriteHoldsWhileItMakesItsCommand) {
    SKIP_IN_POLLING_MODE("a wait for room spins there, and nothing shows that it waits");
    constexpr size_t kSize = 1 << 20;
    const Bytes first = CountingBytes(kSize);
    const Bytes second(kSize, 7);
    const Owned<cl_mem> taken = MakeBuffer(kSize);
    const Owned<cl_mem> waited = MakeBuffer(kSize);
    const auto write = [&](cl_mem buffer, const Bytes& contents) {
        return clEnqueueWriteBuffer(queue, buffer, CL_TRUE, 0, kSize, contents.data(), NO_EVENTS);
    };

    static thread_local bool isHolder = false;
    std::atomic<bool> holding = false, released = false;
    std::atomic<int> refusals = 0;
    const int allowed = sim::driver::CountLive().allocations + 1;
    const OnCall<QUARN::D3DKMT_CREATEALLOCATION> watch(sim::driver::Call::CreateAllocation,
                                                       [&](auto&, const sim::driver::Proceed& proceed) {
                                                           if (sim::driver::CountLive().allocations >= allowed) {
                                                               ++refusals;
                                                               return static_cast<QUARN::KmtStatus>(0xC0000017);
                                                           }
                                                           const QUARN::KmtStatus status = proceed();
                                                           if (isHolder && !holding.exchange(true)) {
                                                               EXPECT_TRUE(Eventually([&] { return released.load(); }));
                                                           }
                                                           return status;
                                                       });
    sim::win32::HoldClock(true);
    const int waiters = sim::win32::CountTimedWaiters();
    std::future<cl_int> taking = std::async(std::launch::async, [&] {
        isHolder = true;
        return write(taken, first);
    });
    EXPECT_TRUE(Eventually([&] { return holding.load(); }));
    std::future<cl_int> waiting = std::async(std::launch::async, [&] { return write(waited, second); });
    EXPECT_TRUE(Eventually([&] {
        return waiting.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
               sim::win32::CountTimedWaiters() > waiters;
    }));
    released = true;
    EXPECT_CL(taking.get());
    EXPECT_CL(waiting.get());
    sim::win32::HoldClock(false);
    EXPECT_GE(refusals, 1);
    EXPECT_EQ(ReadBuffer<uint8_t>(taken), first);
    EXPECT_EQ(ReadBuffer<uint8_t>(waited), second);
}

// A write that runs short while kept pages that would give it room are on their way back to the system waits for them.
// Here the thread that gives back unused blocks has taken the one block kept, and is held in VirtualFree until the
// write is seen to wait; the clock, held, ends no slice of that wait until the test lets it go on.
TEST_F(ApiTest, AWriteWaitsForKeptPagesOnTheirWayBack) {
    SKIP_IN_POLLING_MODE("a wait for room spins there, and nothing shows that it waits");
    constexpr size_t kSize = 4 << 20;
    const Bytes first = CountingBytes(kSize);
    const Bytes second(kSize, 7);
    const Owned<cl_mem> buffer = MakeBuffer(kSize);
    const auto write = [&](const Bytes& contents) {
        return clEnqueueWriteBuffer(queue, buffer, CL_TRUE, 0, kSize, contents.data(), NO_EVENTS);
    };
    sim::win32::HoldClock(true);
    ASSERT_CL(write(first));
    // The copy's block is kept once it has retired.
    ASSERT_CL(clFinish(queue));
    const auto limit = LimitAddressSpace(kSize / 2);
    sim::win32::HoldVirtualFree(true);
    // Far beyond the time for which a block is kept unused.
    sim::win32::AdvanceClock(60'000);
    EXPECT_TRUE(Eventually([] { return sim::win32::CountHeldVirtualFrees() == 1; }));
    const int waiters = sim::win32::CountTimedWaiters();
    std::future<cl_int> written = std::async(std::launch::async, [&] { return write(second); });
    EXPECT_TRUE(Eventually([&] {
        return written.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
               sim::win32::CountTimedWaiters() > waiters;
    }));
    sim::win32::HoldVirtualFree(false);
    sim::win32::HoldClock(false);
    EXPECT_CL(written.get());
    EXPECT_EQ(ReadBuffer<uint8_t>(buffer), second);
}

}  // namespace
}  // namespace quarn_test
