// Writes that contend for scarce memory: of threads through one queue, and through queues and contexts of their own.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <span>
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

constexpr size_t kWriteSize = 4 << 20;
constexpr size_t kSampleSize = 64;

// Where writers go: all through one queue, through a queue each in one context, or through a context each.
enum class Sharing { OneQueue, QueueEach, ContextEach };

const char* NameOf(Sharing sharing) {
    constexpr const char* kNames[] = {"one queue", "a queue each", "a context each"};
    return kNames[static_cast<int>(sharing)];
}

// A writer's queue and buffer, and the harness that reads the buffer back.
struct Writer {
    const Harness* harness = nullptr;
    cl_command_queue queue = nullptr;
    Owned<cl_mem> buffer;
};

// The queues and contexts of `count` writers, made in and beside `main`.
class Writers {
public:
    Writers(const Harness& main, Sharing sharing, int count) {
        for (int i = 0; i < count; ++i) {
            const Harness* harness = &main;
            cl_command_queue queue = main.queue;
            if (sharing == Sharing::ContextEach) {
                harness = m_contexts.emplace_back(std::make_unique<Harness>()).get();
                queue = harness->queue;
            } else if (sharing == Sharing::QueueEach) {
                queue = m_queues.emplace_back(main.MakeQueue()).Get();
            }
            m_writers.push_back({harness, queue, harness->MakeBuffer(kWriteSize)});
        }
    }
    // So that the reads behind the writes are done.
    void Finish() const {
        for (const Writer& writer : m_writers) EXPECT_CL(clFinish(writer.queue));
    }

    Writer& operator[](int i) { return m_writers[i]; }

private:
    std::vector<std::unique_ptr<Harness>> m_contexts;
    std::vector<Owned<cl_command_queue>> m_queues;
    std::vector<Writer> m_writers;
};

// What one blocking write of 4 MiB gave, and a piece of the buffer read behind it without waiting: what it wrote,
// unless a write that came after has already run.
struct Outcome {
    cl_int written = CL_SUCCESS;
    cl_int read = CL_SUCCESS;
    std::array<uint8_t, kSampleSize> sample{};
};

void WriteAndSample(const Writer& writer, Bytes& contents, uint8_t value, size_t offset, Outcome& outcome) {
    std::memset(contents.data(), value, kWriteSize);
    outcome.written =
        clEnqueueWriteBuffer(writer.queue, writer.buffer, CL_TRUE, 0, kWriteSize, contents.data(), NO_EVENTS);
    if (outcome.written != CL_SUCCESS) return;
    outcome.read = clEnqueueReadBuffer(writer.queue, writer.buffer, CL_FALSE, offset, kSampleSize,
                                       outcome.sample.data(), NO_EVENTS);
}

// Each writer's outcomes in the order of its writes, `contentsOf(write)` for each: every write succeeds, each
// sample shows its own write's value, and the buffer ends with the last.
template <typename ContentsOf>
void ExpectEveryWriteFound(Writer& writer, std::span<const Outcome> outcomes, ContentsOf contentsOf) {
    for (size_t i = 0; i < outcomes.size(); ++i) {
        const Outcome& outcome = outcomes[i];
        EXPECT_CL(outcome.written) << "write " << i;
        EXPECT_CL(outcome.read) << "write " << i;
        if (outcome.written != CL_SUCCESS || outcome.read != CL_SUCCESS) continue;
        EXPECT_TRUE(std::ranges::all_of(outcome.sample, [&](uint8_t byte) { return byte == contentsOf(i); }))
            << "write " << i;
    }
    EXPECT_EQ(writer.harness->ReadBuffer<uint8_t>(writer.buffer), Bytes(kWriteSize, contentsOf(outcomes.size() - 1)));
}

// Markers without wait lists, each made and retired on `queue` while a write waits for room: each began after the write
// ran short, and none gives anything back, so none may wake it; `queue` must find the GPU free. A wake takes the write
// off the simulated system's list of timed waits at once, and the threads that are in a timed wait as the markers
// begin are held in it once woken: so the count of timed waits after the markers shows any wake, whether it would have
// made the write try again or only look. `refusals` shows a write that tried again.
void ExpectMarkersWakeNoWaiter(cl_command_queue queue, int waiters, const std::atomic<int>& refusals) {
    constexpr int kMarkers = 64;
    const int before = refusals;
    const int waiting = sim::win32::CountTimedWaiters();
    int stillWaiting = 0;
    {
        sim::win32::HoldTimedWaiters(true);
        const std::shared_ptr<void> hold(nullptr, [](void*) { sim::win32::HoldTimedWaiters(false); });
        for (int i = 0; i < kMarkers; ++i) ASSERT_CL(clEnqueueMarkerWithWaitList(queue, 0, nullptr, nullptr));
        ASSERT_CL(clFinish(queue));
        stillWaiting = sim::win32::CountTimedWaiters();
    }
    EXPECT_EQ(stillWaiting, waiting) << "woken by markers";
    EXPECT_TRUE(Eventually([&] { return sim::win32::CountTimedWaiters() > waiters; }));
    EXPECT_EQ(refusals, before) << "tried again after markers";
}

// One thread's blocking writes take turns between queues, or contexts, and the address space has room for the copies
// of one write and a half. The copy of a write goes back only when its queue retires it, after the GPU is done with
// it; nothing else retires the queues, so a write that runs short finds its room only by retiring the others.
TEST_F(ApiTest, WritesThatTakeTurnsBetweenQueuesFindTheRoomThatTheOthersHold) {
    constexpr int kRounds = 20;
    for (const auto& [sharing, count] :
         {std::pair{Sharing::QueueEach, 2}, {Sharing::QueueEach, 3}, {Sharing::ContextEach, 2}}) {
        SCOPED_TRACE(testing::Message() << count << " writers, " << NameOf(sharing));
        Writers writers(*this, sharing, count);
        const auto contentsOf = [&](int writer, size_t round) {
            return static_cast<uint8_t>(round * count + writer + 1);
        };
        std::vector<Outcome> outcomes(count * kRounds);
        {
            Bytes contents(kWriteSize);
            const auto limit = LimitAddressSpace(6 << 20);
            for (int round = 0; round < kRounds; ++round) {
                for (int writer = 0; writer < count; ++writer) {
                    const size_t offset = round * (kWriteSize - kSampleSize) / (kRounds - 1);
                    WriteAndSample(writers[writer], contents, contentsOf(writer, round), offset,
                                   outcomes[writer * kRounds + round]);
                }
            }
        }
        writers.Finish();
        for (int writer = 0; writer < count; ++writer) {
            SCOPED_TRACE(testing::Message() << "writer " << writer);
            ExpectEveryWriteFound(writers[writer], std::span(outcomes).subspan(writer * kRounds, kRounds),
                                  [&](size_t round) { return contentsOf(writer, round); });
        }
    }
}

// Each thread makes blocking writes of 4 MiB to a buffer of its own, each with contents of its own, and reads a piece
// of the buffer back behind each. The copy of a write holds its room until it retires, and the address space has room
// for two of them and a little more: a write that runs short finds its room when a copy of any thread retires, on any
// queue of any context, older or newer than its own first try, and often another thread takes that room first.
TEST_F(ApiTest, EveryWriteOfThreadsThatShareTheAddressSpaceFindsItsRoom) {
    constexpr int kWrites = 20;
    struct Case {
        Sharing sharing;
        int threads;
        bool held;
    };
    std::vector<Case> cases;
    for (const bool held : {false, true}) {
        for (const int threads : {4, 8}) cases.push_back({Sharing::OneQueue, threads, held});
        for (const Sharing sharing : {Sharing::QueueEach, Sharing::ContextEach}) {
            for (const int threads : {4, 8, 16}) cases.push_back({sharing, threads, held});
        }
    }
    for (const auto& [sharing, threads, held] : cases) {
        SCOPED_TRACE(testing::Message() << threads << " threads, " << NameOf(sharing) << (held ? ", held" : ""));
        Writers writers(*this, sharing, threads);
        const auto contentsOf = [&](int thread, size_t write) {
            return static_cast<uint8_t>(thread * kWrites + write + 1);
        };
        std::vector<Outcome> outcomes(threads * kWrites);
        std::atomic<int> writing = 0;
        const auto write = [&](int thread) {
            Bytes contents(kWriteSize);
            for (int i = 0; i < kWrites; ++i) {
                ++writing;
                const size_t offset = i * (kWriteSize - kSampleSize) / (kWrites - 1);
                WriteAndSample(writers[thread], contents, contentsOf(thread, i), offset,
                               outcomes[thread * kWrites + i]);
                --writing;
            }
        };
        {
            // With `held`, a kernel holds the first queue until every thread is in a write, so that they all run
            // short at once.
            std::optional<Gates> gates;
            if (held) {
                gates.emplace(*writers[0].harness, writers[0].queue);
                gates->Hold(0);
                EXPECT_TRUE(gates->AwaitStart(0));
            }
            const auto limit = LimitAddressSpace(10 << 20);
            std::vector<std::jthread> running;
            for (int thread = 0; thread < threads; ++thread) running.emplace_back(write, thread);
            if (gates) {
                EXPECT_TRUE(Eventually([&] { return writing == threads; }));
                gates->Open(0);
            }
        }
        writers.Finish();
        for (int thread = 0; thread < threads; ++thread) {
            SCOPED_TRACE(testing::Message() << "thread " << thread);
            ExpectEveryWriteFound(writers[thread], std::span(outcomes).subspan(thread * kWrites, kWrites),
                                  [&](size_t write) { return contentsOf(thread, write); });
        }
    }
}

// A write that runs short while the queue is empty, because another thread's write holds the room for a copy that it
// has not yet handed to the queue, waits for that write to hand it over, and then for its copy to retire; markers that
// another queue makes and retires meanwhile do not wake it. The other write is held inside its allocation until the
// first is seen to wait; the clock, held, ends no slice of that wait.
TEST_F(ApiTest, AWriteWaitsForTheRoomThatAnotherWriteHoldsWhileItMakesItsCommand) {
    SKIP_IN_POLLING_MODE(
        "with the clock held, nothing wakes a wait there for the GPU's progress, which has no wake event");
    constexpr size_t kSize = 1 << 20;
    const Bytes first = CountingBytes(kSize);
    const Bytes second(kSize, 7);
    const Owned<cl_mem> taken = MakeBuffer(kSize);
    const Owned<cl_mem> waited = MakeBuffer(kSize);
    const Owned<cl_command_queue> marking = MakeQueue();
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
    ExpectMarkersWakeNoWaiter(marking, waiters, refusals);
    released = true;
    EXPECT_CL(taking.get());
    EXPECT_CL(waiting.get());
    sim::win32::HoldClock(false);
    EXPECT_GE(refusals, 1);
    EXPECT_EQ(ReadBuffer<uint8_t>(taken), first);
    EXPECT_EQ(ReadBuffer<uint8_t>(waited), second);
}

// Another enqueue holds the one allocation that the driver has left, for the copy of its write, and is held inside that
// allocation; then the allocation for the times of its event is refused, so that it gives the copy back and ends. A
// write that ran short for want of that copy tries again and succeeds, whether the other ended while the write waited
// for it, or between the refusal of the write's allocation and the end of the write's try. The other then finds no
// room for both its copy and its times, and fails. The clock, held, ends no slice of a wait.
TEST_F(ApiTest, AWriteFindsTheRoomThatAnotherEnqueueGivesBackWhenItFails) {
    constexpr size_t kSize = 1 << 20;
    const Bytes first = CountingBytes(kSize);
    const Bytes second(kSize, 7);
    const Owned<cl_command_queue> profiled = MakeQueue(CL_QUEUE_PROFILING_ENABLE);
    const Owned<cl_mem> given = MakeBuffer(kSize);
    const Owned<cl_mem> taken = MakeBuffer(kSize);
    const auto write = [&](cl_command_queue queue, cl_mem buffer, const Bytes& contents, cl_event* event) {
        return clEnqueueWriteBuffer(queue, buffer, CL_TRUE, 0, kSize, contents.data(), 0, nullptr, event);
    };
    // So that neither queue asks the driver for more than the command's own memory.
    ASSERT_CL(write(profiled, given, first, Owned<cl_event>().Out()));
    ASSERT_CL(write(queue, taken, first, nullptr));
    for (const bool whileWaiting : {true, false}) {
        SCOPED_TRACE(whileWaiting ? "ended while the write waited" : "ended before the write's try ended");
        ASSERT_CL(clFinish(profiled));
        ASSERT_CL(clFinish(queue));
        static thread_local bool isGiver = false;
        std::atomic<bool> holding = false, released = false;
        const int allowed = sim::driver::CountLive().allocations + 1;
        const int waiters = sim::win32::CountTimedWaiters();
        const auto waits = [&] { return sim::win32::CountTimedWaiters() > waiters; };
        bool refused = false;
        const OnCall<QUARN::D3DKMT_CREATEALLOCATION> watch(
            sim::driver::Call::CreateAllocation, [&](auto&, const sim::driver::Proceed& proceed) {
                if (sim::driver::CountLive().allocations >= allowed) {
                    if (!isGiver && !whileWaiting && !std::exchange(refused, true)) {
                        released = true;
                        // The other has given back its copy once it waits for this write's making.
                        EXPECT_TRUE(Eventually(waits));
                    }
                    return static_cast<QUARN::KmtStatus>(0xC0000017);
                }
                const QUARN::KmtStatus status = proceed();
                if (isGiver && !holding.exchange(true)) {
                    EXPECT_TRUE(Eventually([&] { return released.load(); }));
                }
                return status;
            });
        sim::win32::HoldClock(true);
        std::future<cl_int> giving = std::async(std::launch::async, [&] {
            isGiver = true;
            return write(profiled, given, second, Owned<cl_event>().Out());
        });
        EXPECT_TRUE(Eventually([&] { return holding.load(); }));
        std::future<cl_int> writing =
            std::async(std::launch::async, [&] { return write(queue, taken, second, nullptr); });
        if (whileWaiting) {
            EXPECT_TRUE(Eventually(
                [&] { return writing.wait_for(std::chrono::seconds(0)) == std::future_status::ready || waits(); }));
            released = true;
        }
        EXPECT_CL(writing.get());
        // In polling mode nothing but the end of a slice shows the other the GPU's progress on the write's copy.
        sim::win32::HoldClock(false);
        EXPECT_EQ(giving.get(), CL_OUT_OF_HOST_MEMORY);
        EXPECT_EQ(ReadBuffer<uint8_t>(taken), second);
        TakeNotifications();
    }
    EXPECT_EQ(ReadBuffer<uint8_t>(given), first);
}

// A write that runs short while kept pages that would give it room are on their way back to the system waits for them.
// Here the thread that gives back unused blocks has taken the block kept, and is held in VirtualFree until the write is
// seen to wait; the clock, held, ends no slice of that wait until the test lets it go on. A block that earlier tests
// left kept, and that the held clock kept from falling due, goes back with it and may be the one held.
//
// That thread sleeps for the time that it found left when it last looked at the clock. Where it looked before the
// clock was moved and began to sleep only after, its sleep counts from the moved clock: so the clock moves on, well
// beyond the time for which a block is kept, until a VirtualFree is held.
TEST_F(ApiTest, AWriteWaitsForKeptPagesOnTheirWayBack) {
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
    EXPECT_TRUE(Eventually([] {
        sim::win32::AdvanceClock(10'000);
        return sim::win32::CountHeldVirtualFrees() >= 1;
    }));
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
