// Events, wait lists, callbacks and profiling.

#include <atomic>
#include <future>

#include "support/events.h"

using namespace quarn_test;

namespace {

// What a wait returns when an event it names ended in a negative status. The event itself keeps
// the exact number: a command can have status -88 while waiting for it returns this code.
constexpr cl_int kWaitFailed = CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST;

class EventTest : public ApiTest {
protected:
    // Appended digits read back as one decimal number in the order in which the kernels ran. 12345
    // proves the order of five commands, and 24 proves that 2 and 4 ran in that order and that 1
    // and 3 did not run.
    DigitLog log{*this};
};

// Records the call of one event callback.
struct Callback {
    // The runtime gets the address of this object as user data, so the object must stay in place
    // until its callback has run.
    void Register(cl_event event, cl_int type) { Check(clSetEventCallback(event, type, Run, this)); }
    [[nodiscard]] bool Ran() const {
        // The callback arrives on another thread at a time of its own, so the counter is polled
        // instead of read once.
        return Eventually([&] { return calls > 0; });
    }

    // Stores what it saw in the plain fields first and raises the atomic counter last. A thread
    // that has seen the counter above zero may therefore read the other fields without a lock.
    static void CL_CALLBACK Run(cl_event event, cl_int status, void* data) {
        Callback& self = *static_cast<Callback*>(data);
        self.status = status;
        // Asks for no data, so the call can only tell whether the handle is still good. That
        // matters where the application released its last reference before the callback ran.
        self.handleWasValid = clGetEventInfo(event, CL_EVENT_CONTEXT, 0, nullptr, nullptr) == CL_SUCCESS;
        self.thread = std::this_thread::get_id();
        ++self.calls;
    }

    // Counts instead of flagging, so that a callback that runs twice is noticed.
    std::atomic<int> calls = 0;
    cl_int status = 0;
    bool handleWasValid = false;
    std::thread::id thread;
};

TEST_F(EventTest, AnEventNamesItsCommand) {
    const auto buffer = MakeBuffer(16);
    Owned<cl_event> marker, barrier, migration;
    ASSERT_CL(clEnqueueMarker(queue, marker.Out()));
    ASSERT_CL(clEnqueueBarrierWithWaitList(queue, 1, marker.List(), barrier.Out()));
    ASSERT_CL(clEnqueueMigrateMemObjects(queue, 1, buffer.List(), 0, 0, nullptr, migration.Out()));
    const auto launch = log.Append(queue, 1);
    const auto user = MakeUserEvent();
    // The launch is the last command of this queue, so waiting for it is enough to find the
    // marker, the barrier and the migration complete as well.
    ASSERT_CL(WaitFor(launch));

    const std::pair<cl_event, cl_command_type> cases[] = {{marker, CL_COMMAND_MARKER},
                                                          {barrier, CL_COMMAND_BARRIER},
                                                          {migration, CL_COMMAND_MIGRATE_MEM_OBJECTS},
                                                          {launch, CL_COMMAND_NDRANGE_KERNEL},
                                                          {user, CL_COMMAND_USER}};
    for (const auto& [event, type] : cases) {
        // A user event belongs to no queue, and it counts as submitted from its creation until its
        // status is set.
        const bool isUser = type == CL_COMMAND_USER;
        EXPECT_EQ(Info<cl_command_type>(clGetEventInfo, event, CL_EVENT_COMMAND_TYPE), type);
        EXPECT_EQ(Info<cl_command_queue>(clGetEventInfo, event, CL_EVENT_COMMAND_QUEUE),
                  isUser ? nullptr : queue.Get());
        EXPECT_EQ(Info<cl_context>(clGetEventInfo, event, CL_EVENT_CONTEXT), context.Get());
        // The marker reads 1 too, although the barrier named it in its wait list: the count covers
        // the test's own reference and nothing that the runtime still holds.
        EXPECT_EQ(Info<cl_uint>(clGetEventInfo, event, CL_EVENT_REFERENCE_COUNT), 1u);
        EXPECT_EQ(StatusOf(event), isUser ? CL_SUBMITTED : CL_COMPLETE);
    }
}

TEST_F(EventTest, BadArgumentsGetTheirCodes) {
    const Harness other;
    const auto foreign = other.MakeUserEvent();
    const auto user = MakeUserEvent();
    const auto marker = Marker(queue);
    const auto buffer = MakeBuffer(16);
    // The first entry of both lists is good, so a check that stops after one entry would miss the
    // bad one.
    const cl_event withNull[] = {marker, nullptr}, withForeign[] = {marker, foreign};

    EXPECT_EQ(clWaitForEvents(0, marker.List()), CL_INVALID_VALUE);
    EXPECT_EQ(clWaitForEvents(2, withNull), CL_INVALID_EVENT);
    EXPECT_EQ(clWaitForEvents(2, withForeign), CL_INVALID_CONTEXT);
    // The same bad list gives CL_INVALID_EVENT here and CL_INVALID_EVENT_WAIT_LIST from the marker
    // below. Each entry point has codes of its own, so a shared check of the list cannot return
    // one fixed code.
    EXPECT_EQ(clEnqueueWaitForEvents(queue, 2, withNull), CL_INVALID_EVENT);
    EXPECT_EQ(clEnqueueWaitForEvents(queue, 2, withForeign), CL_INVALID_CONTEXT);
    EXPECT_EQ(clEnqueueWaitForEvents(nullptr, 1, marker.List()), CL_INVALID_EVENT);
    EXPECT_EQ(clEnqueueMarkerWithWaitList(queue, 2, withNull, nullptr), CL_INVALID_EVENT_WAIT_LIST);
    // This older call has its event as its only result, so the pointer is required here, while the
    // form with a wait list accepts null.
    EXPECT_EQ(clEnqueueMarker(queue, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clEnqueueMigrateMemObjects(queue, 1, buffer.List(), 4, NO_EVENTS), CL_INVALID_VALUE);
    EXPECT_EQ(clEnqueueMigrateMemObjects(nullptr, 1, buffer.List(), 0, NO_EVENTS), CL_INVALID_CONTEXT);
    EXPECT_EQ(clSetEventCallback(marker, CL_COMPLETE, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clGetEventInfo(marker, CL_EVENT_CONTEXT + 1, 0, nullptr, nullptr), CL_INVALID_VALUE);
    if (!SupportsOpenCL20()) {
        // The user data is null and Run dereferences it, so this registration has to be refused
        // and never called.
        EXPECT_EQ(clSetEventCallback(marker, CL_QUEUED, Callback::Run, nullptr), CL_INVALID_VALUE);
    }

    EXPECT_EQ(clSetUserEventStatus(marker, CL_COMPLETE), CL_INVALID_EVENT);
    // A refused status must not use up the one setting that a user event allows: CL_COMPLETE still
    // succeeds next, and only the setting after that is an invalid operation.
    EXPECT_EQ(clSetUserEventStatus(user, CL_RUNNING), CL_INVALID_VALUE);
    EXPECT_CL(clSetUserEventStatus(user, CL_COMPLETE));
    EXPECT_EQ(clSetUserEventStatus(user, CL_COMPLETE), CL_INVALID_OPERATION);
}

// One chain runs through three queues: the gate frees 1 on the third, then 2 on the second, the
// marker and 3 on the first, 4 on the second and 5 on the third. Each hop uses another way to
// wait: a kernel's list, a marker, clEnqueueWaitForEvents and a barrier.
TEST_F(EventTest, WaitListsOrderCommandsAcrossQueues) {
    const auto second = MakeQueue(), third = MakeQueue();
    const auto gate = MakeUserEvent();
    const auto one = log.Append(third, 1, {gate});
    const auto two = log.Append(second, 2, {one});
    const auto marker = Marker(queue, {two});
    const auto three = log.Append(queue, 3);
    // Returns at once and yields no event. It holds back what is enqueued on the second queue
    // after it, here the 4.
    ASSERT_CL(clEnqueueWaitForEvents(second, 1, three.List()));
    const auto four = log.Append(second, 4);
    ASSERT_CL(clEnqueueBarrierWithWaitList(third, 1, four.List(), nullptr));
    const auto five = log.Append(third, 5);

    for (const cl_command_queue each : {queue.Get(), second.Get(), third.Get()}) ASSERT_CL(clFlush(each));
    // The flushes have been made, yet everything hangs on the unset gate, so nothing may have
    // moved past CL_QUEUED.
    for (const cl_event event : {one.Get(), marker.Get(), five.Get()}) EXPECT_EQ(StatusOf(event), CL_QUEUED);

    // From here on nobody flushes: the commands get to the GPU by themselves.
    ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    // Only the status is polled. A wait or a clFinish might submit the commands itself and so hide
    // that the runtime had failed to.
    ASSERT_TRUE(Eventually([&] { return StatusOf(five) == CL_COMPLETE; }));
    EXPECT_EQ(log.Read(), 12345u);
}

// A copy takes what another queue writes behind a user event, and nobody flushes that queue; with `ahead`, the write
// itself waits, through a marker ahead of it, for a write that a third queue, also unflushed, holds behind the event.
// Once the event is set, clFinish of the copy's queue and a wait for the copy hand all of that to the GPU themselves.
TEST_F(EventTest, WaitsSubmitTheUnflushedQueuesThatWhatTheyAwaitDependsOn) {
    enum class Wait { Finish, ForTheCopy };
    const HeldClock clock;
    for (const Wait wait : {Wait::Finish, Wait::ForTheCopy}) {
        for (const bool ahead : {false, true}) {
            SCOPED_TRACE(testing::Message() << "wait " << int(wait) << (ahead ? ", ahead" : ""));
            const auto gate = MakeUserEvent();
            const auto writer = MakeQueue(), further = MakeQueue();
            const cl_uint value = ahead ? 0x5eed : 0xfeed;
            // The second element belongs to the write that is made only with `ahead`, and the
            // first to the write that the copy reads, so the two can be checked apart.
            const auto source = MakeBuffer(std::vector<cl_uint>{0, 0});
            const auto target = MakeBuffer(std::vector<cl_uint>{0});
            Owned<cl_event> early, written, copied;
            if (ahead) {
                ASSERT_CL(clEnqueueWriteBuffer(further, source, CL_FALSE, sizeof(cl_uint), sizeof(value), &value, 1,
                                               gate.List(), early.Out()));
                ASSERT_CL(clEnqueueMarkerWithWaitList(writer, 1, early.List(), nullptr));
            }
            // With `ahead` this write names no event at all. It depends on the gate only through
            // the marker before it in its own queue, which a search of wait lists alone would not
            // find.
            ASSERT_CL(clEnqueueWriteBuffer(writer, source, CL_FALSE, 0, sizeof(value), &value, ahead ? 0 : 1,
                                           ahead ? nullptr : gate.List(), written.Out()));
            ASSERT_CL(clEnqueueCopyBuffer(queue, source, target, 0, 0, sizeof(value), 1, written.List(), copied.Out()));
            ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));

            cl_int code = CL_SUCCESS;
            EXPECT_TRUE(
                ReturnsWithClockSteps([&] { return wait == Wait::Finish ? clFinish(queue) : WaitFor(copied); }, code));
            EXPECT_CL(code);
            // Looked at before the flushes below, which could complete the write by themselves and
            // hide a wait that had not submitted it.
            EXPECT_EQ(StatusOf(written), CL_COMPLETE);
            // So that what a wait that gave up left behind completes too.
            ASSERT_CL(clFlush(writer));
            ASSERT_CL(clFlush(further));
            EXPECT_EQ(ReadBuffer<cl_uint>(target), std::vector<cl_uint>{value});
            if (ahead) {
                EXPECT_EQ(ReadBuffer<cl_uint>(source), (std::vector<cl_uint>{value, value}));
            }
        }
    }
}

// One user event fails before commands name it and one after, since the two reach a command by
// different ways: at its enqueue and while it is waiting. The second command names only the failed
// first command, not a user event, and still runs.
TEST_F(EventTest, AFailedUserEventFailsOnlyTheCommandsThatNameIt) {
    const auto failedEarly = MakeUserEvent(), failedLate = MakeUserEvent();
    ASSERT_CL(clSetUserEventStatus(failedEarly, -77));
    const auto one = log.Append(queue, 1, {failedLate});
    const auto two = log.Append(queue, 2, {one});
    const auto three = log.Append(queue, 3, {failedEarly});
    const auto marker = Marker(queue, {failedLate});
    ASSERT_CL(clSetUserEventStatus(failedLate, -88));
    // Enough to reach the threshold at which the queue submits by itself.
    for (int i = 0; i < 8; ++i) ASSERT_CL(clEnqueueBarrier(queue));
    const auto four = log.Append(queue, 4);

    // 2 and 4 ran, while 1 and 3 left no digit. The failures did not stop the queue or the
    // commands behind them.
    EXPECT_EQ(log.Read(), 24u);
    EXPECT_EQ(StatusOf(one), -88);
    EXPECT_EQ(StatusOf(three), -77);
    EXPECT_EQ(StatusOf(marker), -88);
    EXPECT_EQ(StatusOf(four), CL_COMPLETE);
    EXPECT_EQ(WaitFor(one), kWaitFailed);
}

TEST_F(EventTest, AWaitEndsWhenAnotherThreadSetsTheUserEvent) {
    for (const cl_int status : {CL_COMPLETE, -1}) {
        const auto gate = MakeUserEvent();
        const auto command = log.Append(queue, 1, {gate});
        // The user event and a command behind it are both awaited, each on its own thread. The
        // futures are declared after the events, and a future of std::async joins when destroyed,
        // so the handles outlast the waits.
        auto forGate = std::async(std::launch::async, WaitFor, gate.Get());
        auto forCommand = std::async(std::launch::async, WaitFor, command.Get());
        // Shows that the wait really blocks, so that the status set next is what ends it.
        EXPECT_EQ(forCommand.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);

        ASSERT_CL(clSetUserEventStatus(gate, status));
        EXPECT_EQ(forGate.get(), status == CL_COMPLETE ? CL_SUCCESS : kWaitFailed);
        EXPECT_EQ(forCommand.get(), status == CL_COMPLETE ? CL_SUCCESS : kWaitFailed);
    }
    // Only the round with CL_COMPLETE ran its kernel, so there is one digit and not two.
    EXPECT_EQ(log.Read(), 1u);
}

TEST_F(EventTest, ABlockingReadFailsWhicheverThreadFailsItsCommand) {
    const auto buffer = MakeBuffer(16);
    // Either the reading thread or the worker may notice the failed gate first, and timing decides
    // which. Repeating the round gives both a chance, and the result must be the same.
    for (int round = 0; round < 20; ++round) {
        const auto gate = MakeUserEvent();
        // From here on the worker looks after the queue too.
        Marker(queue, {gate});
        ASSERT_CL(clFlush(queue));
        cl_int value = 0;
        auto read = std::async(std::launch::async, [&] {
            return clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, sizeof(value), &value, 1, gate.List(), nullptr);
        });
        // Gives the other thread time to get into the blocking call, so the failure meets a read
        // that is already waiting.
        EXPECT_EQ(read.wait_for(std::chrono::milliseconds(5)), std::future_status::timeout);
        ASSERT_CL(clSetUserEventStatus(gate, -7));
        ASSERT_EQ(read.get(), kWaitFailed);
    }
}

TEST_F(EventTest, AnEventOutlivesItsQueue) {
    // The queue is a temporary and is released at the end of this statement, with the kernel
    // perhaps still unsubmitted. The next line does not wait, so that release has to have brought
    // the command to its end.
    const auto event = log.Append(MakeQueue(), 1);
    EXPECT_EQ(StatusOf(event), CL_COMPLETE);
    EXPECT_CL(WaitFor(event));
    EXPECT_CL(clEnqueueWaitForEvents(queue, 1, event.List()));
    log.Append(queue, 2);
    EXPECT_EQ(log.Read(), 12u);
}

TEST_F(EventTest, CallbacksRunOnceOnTheWorkerEvenAfterTheRelease) {
    Callback submitted, complete, alsoComplete, failed, late;
    const auto gate = MakeUserEvent(), doomed = MakeUserEvent();
    submitted.Register(gate, CL_SUBMITTED);
    failed.Register(doomed, CL_COMPLETE);
    {
        // The only handle to this command is dropped at the end of the block, before the command
        // can run. Both registrations must still be served, and with a valid handle.
        const auto command = log.Append(queue, 1, {gate});
        complete.Register(command, CL_COMPLETE);
        alsoComplete.Register(command, CL_COMPLETE);
    }
    ASSERT_CL(clFlush(queue));
    ASSERT_TRUE(submitted.Ran());
    // The gate's submitted callback has been delivered, so callbacks are being run, and these two
    // are held back only because their events have not ended.
    EXPECT_EQ(complete.calls + failed.calls, 0);

    ASSERT_CL(clSetUserEventStatus(doomed, -5));
    ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    // The gate is already complete, so this callback has no later change of status to wait for and
    // must be made due by the registration itself.
    late.Register(gate, CL_COMPLETE);
    const std::pair<Callback*, cl_int> cases[] = {{&complete, CL_COMPLETE},
                                                  {&alsoComplete, CL_COMPLETE},
                                                  {&failed, -5},
                                                  {&late, CL_COMPLETE},
                                                  {&submitted, CL_SUBMITTED}};
    for (const auto& [callback, status] : cases) {
        ASSERT_TRUE(callback->Ran());
        EXPECT_EQ(callback->calls, 1);
        EXPECT_EQ(callback->status, status);
        EXPECT_TRUE(callback->handleWasValid);
        EXPECT_NE(callback->thread, std::this_thread::get_id());
    }
}

TEST_F(EventTest, ACallbackMayEnqueueAndRegisterTheNextOne) {
    struct Chain {
        static void CL_CALLBACK Next(cl_event, cl_int, void* data) {
            Chain& chain = *static_cast<Chain*>(data);
            // The digit starts at 1, and each call enqueues one kernel and raises it. The call for
            // the fifth kernel finds 6 and ends the chain, so the log reads 12345.
            if (chain.digit == 6) return chain.done.set_value();
            // The event is a temporary that is released right after the registration. The digit is
            // raised before the registration is made, so the next call, perhaps on another thread,
            // sees the new value.
            EXPECT_CL(clSetEventCallback(chain.log.Append(chain.queue, chain.digit++), CL_COMPLETE, Next, data));
            EXPECT_CL(clFlush(chain.queue));
        }

        DigitLog& log;
        cl_command_queue queue;
        cl_uint digit = 1;
        std::promise<void> done;
    } chain{log, queue};

    // A new user event is already submitted, so this callback is due at once and starts the chain
    // on the runtime's thread.
    ASSERT_CL(clSetEventCallback(MakeUserEvent(), CL_SUBMITTED, Chain::Next, &chain));
    // The chain lives on this stack, so the test may not leave before the last link has run. A
    // callback run under a lock that an enqueue needs would hang here.
    chain.done.get_future().wait();
    EXPECT_EQ(log.Read(), 12345u);
}

TEST_F(EventTest, ProfilingTimesFollowOneAnother) {
    const auto profiled = MakeQueue(CL_QUEUE_PROFILING_ENABLE);
    const auto gate = MakeUserEvent();
    const auto source = MakeBuffer(2000), destination = MakeBuffer(2000);
    Owned<cl_event> events[3];
    events[0] = log.Append(profiled, 1, {gate});
    ASSERT_CL(clEnqueueCopyBuffer(profiled, source, destination, 0, 3, 1000, 0, nullptr, events[1].Out()));
    events[2] = Marker(profiled);

    // Returns the code instead of the time, for the queries that are expected to be refused.
    const auto query = [](cl_event event, cl_profiling_info param) {
        cl_ulong time = 0;
        return clGetEventProfilingInfo(event, param, sizeof(time), &time, nullptr);
    };
    // Even the time of enqueueing, which is past, is withheld until the command has completed.
    EXPECT_EQ(query(events[0], CL_PROFILING_COMMAND_QUEUED), CL_PROFILING_INFO_NOT_AVAILABLE);
    ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    ASSERT_CL(clFinish(profiled));

    for (const cl_event event : events) {
        const auto time = [&](cl_profiling_info param) {
            return Info<cl_ulong>(clGetEventProfilingInfo, event, param);
        };
        EXPECT_GT(time(CL_PROFILING_COMMAND_QUEUED), 0u);
        EXPECT_LE(time(CL_PROFILING_COMMAND_QUEUED), time(CL_PROFILING_COMMAND_SUBMIT));
        EXPECT_LE(time(CL_PROFILING_COMMAND_SUBMIT), time(CL_PROFILING_COMMAND_START));
        EXPECT_LE(time(CL_PROFILING_COMMAND_START), time(CL_PROFILING_COMMAND_END));
        // A tick that the GPU never wrote would read as a wrapped clock, more than an hour later.
        EXPECT_LT(time(CL_PROFILING_COMMAND_END) - time(CL_PROFILING_COMMAND_QUEUED), 1'000'000'000'000u);
        if (SupportsOpenCL20()) {
            EXPECT_EQ(time(CL_PROFILING_COMMAND_COMPLETE), time(CL_PROFILING_COMMAND_END));
        } else {
            EXPECT_EQ(query(event, CL_PROFILING_COMMAND_COMPLETE), CL_INVALID_VALUE);
        }
    }

    const auto plain = Marker(queue);
    ASSERT_CL(WaitFor(plain));
    // This marker is complete, but its queue was made without profiling. The user event after it
    // has no queue to have been profiled on.
    EXPECT_EQ(query(plain, CL_PROFILING_COMMAND_END), CL_PROFILING_INFO_NOT_AVAILABLE);
    EXPECT_EQ(query(gate, CL_PROFILING_COMMAND_END), CL_PROFILING_INFO_NOT_AVAILABLE);
    EXPECT_EQ(query(events[0], 0x407F), CL_INVALID_VALUE);
}

}  // namespace
