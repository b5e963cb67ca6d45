// When the kernel-mode-driver queue submits, and what it does when the driver or the GPU lets it down.

#include <algorithm>
#include <future>

#include "builtins/embedded_programs.h"
#include "shared/source/platform.h"
#include "sim/driver/control.h"
#include "sim/win32/control.h"
#include "support/events.h"
#include "support/scratch_directory.h"
#include "support/start_up.h"

using namespace quarn_test;
using QUARN::COCLDebugSettings;
using sim::driver::Call;

namespace {

// Drives command queues against a simulated driver, GPU and clock, and checks when commands reach
// the driver and how a failure comes back to the caller. Settings and adapter are chosen before
// the Rig or Harness is built on them. Many tests append digits to the log, so the number read
// back tells which commands ran and in what order. Trouble comes from a driver call told to fail,
// from a stalled or hung GPU, or from a clock moved past ten minutes. A test that stalls the GPU
// or gates a command later lets it go, so that the queues can drain.
constexpr const char* kHungText = "Hardware running slow or hung.";

// The log is built from the finished Harness base, so it can use the context and queue from the
// start.
struct Rig : Harness {
    uint64_t Renders() const { return sim::driver::CountCalls(Call::Render); }
    // Matches a whole notification, not a part of one.
    bool WasNotifiedOf(const char* text) { return std::ranges::count(TakeNotifications(), text) != 0; }

    DigitLog log{*this};
};

// Runs a call that is going to wait for a GPU that does nothing, while the minutes pass.
template <typename Wait>
cl_int AfterTenMinutes(Wait&& wait) {
    // The call needs its own thread, because this one has to move the clock while the call blocks.
    auto result = std::async(std::launch::async, wait);
    // Time that passes before the call has begun to wait might not count against its limit, so the
    // clock stands still until some thread is in a timed wait.
    EXPECT_TRUE(Eventually([] { return sim::win32::CountTimedWaiters() > 0; }));
    sim::win32::AdvanceClock(500'000);
    // After 500 seconds the call must still be waiting; the next 101 make 601, just past the limit
    // of 600. The 20 milliseconds are real time, in which a call that gives up too early would
    // show itself.
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    sim::win32::AdvanceClock(101'000);
    return result.get();
}

// Gives each queue a state-save and a debug surface, and each batch the system routine.
void UseQueueSurfaces() {
    // Call this before building the Harness, as both users do.
    UseAdapter({.name = "kov8", .features = {QUARN::SkuFeature::MidThreadPreemption}});
    UseSettings([](COCLDebugSettings& settings) { settings.KernelDebugMode = 1; });
    // Kernel debugging takes its copy kernels from here.
    const auto copyKernels = QUARN::embedded::kCopyKov8;
    const auto* bytes = reinterpret_cast<const unsigned char*>(copyKernels.data());
    QUARN::PlatformInstance.Overrides().copyKernels.assign(bytes, bytes + copyKernels.size());
}

TEST(Submission, TheEighthCommandSubmitsAllInOneBatch) {
    Rig rig;
    std::vector<Owned<cl_event>> events;
    // Seven commands stay one short of the default threshold of eight, so the driver has seen
    // nothing yet.
    for (int i = 0; i < 7; ++i) events.push_back(rig.log.Append(rig.queue, 1));
    EXPECT_EQ(rig.Renders(), 0u);
    EXPECT_EQ(StatusOf(events[0]), CL_QUEUED);

    // With the GPU stalled, the eighth command can be seen as running; otherwise it might be
    // complete before its status is read.
    sim::driver::StallGpu();
    events.push_back(rig.log.Append(rig.queue, 2));
    EXPECT_EQ(rig.Renders(), 1u);
    EXPECT_EQ(StatusOf(events[7]), CL_RUNNING);
    sim::driver::ResumeGpu();
    // Seven ones and then the two: the batch kept the order of the enqueues.
    EXPECT_EQ(rig.log.Read(), 11111112u);
}

struct SettingCase {
    const char* name;
    void (*change)(COCLDebugSettings&);
    // Counted straight after the ninth enqueue, before anything waits for the queue and so sends
    // out the rest.
    uint64_t rendersOfNineCommands;
};

class SubmissionSettings : public testing::TestWithParam<SettingCase> {};

TEST_P(SubmissionSettings, DecideWhenCommandsGoOut) {
    UseSettings(GetParam().change);
    Rig rig;
    Owned<cl_event> last;
    for (cl_uint digit = 1; digit <= 9; ++digit) last = rig.log.Append(rig.queue, digit);
    EXPECT_EQ(rig.Renders(), GetParam().rendersOfNineCommands);

    std::promise<void> called;
    // Registered before the read, so that the callback is also tried with commands that have not
    // been submitted yet.
    ASSERT_CL(clSetEventCallback(
        last, CL_COMPLETE,
        [](cl_event, cl_int, void* done) CL_CALLBACK { static_cast<std::promise<void>*>(done)->set_value(); },
        &called));
    EXPECT_EQ(rig.log.Read(), 123456789u);
    // The callback writes to a promise on this stack, so the test must not return before it has
    // run.
    called.get_future().wait();
}

// A threshold of 2 sends out four pairs and leaves the ninth command waiting. The default of 8
// sends one batch and again leaves one, as NoWakeEvent shows. The two settings with 9 submit at
// each enqueue, and Standalone holds all nine back until the read.
INSTANTIATE_TEST_SUITE_P(
    , SubmissionSettings,
    testing::Values(SettingCase{"Threshold", [](COCLDebugSettings& s) { s.SubmitThreshold = 2; }, 4},
                    SettingCase{"FlushEveryEnqueue", [](COCLDebugSettings& s) { s.FlushEveryEnqueue = 1; }, 9},
                    SettingCase{"Coherent", [](COCLDebugSettings& s) { s.ForceHostCoherentPath = 1; }, 9},
                    SettingCase{"Standalone", [](COCLDebugSettings& s) { s.StandaloneBatchMode = 1; }, 0},
                    SettingCase{"NoWakeEvent", [](COCLDebugSettings& s) { s.EventDrivenCompletion = 0; }, 1}),
    [](const auto& info) { return info.param.name; });

TEST(Submission, KernelsRunWithTheQueuesOwnSurfaces) {
    UseQueueSurfaces();
    Rig rig;
    rig.log.Append(rig.queue, 7);
    EXPECT_EQ(rig.log.Read(), 7u);
}

TEST(Submission, AnUnalignedOffsetGetsAWalkerForHeadMiddleAndTail) {
    Rig rig;
    const auto kernel = rig.BuildKernel("kernel void k(global int* out) { out[get_global_id(0)] = 1; }", "k");
    // The first global id runs from 3 to 102, so the last int written ends at byte 412, well
    // inside the buffer.
    const auto out = rig.MakeBuffer(1024);
    SetArgs(kernel, out);
    sim::driver::RecordBatches();
    rig.Launch(kernel, {{100, 300}, {}, {3, 2}});
    // One launch of 100 by 300 items from offset 3, 2 has to put this command into its first batch
    // three times. The at(0) throws if no batch was recorded.
    EXPECT_EQ(std::ranges::count(sim::driver::TakeBatches().at(0).commands, 0x7105000Du), 3);
}

TEST(Submission, WithNullHardwareCommandsCompleteWithoutRunning) {
    UseSettings([](COCLDebugSettings& settings) { settings.NullHardware = 1; });
    Rig rig;
    // Profiling times can be asked only of events from a queue made with this flag.
    const auto profiled = rig.MakeQueue(CL_QUEUE_PROFILING_ENABLE);
    const auto event = rig.log.Append(profiled, 1);
    ASSERT_CL(WaitFor(event));
    // No GPU ran the command, so no time lies between its submission and its end.
    EXPECT_EQ(Info<cl_ulong>(clGetEventProfilingInfo, event, CL_PROFILING_COMMAND_END),
              Info<cl_ulong>(clGetEventProfilingInfo, event, CL_PROFILING_COMMAND_SUBMIT));
}

TEST(Submission, ACommandThatCanNeverFitIsRefusedAtOnce) {
    UseSettings([](COCLDebugSettings& settings) {
        settings.EnableTouchCapture = 1;
        settings.QueueHeapSize = 1024;
    });
    // Declared before the rig, so it is destroyed after it.
    const ScratchDirectory forTheCapture;
    Rig rig;
    // The gate keeps a marker waiting in the queue. An enqueue that waited for room here would
    // never return, since the gate opens only after it.
    const auto gate = rig.MakeUserEvent();
    Marker(rig.queue, {gate});
    EXPECT_EQ(EnqueueKernel(rig.queue, rig.BuildKernel("kernel void k() {}", "k"), {{256}, {256}}),
              CL_OUT_OF_HOST_MEMORY);
    // Lets the marker finish, so that the queue can go.
    ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
}

TEST(Submission, ARefusedBatchFailsExactlyItsCommands) {
    Rig rig;
    const auto gate = rig.MakeUserEvent();
    sim::driver::StallGpu();
    const auto running = rig.log.Append(rig.queue, 1);
    // Puts the first command in a batch of its own, which the later failure must not touch.
    ASSERT_CL(clFlush(rig.queue));

    const auto refused = rig.log.Append(rig.queue, 2);
    const auto alsoRefused = Marker(rig.queue);
    // Its wait list keeps this command out of the batch that is about to be refused.
    const auto stillPending = rig.log.Append(rig.queue, 3, {gate});
    // The count starts at one, so this fails the very next Render.
    sim::driver::FailCall(Call::Render, 1);
    EXPECT_EQ(clFlush(rig.queue), CL_OUT_OF_RESOURCES);
    EXPECT_EQ(StatusOf(running), CL_RUNNING);
    EXPECT_EQ(StatusOf(refused), -1);
    EXPECT_EQ(StatusOf(alsoRefused), -1);
    EXPECT_EQ(StatusOf(stillPending), CL_QUEUED);

    sim::driver::ResumeGpu();
    ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    // Commands 1 and 3 ran; the refused 2 left no digit.
    EXPECT_EQ(rig.log.Read(), 13u);
    EXPECT_EQ(StatusOf(running), CL_COMPLETE);
}

// Returns once the context's worker has gone over its lists at least once after the call began. Each round flushes the
// listed queues before it runs the callbacks that are due, and a callback added during one round waits for the next.
void LetTheWorkerGoRound(const Harness& harness) {
    // The first callback may run in a round that had passed the queues before this call began. The
    // second is added only after the first has run, so its round starts later and goes over the
    // queues before reaching it.
    for (int round = 0; round < 2; ++round) {
        const auto done = harness.MakeUserEvent();
        ASSERT_CL(clSetUserEventStatus(done, CL_COMPLETE));
        std::promise<void> called;
        ASSERT_CL(clSetEventCallback(
            done, CL_COMPLETE,
            [](cl_event, cl_int, void* promise) CL_CALLBACK { static_cast<std::promise<void>*>(promise)->set_value(); },
            &called));
        called.get_future().wait();
    }
}

TEST(Submission, AFailedFlushLeavesTheWaitingCommandsToTheNextOne) {
    Rig rig;
    const auto gate = rig.MakeUserEvent();
    const auto refused = rig.log.Append(rig.queue, 1);
    const auto waiting = rig.log.Append(rig.queue, 2, {gate});
    sim::driver::FailCall(Call::Render, 1);
    EXPECT_EQ(clFlush(rig.queue), CL_OUT_OF_RESOURCES);
    // From here only a submission is missing, so a worker that still listed the queue would send
    // the command out.
    ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    LetTheWorkerGoRound(rig);
    EXPECT_EQ(StatusOf(waiting), CL_QUEUED) << "the worker took up a queue whose flush failed";

    ASSERT_CL(clFlush(rig.queue));
    ASSERT_CL(WaitFor(waiting));
    EXPECT_EQ(StatusOf(refused), -1);
    EXPECT_EQ(rig.log.Read(), 2u);
}

TEST(Submission, ARefusedCoherentCommandLeavesTheQueue) {
    UseSettings([](COCLDebugSettings& settings) { settings.ForceHostCoherentPath = 1; });
    Rig rig;
    sim::driver::FailCall(Call::Render, 1);
    // On this path the enqueue itself submits, so the driver's refusal is its return code rather
    // than that of a later flush.
    EXPECT_EQ(rig.log.TryAppend(rig.queue, 1), CL_OUT_OF_RESOURCES);
    rig.log.Append(rig.queue, 2);
    EXPECT_EQ(rig.log.Read(), 2u);
}

TEST(Submission, ACommandThatTheStreamRefusesDoesNotStrandThoseBefore) {
    Rig rig;
    const auto profiled = rig.MakeQueue(CL_QUEUE_PROFILING_ENABLE);
    // This command hands out no event, so the single failing clock read falls on the second
    // command and not on this one.
    ASSERT_CL(rig.log.TryAppend(profiled, 1));
    const auto refused = rig.log.Append(profiled, 2);
    // The stream reads the clock for a profiled command.
    sim::driver::FailCall(Call::Escape, 1);
    EXPECT_EQ(clFlush(profiled), CL_OUT_OF_RESOURCES);
    // The refused command is already off the queue, so the finish has only the first to wait for
    // and succeeds.
    ASSERT_CL(clFinish(profiled));
    EXPECT_EQ(StatusOf(refused), -1);
    EXPECT_EQ(rig.log.Read(), 1u);
}

// A release flushes first, and a failed flush keeps the reference. Each failure takes its command off the queue, so
// the queue can still go, with its kernel-mode context.
TEST(Submission, EachRefusedCommandFailsOneCallAndTheQueueCanStillBeReleased) {
    Rig rig;
    const auto before = sim::driver::CountLive();
    cl_int code = CL_SUCCESS;
    // A plain handle, because the test makes the releases itself and the first of them fails.
    const cl_command_queue profiled = clCreateCommandQueue(rig.context, rig.device, CL_QUEUE_PROFILING_ENABLE, &code);
    ASSERT_CL(code);
    const auto first = rig.log.Append(profiled, 1), second = rig.log.Append(profiled, 2);
    // The stream reads the clock for each profiled command that it takes.
    const auto refuseTheNextSubmission = [] { sim::driver::FailCall(Call::Escape, 1); };

    refuseTheNextSubmission();
    EXPECT_EQ(clFinish(profiled), CL_OUT_OF_RESOURCES);
    EXPECT_EQ(StatusOf(first), -1);
    // The submission stopped at the first refusal, so the second command was not tried and stays
    // for the next call.
    EXPECT_EQ(StatusOf(second), CL_QUEUED);

    refuseTheNextSubmission();
    EXPECT_EQ(clReleaseCommandQueue(profiled), CL_OUT_OF_RESOURCES);
    EXPECT_EQ(StatusOf(second), -1);
    EXPECT_EQ(Info<cl_uint>(clGetCommandQueueInfo, profiled, CL_QUEUE_REFERENCE_COUNT), 1u);

    // Armed although nothing is left to submit: the failure must still be unused after the
    // release.
    refuseTheNextSubmission();
    ASSERT_CL(clReleaseCommandQueue(profiled));
    // Passing zero disarms the failure, and true means that it had not been used.
    EXPECT_TRUE(sim::driver::FailCall(Call::Escape, 0)) << "the last release submitted something";
    EXPECT_EQ(sim::driver::CountLive().contexts, before.contexts);
    EXPECT_EQ(rig.log.Read(), 0u);
}

TEST(Submission, AnImmediateCommandFailsWithItsWaitList) {
    UseSettings([](COCLDebugSettings& settings) { settings.ForceHostCoherentPath = 1; });
    Rig rig;
    const auto gate = rig.MakeUserEvent(), failed = rig.MakeUserEvent();
    // A negative status ends a user event in error, and commands that wait for it fail.
    ASSERT_CL(clSetUserEventStatus(failed, -9));
    const auto before = Marker(rig.queue, {gate});
    const auto immediate = rig.log.Append(rig.queue, 1, {failed});
    ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));

    EXPECT_EQ(clFinish(rig.queue), CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST);
    EXPECT_EQ(StatusOf(immediate), -1);
    // A finish that returned an error does not vouch for the marker, so its status is polled.
    EXPECT_TRUE(Eventually([&] { return StatusOf(before) == CL_COMPLETE; }));
    EXPECT_EQ(rig.log.Read(), 0u);
}

TEST(Submission, EveryWaitForAStuckGpuEndsAfterTenMinutes) {
    Rig rig;
    const auto other = rig.MakeQueue();
    sim::driver::StallGpu();
    const auto stuck = rig.log.Append(rig.queue, 1);

    EXPECT_EQ(AfterTenMinutes([&] { return clFinish(rig.queue); }), CL_OUT_OF_RESOURCES);
    EXPECT_TRUE(rig.WasNotifiedOf(kHungText));
    EXPECT_EQ(AfterTenMinutes([&] { return WaitFor(stuck); }), CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST);
    // The command was submitted long ago and only the wait fails, so the reference is given up,
    // unlike after a failed flush.
    EXPECT_EQ(AfterTenMinutes([&] { return clReleaseCommandQueue(rig.queue); }), CL_OUT_OF_RESOURCES);
    EXPECT_EQ(Info<cl_uint>(clGetCommandQueueInfo, rig.queue, CL_QUEUE_REFERENCE_COUNT), 0u);

    // The dependence carries the stall over to a queue that has nothing stuck of its own.
    const auto dependent = rig.log.Append(other, 2, {stuck});
    EXPECT_EQ(AfterTenMinutes([&] { return clFinish(other); }), CL_OUT_OF_RESOURCES);

    sim::driver::ResumeGpu();
    ASSERT_CL(clFinish(other));
    EXPECT_EQ(rig.log.Read(), 12u);
}

TEST(Submission, AHungGpuHoldsUpOnlyThoseWhoWaitForIt) {
    Rig rig;
    const auto hung = rig.MakeQueue(), dependent = rig.MakeQueue();
    const auto gate = rig.MakeUserEvent();
    sim::driver::HangGpu();
    const auto lost = Marker(hung);
    ASSERT_CL(clFlush(hung));
    // The gate keeps this marker back until the hung queue's batch is with the GPU.
    Marker(dependent, {gate, lost});
    ASSERT_CL(clFlush(dependent));
    ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    // The GPU passes over the lost command before it resumes, so resuming does not complete it.
    sim::driver::WaitForGpuIdle();
    sim::driver::ResumeGpu();

    // Now the worker and this thread both want to submit the dependent queue.
    auto finish = std::async(std::launch::async, clFinish, dependent.Get());
    ASSERT_TRUE(Eventually([] { return sim::win32::CountTimedWaiters() == 2; }));
    std::atomic<bool> called = false;
    ASSERT_CL(clSetEventCallback(
        rig.log.Append(rig.queue, 1), CL_COMPLETE,
        [](cl_event, cl_int, void* flag) CL_CALLBACK { *static_cast<std::atomic<bool>*>(flag) = true; }, &called));
    // A third queue with no tie to the lost command still runs, and its callback arrives, while
    // both waiters are blocked.
    EXPECT_EQ(rig.log.Read(), 1u);
    EXPECT_TRUE(Eventually([&] { return called.load(); }));

    sim::win32::AdvanceClock(601'000);
    EXPECT_EQ(finish.get(), CL_OUT_OF_RESOURCES);
    EXPECT_TRUE(rig.WasNotifiedOf(kHungText));
    EXPECT_EQ(StatusOf(lost), CL_RUNNING);

    // Only a later stamp gets the queue past its lost command.
    ASSERT_CL(clEnqueueBarrier(hung));
    EXPECT_CL(clFinish(hung));
    EXPECT_CL(clFinish(dependent));
}

TEST(Submission, TheTenMinutesCountFromTheLastProgress) {
    Rig rig;
    const auto firstGate = rig.MakeUserEvent(), secondGate = rig.MakeUserEvent();
    const auto first = Marker(rig.queue, {firstGate}), second = Marker(rig.queue, {secondGate});
    auto finish = std::async(std::launch::async, clFinish, rig.queue.Get());
    auto wait = std::async(std::launch::async, WaitFor, second.Get());
    const auto stillWaitAfter = [&](uint32_t milliseconds) {
        // Two of the three are the calls started above. All must be waiting before the clock
        // moves, or the step might not count for one of them.
        EXPECT_TRUE(Eventually([] { return sim::win32::CountTimedWaiters() == 3; }));
        sim::win32::AdvanceClock(milliseconds);
        EXPECT_EQ(finish.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    };

    stillWaitAfter(400'000);
    ASSERT_CL(clSetUserEventStatus(firstGate, CL_COMPLETE));
    ASSERT_CL(WaitFor(first));
    // Moves no time; it makes sure that everyone is waiting again after the progress, before the
    // next long step.
    stillWaitAfter(0);
    // Now 800 seconds have passed since the start but only 400 since the first marker completed,
    // so nobody may give up.
    stillWaitAfter(400'000);
    ASSERT_CL(clSetUserEventStatus(secondGate, CL_COMPLETE));
    EXPECT_CL(finish.get());
    EXPECT_CL(wait.get());
}

TEST(Submission, BackPressureFromAStuckGpuEndsAfterTenMinutes) {
    Rig rig;
    sim::driver::StallGpu();
    // Appends zeros, which leave the log's value at zero however many fit, so the 5 appended later
    // reads as plain 5.
    const auto fillUp = [&] {
        cl_int code = CL_SUCCESS;
        while (code == CL_SUCCESS) code = rig.log.TryAppend(rig.queue, 0);
        return code;
    };
    EXPECT_EQ(AfterTenMinutes(fillUp), CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(AfterTenMinutes([&] { return clFinish(rig.queue); }), CL_OUT_OF_RESOURCES);
    EXPECT_TRUE(rig.WasNotifiedOf(kHungText));

    sim::driver::ResumeGpu();
    rig.log.Append(rig.queue, 5);
    EXPECT_EQ(rig.log.Read(), 5u);
}

TEST(Submission, FailedCreationsAndEnqueuesLeaveNothingBehind) {
    UseQueueSurfaces();
    // Brings the platform up first, so that what it holds for itself is part of the count before.
    Platform();
    const auto before = sim::driver::CountLive();
    {
        Harness harness;
        // Fails the first driver call of a creation, then the second, and so on. The loop ends
        // when a creation finishes without reaching the failing call, so it adapts to however many
        // calls there are.
        for (unsigned call = 1;; ++call) {
            sim::driver::FailCall(Call::Any, call);
            cl_int code = CL_SUCCESS;
            const Owned<cl_command_queue> queue(clCreateCommandQueue(harness.context, harness.device, 0, &code));
            if (sim::driver::FailCall(Call::Any, 0)) break;
            // A creation may survive a failed call, so the rule is only that a null queue and one
            // of these codes come together.
            EXPECT_EQ(queue.Get() == nullptr, code == CL_OUT_OF_RESOURCES || code == CL_OUT_OF_HOST_MEMORY);
        }

        const auto printer = harness.BuildKernel(R"(kernel void k(local int* p) { printf("%d", *p); })", "k");
        // A megabyte of local memory is more than the launch can have, so it is refused after the
        // kernel and its arguments were accepted.
        SetArgs(printer, LocalMemory{1 << 20});
        cl_event event = nullptr;
        EXPECT_EQ(EnqueueKernel(harness.queue, printer, {{1}}, {}, &event), CL_OUT_OF_RESOURCES);
    }
    // The pools go with the context, so this also shows that its count came out even.
    EXPECT_EQ(sim::driver::CountLive(), before);
}

}  // namespace
