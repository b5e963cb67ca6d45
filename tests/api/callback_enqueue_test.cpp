// Callbacks that retiring runs, the memory objects' destructor callbacks and those of SVM frees, and what they do to
// the queue that runs them: enqueue, wait, release. However many commands have finished, the callbacks do not nest.

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "sim/driver/control.h"
#include "sim/win32/control.h"
#include "support/events.h"
#include "support/gates.h"

using namespace quarn_test;

namespace {

// A queue holds only so many commands that wait: the Kov7.5 248 kernels, the ring of polling mode 255 commands. An SVM
// free needs no room in a queue of normal mode, so that more of them wait than may be in flight at once.
constexpr int kFewCommands = 240;
constexpr int kMostCommands = 300;
constexpr size_t kSmallStack = 64 * 1024;

// Runs `work` on a thread of its own with a stack of kSmallStack bytes, and waits for it.
void RunOnSmallStack(const std::function<void()>& work) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, kSmallStack), 0);
    pthread_t thread;
    const auto run = [](void* work) -> void* {
        (*static_cast<const std::function<void()>*>(work))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)), 0);
    pthread_attr_destroy(&attributes);
    pthread_join(thread, nullptr);
}

// What a callback does after it has written its command's value, through the queue that retired the command.
enum class Then { Nothing, Finish, WaitForTheWrite, BlockingWrite, BlockingRead, ReleaseQueue };
constexpr Then kBlockingCalls[] = {Then::Finish, Then::WaitForTheWrite, Then::BlockingWrite, Then::BlockingRead,
                                   Then::ReleaseQueue};

thread_local int t_depth = 0;

struct Tally;

struct Slot {
    Tally* tally;
    int index;
};

// Each callback writes the word of its command into `results` through `queue`, and reads it back when it is to.
struct Tally {
    cl_context context;
    cl_command_queue queue;
    cl_mem results;
    bool blocks = false;
    std::array<cl_uint, kMostCommands> values{};
    std::array<Slot, kMostCommands> slots{};
    std::array<std::atomic<int>, kMostCommands> fired{};
    std::atomic<int> deepest = 0;

    void OnRetired(int index) {
        const int depth = ++t_depth;
        for (int seen = deepest; seen < depth && !deepest.compare_exchange_weak(seen, depth);) {
        }
        EXPECT_EQ(++fired[index], 1) << index;
        Run(index, blocks ? kBlockingCalls[index % std::size(kBlockingCalls)] : Then::Nothing);
        --t_depth;
    }

    void Run(int index, Then then) {
        const size_t offset = index * sizeof(cl_uint);
        const bool blockingWrite = then == Then::BlockingWrite;
        Owned<cl_event> written;
        EXPECT_CL(clEnqueueWriteBuffer(queue, results, blockingWrite, offset, sizeof(cl_uint), &values[index], 0,
                                       nullptr, then == Then::WaitForTheWrite ? written.Out() : nullptr));
        cl_uint readBack = 0;
        switch (then) {
        case Then::Finish: EXPECT_CL(clFinish(queue)); break;
        case Then::WaitForTheWrite: EXPECT_CL(WaitFor(written)); break;
        case Then::BlockingRead:
            EXPECT_CL(clEnqueueReadBuffer(queue, results, CL_TRUE, offset, sizeof(cl_uint), &readBack, NO_EVENTS));
            EXPECT_EQ(readBack, values[index]);
            break;
        case Then::ReleaseQueue: EXPECT_CL(clReleaseCommandQueue(queue)); break;
        default: break;
        }
    }

    bool AllFiredOnce(int count) const {
        return std::all_of(fired.begin(), fired.begin() + count, [](auto& n) { return n == 1; });
    }
    std::vector<cl_uint> Values(int count) const { return {values.begin(), values.begin() + count}; }
};

void CL_CALLBACK OnDestroyed(cl_mem, void* data) {
    const Slot& slot = *static_cast<Slot*>(data);
    slot.tally->OnRetired(slot.index);
}

void CL_CALLBACK OnFreed(cl_command_queue, cl_uint count, void* pointers[], void* data) {
    const Slot& slot = *static_cast<Slot*>(data);
    for (cl_uint i = 0; i < count; ++i) clSVMFree(slot.tally->context, pointers[i]);
    slot.tally->OnRetired(slot.index);
}

// A callback that writes its word and then does `then`, but only once the test has seen it come and lets it go on.
struct HeldCallback {
    Tally* tally;
    Then then;
    std::atomic<bool> entered = false;
    std::atomic<bool> mayGoOn = false;
    std::atomic<bool> returned = false;
};

void CL_CALLBACK OnDestroyedHeld(cl_mem, void* data) {
    HeldCallback& held = *static_cast<HeldCallback*>(data);
    held.entered = true;
    EXPECT_TRUE(Eventually([&] { return held.mayGoOn.load(); }));
    held.tally->Run(0, held.then);
    held.returned = true;
}

// Written by the GPU behind a backlog, into memory that the test reads without retiring anything.
struct alignas(4096) Sentinels {
    std::array<cl_uint, 2> words{};

    bool HavePassed(size_t count) const {
        return std::all_of(words.begin(), words.begin() + count,
                           [](const cl_uint& word) { return std::atomic_ref(word).load() == kPassed; });
    }
    static constexpr cl_uint kPassed = 7;
};

class CallbackEnqueue : public ApiTest {
protected:
    enum class Backlog { Fills, SvmFrees };
    enum class Retirer { ABlockingWriteOnASmallStack, TheWorker };

    static int CountOf(Backlog backlog) {
        return backlog == Backlog::Fills || IsPollingMode() ? kFewCommands : kMostCommands;
    }

    // `on` takes the commands, each with a callback that comes when it retires, and the sentinel's fill behind them.
    // All wait for the gate.
    void Hold(Backlog backlog, cl_command_queue on, Tally& tally, size_t sentinel) {
        for (int i = 0; i < CountOf(backlog); ++i) {
            tally.slots[i] = {&tally, i};
            tally.values[i] = 1000 + i;
            if (tally.blocks && kBlockingCalls[i % std::size(kBlockingCalls)] == Then::ReleaseQueue) {
                Check(clRetainCommandQueue(tally.queue));
            }
            if (backlog == Backlog::Fills) {
                const auto buffer = MakeBuffer(64);
                Check(clSetMemObjectDestructorCallback(buffer, OnDestroyed, &tally.slots[i]));
                Check(clEnqueueFillBuffer(on, buffer, "fill", 4, 0, 64, 1, m_gate.List(), nullptr));
            } else {
                void* pointer = clSVMAlloc(context, CL_MEM_READ_WRITE, 64, 0);
                Check(clEnqueueSVMFree(on, 1, &pointer, OnFreed, &tally.slots[i], 1, m_gate.List(), nullptr));
            }
        }
        const size_t offset = sentinel * sizeof(cl_uint);
        Check(clEnqueueFillBuffer(on, m_sentinelBuffer, &Sentinels::kPassed, sizeof(cl_uint), offset, sizeof(cl_uint),
                                  1, m_gate.List(), nullptr));
    }

    // The last enqueue.
    void WriteOnASmallStack(const Tally& tally, int count) {
        RunOnSmallStack([&] {
            EXPECT_CL(clEnqueueWriteBuffer(queue, tally.results, CL_TRUE, count * sizeof(cl_uint), sizeof(kLast),
                                           &kLast, NO_EVENTS));
        });
    }

    // Once the gate is open, either the context's worker alone or the last enqueue, made on a small stack, finds the
    // commands finished.
    void Run(Backlog backlog, Retirer retirer, bool blocks) {
        m_gate = MakeUserEvent();
        m_sentinels = {};
        const int count = CountOf(backlog);
        const auto results = MakeBuffer((count + 1) * sizeof(cl_uint));
        Tally tally{.context = context, .queue = queue, .results = results, .blocks = blocks};
        Hold(backlog, queue, tally, 0);

        if (retirer == Retirer::TheWorker) {
            std::atomic<bool> markerDone = false;
            const auto done = [](cl_event, cl_int, void* flag)
                                  CL_CALLBACK { static_cast<std::atomic<bool>*>(flag)->store(true); };
            ASSERT_CL(clSetEventCallback(Marker(queue), CL_COMPLETE, done, &markerDone));
            // The worker takes over what waits for the gate.
            ASSERT_CL(clFlush(queue));
            ASSERT_CL(clSetUserEventStatus(m_gate, CL_COMPLETE));
            ASSERT_TRUE(Eventually([&] { return markerDone && tally.AllFiredOnce(count); }));
        } else {
            ASSERT_CL(clSetUserEventStatus(m_gate, CL_COMPLETE));
            ASSERT_CL(clFlush(queue));
            ASSERT_TRUE(Eventually([&] { return m_sentinels.HavePassed(1); }));
        }
        WriteOnASmallStack(tally, count);
        ASSERT_CL(clFinish(queue));

        EXPECT_TRUE(tally.AllFiredOnce(count));
        EXPECT_LE(tally.deepest, 2);
        std::vector<cl_uint> expected = tally.Values(count);
        expected.push_back(kLast);
        EXPECT_EQ(ReadBuffer<cl_uint>(results), expected);
    }

    // The worker retires a fill whose buffer's destructor callback, held, then writes behind a marker for the gate and
    // does `held.then`. Returns once the callback is seen waiting, or in polling mode, where the GPU itself waits for
    // the gate and a wait spins where nothing shows it, once the callback goes on. With `through`, the marker waits for
    // the gate through a marker of that queue, flushed, which only the worker would submit once the gate opens.
    void HoldTheWorkerBehindTheGate(HeldCallback& held, cl_command_queue through = nullptr) {
        m_gate = MakeUserEvent();
        Owned<cl_event> awaited;
        if (through) {
            Check(clEnqueueMarkerWithWaitList(through, 1, m_gate.List(), awaited.Out()));
            Check(clFlush(through));
        }
        // The fill waits for this, so that it retires only once the test makes no more calls that the callback, with
        // the locks of the retirement, would hold up; and on no other thread than the worker.
        const auto start = MakeUserEvent();
        Owned<cl_event> filled;
        {
            const auto buffer = MakeBuffer(64);
            Check(clSetMemObjectDestructorCallback(buffer, OnDestroyedHeld, &held));
            Check(clEnqueueFillBuffer(queue, buffer, "fill", 4, 0, 64, 1, start.List(), filled.Out()));
        }
        Check(clEnqueueMarkerWithWaitList(queue, 1, through ? awaited.List() : m_gate.List(), nullptr));
        // A callback of the fill's event has the worker retire the fill.
        const auto nothing = [](cl_event, cl_int, void*) CL_CALLBACK {};
        Check(clSetEventCallback(filled, CL_COMPLETE, nothing, nullptr));
        Check(clFlush(queue));
        Check(clSetUserEventStatus(start, CL_COMPLETE));
        ASSERT_TRUE(Eventually([&] { return held.entered.load(); }));
        const int waiters = sim::win32::CountTimedWaiters();
        held.mayGoOn = true;
        if (!IsPollingMode()) {
            ASSERT_TRUE(Eventually([&] { return sim::win32::CountTimedWaiters() > waiters; }));
        }
    }

    // Whether clFinish(queue) returns within the generous limit. Past it the clock moves beyond the runtime's time
    // limit, so that a clFinish that waits for what only it could hand the GPU, or for a retirement that cannot go on,
    // gives up.
    bool FinishesInTime(cl_int& code) {
        std::atomic<bool> finished = false;
        return ReturnsInTime(
            [&] {
                const cl_int finishCode = clFinish(queue);
                finished = true;
                return finishCode;
            },
            [&] {
                if (!finished) sim::win32::AdvanceClock(601'000);
            },
            code);
    }

    // Opens the gate, then moves the held clock until `done`. False when that takes longer than the generous limit:
    // then the clock is moved past the runtime's time limit, so that whatever still waits gives up and the test ends.
    template <typename Condition>
    bool OpenTheGateUntil(Condition&& done) {
        Check(clSetUserEventStatus(m_gate, CL_COMPLETE));
        if (EventuallyWithClockSteps(done)) return true;
        sim::win32::AdvanceClock(601'000);
        EXPECT_TRUE(Eventually(done));
        return false;
    }

    static constexpr cl_uint kLast = 1;
    Owned<cl_event> m_gate;
    Sentinels m_sentinels;
    const Owned<cl_mem> m_sentinelBuffer = MakeBuffer(sizeof(m_sentinels), CL_MEM_USE_HOST_PTR, &m_sentinels);
};

// Whether a callback only writes its value through the queue that retires its command or then also waits for that
// queue, reads back or releases it, the callbacks do not nest, and a wait waits only for what the GPU does, never for
// the retirement that is running it.
TEST_F(CallbackEnqueue, CallbacksThatEnqueueAndWaitDoNotNestWhateverTheBacklog) {
    for (const bool blocks : {false, true}) {
        for (const Backlog backlog : {Backlog::Fills, Backlog::SvmFrees}) {
            if (backlog == Backlog::SvmFrees && !SupportsSvm()) continue;
            for (const Retirer retirer : {Retirer::ABlockingWriteOnASmallStack, Retirer::TheWorker}) {
                SCOPED_TRACE(testing::Message()
                             << "blocks " << blocks << ", backlog " << int(backlog) << ", retirer " << int(retirer));
                Run(backlog, retirer, blocks);
            }
        }
    }
}

// The callbacks that clFinish's own retirement runs enqueue after it has handed the GPU all that it had. It must not
// then wait for commands that nobody but itself can hand over.
TEST_F(CallbackEnqueue, FinishReturnsWhileTheCallbacksOfItsRetirementEnqueue) {
    m_gate = MakeUserEvent();
    const auto results = MakeBuffer(kFewCommands * sizeof(cl_uint));
    Tally tally{.context = context, .queue = queue, .results = results};
    Hold(Backlog::Fills, queue, tally, 0);
    ASSERT_CL(clSetUserEventStatus(m_gate, CL_COMPLETE));

    cl_int code = CL_SUCCESS;
    EXPECT_TRUE(FinishesInTime(code));
    ASSERT_CL(code);
    EXPECT_TRUE(tally.AllFiredOnce(kFewCommands));
    EXPECT_EQ(ReadBuffer<cl_uint>(results), tally.Values(kFewCommands));
}

// An enqueue to the other queue retires that one's finished commands, and their callbacks enqueue back to the first:
// each queue adds a level, however many commands either has.
TEST_F(CallbackEnqueue, CallbacksThatEnqueueToEachOthersQueueNestOncePerQueue) {
    m_gate = MakeUserEvent();
    const auto other = MakeQueue();
    const auto results = MakeBuffer((kFewCommands + 1) * sizeof(cl_uint));
    const auto otherResults = MakeBuffer(kFewCommands * sizeof(cl_uint));
    Tally toOther{.context = context, .queue = other, .results = otherResults};
    Tally toThis{.context = context, .queue = queue, .results = results};
    Hold(Backlog::Fills, queue, toOther, 0);
    Hold(Backlog::Fills, other, toThis, 1);
    ASSERT_CL(clSetUserEventStatus(m_gate, CL_COMPLETE));
    ASSERT_CL(clFlush(queue));
    ASSERT_CL(clFlush(other));
    ASSERT_TRUE(Eventually([&] { return m_sentinels.HavePassed(2); }));

    WriteOnASmallStack(toThis, kFewCommands);
    ASSERT_CL(clFinish(queue));
    ASSERT_CL(clFinish(other));
    ASSERT_CL(clFinish(queue));

    EXPECT_TRUE(toOther.AllFiredOnce(kFewCommands));
    EXPECT_TRUE(toThis.AllFiredOnce(kFewCommands));
    EXPECT_LE(std::max(toOther.deepest.load(), toThis.deepest.load()), 2);
    std::vector<cl_uint> expected = toThis.Values(kFewCommands);
    expected.push_back(kLast);
    EXPECT_EQ(ReadBuffer<cl_uint>(results), expected);
    EXPECT_EQ(ReadBuffer<cl_uint>(otherResults), toOther.Values(kFewCommands));
}

// The application's only reference to a queue goes in one of the callbacks that the queue's own retirement runs. The
// queue stays until that retirement has released the commands after it too and run their callbacks.
struct ReleasingCallbacks {
    static constexpr int kCount = 8;
    struct Slot {
        ReleasingCallbacks* owner;
        int index;
    };

    cl_command_queue queue;
    int releaseIn;
    std::array<Slot, kCount> slots{};
    std::array<std::atomic<int>, kCount> fired{};
    std::atomic<cl_int> released = CL_INVALID_VALUE;

    bool AllFiredOnce() const {
        return std::all_of(fired.begin(), fired.end(), [](auto& n) { return n == 1; });
    }
};

void CL_CALLBACK ReleaseInItsTurn(cl_mem, void* data) {
    const ReleasingCallbacks::Slot& slot = *static_cast<ReleasingCallbacks::Slot*>(data);
    ReleasingCallbacks& callbacks = *slot.owner;
    EXPECT_EQ(++callbacks.fired[slot.index], 1) << slot.index;
    if (slot.index == callbacks.releaseIn) callbacks.released = clReleaseCommandQueue(callbacks.queue);
}

// What a queue leaves in the driver: its kernel-mode context, or in polling mode its work queue.
std::pair<int, int> CountDriverQueues() {
    const sim::driver::LiveCounts live = sim::driver::CountLive();
    return {live.contexts, live.workQueues};
}

enum class RetiredBy { Finish, ABlockingWrite, WaitForEvents, TheWorker, AFlushThatFailsThem };

TEST_F(CallbackEnqueue, TheLastReleaseInACallbackOfItsQueuesRetirementLetsTheRestRetire) {
    for (const int releaseIn : {0, ReleasingCallbacks::kCount / 2, ReleasingCallbacks::kCount - 1}) {
        for (const RetiredBy retirer : {RetiredBy::Finish, RetiredBy::ABlockingWrite, RetiredBy::WaitForEvents,
                                        RetiredBy::TheWorker, RetiredBy::AFlushThatFailsThem}) {
            const bool fails = retirer == RetiredBy::AFlushThatFailsThem;
            // There the GPU passes over the commands that fail, and a flush retires nothing.
            if (fails && IsPollingMode()) continue;
            SCOPED_TRACE(testing::Message() << "release in " << releaseIn << ", retirer " << int(retirer));
            const auto results = MakeBuffer(std::vector<cl_uint>{0});
            const std::pair<int, int> before = CountDriverQueues();
            m_gate = MakeUserEvent();
            m_sentinels = {};
            ReleasingCallbacks callbacks{.queue = MakeQueue().Detach(), .releaseIn = releaseIn};
            for (int i = 0; i < ReleasingCallbacks::kCount; ++i) {
                callbacks.slots[i] = {&callbacks, i};
                const auto buffer = MakeBuffer(64);
                ASSERT_CL(clSetMemObjectDestructorCallback(buffer, ReleaseInItsTurn, &callbacks.slots[i]));
                ASSERT_CL(clEnqueueFillBuffer(callbacks.queue, buffer, "fill", 4, 0, 64, 1, m_gate.List(), nullptr));
            }
            ASSERT_CL(clEnqueueFillBuffer(callbacks.queue, m_sentinelBuffer, &Sentinels::kPassed, sizeof(cl_uint), 0,
                                          sizeof(cl_uint), NO_EVENTS));
            const Owned<cl_event> marker = Marker(callbacks.queue);
            if (retirer == RetiredBy::TheWorker) {
                const auto nothing = [](cl_event, cl_int, void*) CL_CALLBACK {};
                ASSERT_CL(clSetEventCallback(marker, CL_COMPLETE, nothing, nullptr));
            }
            ASSERT_CL(clSetUserEventStatus(m_gate, fails ? CL_INVALID_VALUE : CL_COMPLETE));
            EXPECT_CL(clFlush(callbacks.queue));
            ASSERT_TRUE(Eventually([&] { return m_sentinels.HavePassed(1); }));

            const cl_uint value = 1;
            switch (retirer) {
            case RetiredBy::Finish: EXPECT_CL(clFinish(callbacks.queue)); break;
            case RetiredBy::ABlockingWrite:
                // The release came before the write had made its command.
                EXPECT_EQ(clEnqueueWriteBuffer(callbacks.queue, results, CL_TRUE, 0, sizeof(value), &value, NO_EVENTS),
                          CL_INVALID_COMMAND_QUEUE);
                break;
            case RetiredBy::WaitForEvents: EXPECT_CL(WaitFor(marker)); break;
            default: break;
            }
            // The release may be the queue's last use, and then the queue goes inside it.
            EXPECT_TRUE(Eventually([&] {
                return callbacks.AllFiredOnce() && callbacks.released != CL_INVALID_VALUE &&
                       CountDriverQueues() == before;
            }));
            EXPECT_TRUE(callbacks.AllFiredOnce());
            EXPECT_EQ(callbacks.released, CL_SUCCESS);
            EXPECT_EQ(ReadBuffer<cl_uint>(results), std::vector<cl_uint>{0});
        }
    }
}

// A callback of one queue's retirement that enqueues to another, where a command with a callback of its own has
// finished, and then waits for that queue or releases it. That retires the other queue's command, whose callback runs
// after the first has returned, not inside it, and before the call that ran the first returns.
enum class OnTheOther { BlockingWrite, WaitForTheWrite, Finish, Release };

struct Visit {
    cl_command_queue other;
    cl_mem results;
    OnTheOther then;
    std::atomic<int> otherFired = 0;
    std::atomic<int> fired = 0;
    int otherFiredOnReturn = -1;
    cl_uint value = 5;
};

void CL_CALLBACK CountFired(cl_mem, void* count) { ++*static_cast<std::atomic<int>*>(count); }

void CL_CALLBACK VisitTheOther(cl_mem, void* data) {
    Visit& visit = *static_cast<Visit*>(data);
    ++visit.fired;
    Owned<cl_event> written;
    EXPECT_CL(clEnqueueWriteBuffer(visit.other, visit.results, visit.then == OnTheOther::BlockingWrite, 0,
                                   sizeof(visit.value), &visit.value, 0, nullptr,
                                   visit.then == OnTheOther::WaitForTheWrite ? written.Out() : nullptr));
    switch (visit.then) {
    case OnTheOther::WaitForTheWrite: EXPECT_CL(WaitFor(written)); break;
    case OnTheOther::Finish: EXPECT_CL(clFinish(visit.other)); break;
    case OnTheOther::Release: EXPECT_CL(clReleaseCommandQueue(visit.other)); break;
    default: break;
    }
    visit.otherFiredOnReturn = visit.otherFired;
}

TEST_F(CallbackEnqueue, ACallbackThatGoesToAnotherQueueRetiresWhatHasFinishedThere) {
    const auto results = MakeBuffer(sizeof(cl_uint));
    for (const OnTheOther then :
         {OnTheOther::BlockingWrite, OnTheOther::WaitForTheWrite, OnTheOther::Finish, OnTheOther::Release}) {
        SCOPED_TRACE(testing::Message() << "then " << int(then));
        m_gate = MakeUserEvent();
        Visit visit{.other = MakeQueue().Detach(), .results = results, .then = then};
        Sentinels otherDone;
        {
            // It shows that it has finished, and nothing has gone to its queue since that would have retired it.
            const auto buffer = MakeBuffer(sizeof(otherDone), CL_MEM_USE_HOST_PTR, &otherDone);
            ASSERT_CL(clSetMemObjectDestructorCallback(buffer, CountFired, &visit.otherFired));
            ASSERT_CL(clEnqueueFillBuffer(visit.other, buffer, &Sentinels::kPassed, sizeof(cl_uint), 0, sizeof(cl_uint),
                                          NO_EVENTS));
        }
        ASSERT_CL(clFlush(visit.other));
        ASSERT_TRUE(Eventually([&] { return otherDone.HavePassed(1); }));
        {
            const auto buffer = MakeBuffer(64);
            ASSERT_CL(clSetMemObjectDestructorCallback(buffer, VisitTheOther, &visit));
            ASSERT_CL(clEnqueueFillBuffer(queue, buffer, "fill", 4, 0, 64, 1, m_gate.List(), nullptr));
        }
        ASSERT_CL(clSetUserEventStatus(m_gate, CL_COMPLETE));

        cl_int code = CL_SUCCESS;
        EXPECT_TRUE(FinishesInTime(code));
        EXPECT_CL(code);
        EXPECT_EQ(visit.fired, 1);
        EXPECT_EQ(visit.otherFiredOnReturn, 0) << "nested";
        EXPECT_EQ(visit.otherFired, 1);
        if (then != OnTheOther::Release) {
            EXPECT_CL(clReleaseCommandQueue(visit.other));
        }
        EXPECT_EQ(visit.otherFired, 1);
    }
}

// A callback that the worker's retirement runs writes to its queue behind a marker for the gate, and waits for its
// write in each of the ways a callback may. The worker, which would submit the write once the gate opens, is the thread
// that waits, so the wait has to submit it itself. The clock is held: only the test's small steps end a slice of the
// wait, and they come nowhere near a time limit.
// So also when the marker waits for the gate through another queue, whose submission is the worker's too.
TEST_F(CallbackEnqueue, ACallbackOfTheWorkerThatWaitsForItsQueueReturnsOnceTheGateOpens) {
    const HeldClock clock;
    const Owned<cl_command_queue> other = MakeQueue();
    for (const cl_command_queue through : {cl_command_queue{}, other.Get()}) {
        for (const Then then : {Then::WaitForTheWrite, Then::Finish, Then::BlockingWrite, Then::BlockingRead}) {
            SCOPED_TRACE(testing::Message() << "then " << int(then) << (through ? ", through another queue" : ""));
            const auto results = MakeBuffer(sizeof(cl_uint));
            Tally tally{.context = context, .queue = queue, .results = results};
            tally.values[0] = 1000 + static_cast<cl_uint>(then);
            HeldCallback held{.tally = &tally, .then = then};
            ASSERT_NO_FATAL_FAILURE(HoldTheWorkerBehindTheGate(held, through));

            EXPECT_TRUE(OpenTheGateUntil([&] { return held.returned.load(); }));
            ASSERT_CL(clFinish(queue));
            EXPECT_EQ(ReadBuffer<cl_uint>(results), tally.Values(1));
        }
    }
}

// While such a callback waits, it holds the queue's locks. Eight threads that share the queue meanwhile enqueue fills
// whose destructor callbacks make every kind of blocking call on it, and finish it: every call returns once the gate
// opens.
TEST_F(CallbackEnqueue, ThreadsThatShareTheQueueOfAWaitingCallbackGoOnOnceTheGateOpens) {
    constexpr int kThreads = 8;
    constexpr int kFillsEach = 5;
    constexpr int kFills = kThreads * kFillsEach;
    const HeldClock clock;
    const auto first = MakeBuffer(sizeof(cl_uint));
    Tally firstTally{.context = context, .queue = queue, .results = first};
    firstTally.values[0] = 1;
    HeldCallback held{.tally = &firstTally, .then = Then::WaitForTheWrite};
    ASSERT_NO_FATAL_FAILURE(HoldTheWorkerBehindTheGate(held));

    const auto results = MakeBuffer(kFills * sizeof(cl_uint));
    Tally tally{.context = context, .queue = queue, .results = results, .blocks = true};
    for (int i = 0; i < kFills; ++i) {
        tally.slots[i] = {&tally, i};
        tally.values[i] = 1000 + i;
        if (kBlockingCalls[i % std::size(kBlockingCalls)] == Then::ReleaseQueue) Check(clRetainCommandQueue(queue));
    }
    std::atomic<int> started = 0, returned = 0;
    std::vector<std::future<void>> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.push_back(std::async(std::launch::async, [&, thread] {
            ++started;
            for (int i = thread * kFillsEach; i < (thread + 1) * kFillsEach; ++i) {
                const auto buffer = MakeBuffer(64);
                EXPECT_CL(clSetMemObjectDestructorCallback(buffer, OnDestroyed, &tally.slots[i]));
                EXPECT_CL(clEnqueueFillBuffer(queue, buffer, "fill", 4, 0, 64, NO_EVENTS));
            }
            EXPECT_CL(clFinish(queue));
            ++returned;
        }));
    }
    ASSERT_TRUE(Eventually([&] { return started == kThreads; }));

    EXPECT_TRUE(OpenTheGateUntil([&] { return held.returned && returned == kThreads; }));
    for (auto& thread : threads) thread.get();
    ASSERT_CL(clFinish(queue));
    EXPECT_TRUE(tally.AllFiredOnce(kFills));
    EXPECT_EQ(ReadBuffer<cl_uint>(first), firstTally.Values(1));
    EXPECT_EQ(ReadBuffer<cl_uint>(results), tally.Values(kFills));
}

}  // namespace

// A queue's only reference goes in the destructor callback of its first command's buffer, and that command retires
// inside the enqueue of a blocking call which waits for room in the queue: the call's command may come after the
// release. Whatever the call reports has to be true: success once its command has run, CL_INVALID_COMMAND_QUEUE only
// when nothing was done.
enum class Blocking { Read, Write, WriteBehindAnotherEvent };

// Keeps the context's worker in an event callback for the life of the object, so that it retires nothing.
class HeldWorker {
public:
    explicit HeldWorker(const Harness& harness) : m_event(harness.MakeUserEvent()) {
        const auto hold = [](cl_event, cl_int, void* data) CL_CALLBACK {
            HeldWorker& worker = *static_cast<HeldWorker*>(data);
            worker.m_entered = true;
            while (!worker.m_mayGoOn) std::this_thread::sleep_for(std::chrono::microseconds(200));
            worker.m_left = true;
        };
        Check(clSetEventCallback(m_event, CL_COMPLETE, hold, this));
        Check(clSetUserEventStatus(m_event, CL_COMPLETE));
        EXPECT_TRUE(Eventually([&] { return m_entered.load(); }));
    }
    ~HeldWorker() {
        m_mayGoOn = true;
        EXPECT_TRUE(!m_entered || Eventually([&] { return m_left.load(); }));
    }

private:
    const Owned<cl_event> m_event;
    std::atomic<bool> m_entered = false;
    std::atomic<bool> m_mayGoOn = false;
    std::atomic<bool> m_left = false;
};

class ReleaseInsideABlockingCall : public CallbackEnqueue {
protected:
    static constexpr size_t kSize = 64;

    // A transfer of `kSize` bytes between `buffer` and `host`, the same for the commands that fill the room and the
    // blocking call that waits for it.
    static cl_int Transfer(Blocking kind, cl_command_queue on, cl_mem buffer, bool blocking, void* host,
                           const std::vector<cl_event>& waitList = {}) {
        const cl_event* list = waitList.empty() ? nullptr : waitList.data();
        return kind == Blocking::Read
                   ? clEnqueueReadBuffer(on, buffer, blocking, 0, kSize, host, waitList.size(), list, nullptr)
                   : clEnqueueWriteBuffer(on, buffer, blocking, 0, kSize, host, waitList.size(), list, nullptr);
    }

    // A first command that waits for `gate`, then as many transfers behind it as the new queue has room for. Returns
    // their count. With `probing` the next transfer finds no room, and fails as the clock passes the time limit.
    int FillTheRoom(Blocking kind, cl_command_queue on, cl_event gate, cl_mem first, cl_mem buffer, void* host,
                    std::optional<int> count) {
        Check(clEnqueueFillBuffer(on, first, "fill", 4, 0, kSize, 1, &gate, nullptr));
        std::atomic<bool> probing = !count;
        std::jthread ticker([&] {
            while (probing) {
                sim::win32::AdvanceClock(601'000);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        int filled = 0;
        for (; count ? filled < *count : true; ++filled) {
            const cl_int code = Transfer(kind, on, buffer, false, host, {gate});
            if (code == CL_SUCCESS) continue;
            EXPECT_TRUE(probing.load());
            EXPECT_EQ(code, CL_OUT_OF_HOST_MEMORY);
            break;
        }
        probing = false;
        return filled;
    }

    // How many transfers of that kind a new queue takes behind its first command while that waits.
    int RoomFor(Blocking kind, cl_mem buffer, void* host) {
        const auto probe = MakeQueue();
        const auto gate = MakeUserEvent();
        const int room = FillTheRoom(kind, probe, gate, MakeBuffer(kSize), buffer, host, std::nullopt);
        Check(clSetUserEventStatus(gate, CL_COMPLETE));
        Check(clFinish(probe));
        return room;
    }
};

TEST_F(ReleaseInsideABlockingCall, ReportsTheOutcomeOfWhatItDid) {
    // There the GPU takes the commands as they come and the ring's room varies, so that no setting makes the call's
    // command the first that finds none.
    SKIP_IN_POLLING_MODE("the room of the ring varies");
    const HeldClock clock;
    for (const Blocking kind : {Blocking::Read, Blocking::Write, Blocking::WriteBehindAnotherEvent}) {
        SCOPED_TRACE(testing::Message() << "kind " << int(kind));
        std::vector<cl_uint> initial(kSize / sizeof(cl_uint)), wanted(initial.size()), host(initial.size());
        for (size_t i = 0; i < initial.size(); ++i) {
            initial[i] = 0x100 + i;
            wanted[i] = 0x200 + i;
        }
        const auto buffer = MakeBuffer(initial);
        std::vector<cl_uint> scratch = kind == Blocking::Read ? std::vector<cl_uint>(initial.size()) : initial;
        const int room = RoomFor(kind, buffer, scratch.data());
        ASSERT_GT(room, 0);

        QueueReleaseInACallback release{.queue = MakeQueue().Detach()};
        cl_int code = CL_SUCCESS;
        {
            const HeldWorker worker(*this);
            const auto gate = MakeUserEvent(), another = MakeUserEvent();
            {
                const auto first = MakeBuffer(kSize);
                ASSERT_CL(clSetMemObjectDestructorCallback(first, QueueReleaseInACallback::Release, &release));
                ASSERT_EQ(FillTheRoom(kind, release.queue, gate, first, buffer, scratch.data(), room), room);
            }
            if (kind != Blocking::Read) host = wanted;
            std::vector<cl_event> waitList;
            if (kind == Blocking::WriteBehindAnotherEvent) waitList.push_back(another);
            std::atomic<bool> returned = false;
            auto call = std::async(std::launch::async, [&] {
                const cl_int callCode = Transfer(kind, release.queue, buffer, true, host.data(), waitList);
                returned = true;
                return callCode;
            });
            // In normal mode nothing submits the gate's commands but the call's own wait for room.
            ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
            // A blocking write returns once it has copied its data, also while its command waits for `another`.
            EXPECT_TRUE(EventuallyWithClockSteps([&] { return returned.load(); }));
            if (!returned) sim::win32::AdvanceClock(601'000);
            code = call.get();
            ASSERT_CL(clSetUserEventStatus(another, CL_COMPLETE));
        }
        EXPECT_CL(code);
        EXPECT_EQ(release.released, CL_SUCCESS);
        if (kind == Blocking::Read) {
            EXPECT_EQ(host, initial);
        } else {
            // A blocking write returns once its data has been copied; the worker sees the queue's commands through.
            EXPECT_TRUE(EventuallyWithClockSteps([&] { return ReadBuffer<cl_uint>(buffer) == wanted; }));
        }
    }
}
