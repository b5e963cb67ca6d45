// What the platform does at unload with all that the application has left behind.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <semaphore>
#include <thread>
#include <vector>

#include "command/host_queue.h"
#include "shared/source/application_calls.h"
#include "shared/source/platform.h"
#include "sim/driver/control.h"
#include "sim/win32/control.h"
#include "support/events.h"
#include "support/scratch_directory.h"
#include "support/sharing.h"
#include "support/start_up.h"

namespace quarn_test {
namespace {

using QUARN::PlatformInstance;
using sim::driver::CountLive;

// A context that nobody releases.
cl_context AbandonedContext() {
    return clCreateContextFromType(nullptr, CL_DEVICE_TYPE_GPU, nullptr, nullptr, nullptr);
}

class UnloadInMode : public testing::TestWithParam<uint32_t> {};

TEST_P(UnloadInMode, FreesOnceAnEventWithTwoPendingCallbacks) {
    UseSettings([](auto& settings) { settings.EnablePollingMode = GetParam(); });
    Device();
    const sim::driver::LiveCounts before = CountLive();
    const cl_context context = AbandonedContext();
    const auto neverDue = [](cl_event, cl_int, void*) { FAIL(); };
    {
        const Owned event(clCreateUserEvent(context, nullptr));
        ASSERT_CL(clSetEventCallback(event, CL_COMPLETE, neverDue, nullptr));
        ASSERT_CL(clSetEventCallback(event, CL_COMPLETE, neverDue, nullptr));
    }

    PlatformInstance.Shutdown();
    EXPECT_EQ(CountLive(), before);
    EXPECT_EQ(sim::win32::CountLive().threads, 0);
    EXPECT_EQ(clRetainContext(context), CL_INVALID_CONTEXT);
}

INSTANTIATE_TEST_SUITE_P(Polling, UnloadInMode, testing::Values(0u, 1u));

TEST(Unload, DisposesOfAQueueWhoseCommandsStillWait) {
    const cl_device_id device = Device();
    const sim::driver::LiveCounts before = CountLive();
    const cl_context context = AbandonedContext();
    const cl_command_queue queue = clCreateCommandQueue(context, device, 0, nullptr);
    {
        const Owned gate(clCreateUserEvent(context, nullptr));
        const Owned buffer(clCreateBuffer(context, 0, 4096, nullptr, nullptr));
        const Owned marker = Marker(queue, {gate});
        ASSERT_CL(clSetEventCallback(
            marker, CL_COMPLETE, [](cl_event, cl_int, void*) { FAIL(); }, nullptr));
        ASSERT_CL(clEnqueueFillBuffer(queue, buffer, "x", 1, 0, 4096, NO_EVENTS));
        ASSERT_CL(clFlush(queue));
    }

    PlatformInstance.Shutdown();
    EXPECT_EQ(CountLive(), before);
}

// A queue that unload disposes of with its commands still waiting leaves the list of the queues that the wait for room
// walks, which outlives the contexts.
TEST(Unload, LeavesNoQueueForTheWaitForRoomToWalk) {
    const cl_device_id device = Device();
    const cl_context context = AbandonedContext();
    const cl_command_queue queue = clCreateCommandQueue(context, device, 0, nullptr);
    {
        const Owned gate(clCreateUserEvent(context, nullptr));
        const Owned marker = Marker(queue, {gate});
        ASSERT_CL(clFlush(queue));
    }
    EXPECT_EQ(QUARN::COCLHostCommandQueue::TakeUsesOfBusyQueues().size(), 1u);

    PlatformInstance.Shutdown();
    EXPECT_TRUE(QUARN::COCLHostCommandQueue::TakeUsesOfBusyQueues().empty());
}

// Pages kept for the next copy, and those of a copy that never ran, which come back only as its queue goes, once
// unload has stopped keeping pages. The thread that gives back unused pages is held in its wait, as if it had not yet
// run since unload woke it: nothing is kept for it, unload does not wait for it, and it holds the library until it
// has left the library's code.
TEST(Unload, KeepsNoPagesAndLeavesNoThreadToGiveThemBack) {
    constexpr size_t kSize = 4 << 20;
    const auto libraryReferences = [] { return sim::win32::CountLibraryReferences(&PlatformInstance); };
    // So that the kept block never falls due.
    sim::win32::HoldClock(true);
    const cl_device_id device = Device();
    const cl_context context = AbandonedContext();
    const cl_command_queue queue = clCreateCommandQueue(context, device, 0, nullptr);
    const std::vector<uint8_t> data(2 * kSize, 1);
    const int ranges = sim::win32::CountLive().virtualRanges;
    {
        const Owned buffer(clCreateBuffer(context, 0, data.size(), nullptr, nullptr));
        ASSERT_CL(clEnqueueWriteBuffer(queue, buffer, CL_TRUE, 0, kSize, data.data(), NO_EVENTS));
        ASSERT_CL(clFinish(queue));
        // The giver, the runtime's only thread so far, asleep until the kept block falls due.
        ASSERT_EQ(sim::win32::CountLive().threads, 1);
        ASSERT_TRUE(Eventually([] { return sim::win32::CountTimedWaiters() == 1; }));
        EXPECT_EQ(libraryReferences(), 1);
        sim::win32::HoldTimedWaiters(true);
        // Too large for the kept block.
        const Owned gate(clCreateUserEvent(context, nullptr));
        ASSERT_CL(clEnqueueWriteBuffer(queue, buffer, CL_TRUE, 0, data.size(), data.data(), 1, gate.List(), nullptr));
        ASSERT_EQ(sim::win32::CountLive().virtualRanges, ranges + 2);
    }

    std::future<void> unload = std::async(std::launch::async, [] { PlatformInstance.Shutdown(); });
    const bool returned = unload.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Moving the clock past its limit ends a wait for the giver that should not have begun.
    if (!returned) sim::win32::AdvanceClock(1000);
    unload.get();
    EXPECT_TRUE(returned) << "unload waited for the giver";
    EXPECT_EQ(sim::win32::CountLive().virtualRanges, ranges);
    EXPECT_EQ(libraryReferences(), 1) << "the library could go while the giver is in its code";

    sim::win32::HoldTimedWaiters(false);
    EXPECT_TRUE(Eventually([] { return sim::win32::CountLive().threads == 0; }));
    EXPECT_EQ(libraryReferences(), 0);
}

// Unload holds the loader's lock while it waits for a context's worker, so a worker that frees a copy's pages never
// asks the loader for the reference that a new giver would need: it keeps the pages only while a giver runs. Here the
// loader is held, and the worker retires the only copy.
TEST(Unload, AWorkerThatFreesPagesNeverWaitsForTheLoader) {
    constexpr size_t kSize = 4 << 20;
    sim::win32::HoldClock(true);
    const cl_device_id device = Device();
    const Owned context(clCreateContextFromType(nullptr, CL_DEVICE_TYPE_GPU, nullptr, nullptr, nullptr));
    const Owned queue(clCreateCommandQueue(context, device, 0, nullptr));
    const Owned buffer(clCreateBuffer(context, 0, kSize, nullptr, nullptr));
    const std::vector<uint8_t> data(kSize, 1);
    const int ranges = sim::win32::CountLive().virtualRanges;

    sim::win32::HoldModuleLookups(true);
    const Owned gate(clCreateUserEvent(context, nullptr));
    Owned<cl_event> written;
    ASSERT_CL(clEnqueueWriteBuffer(queue, buffer, CL_TRUE, 0, kSize, data.data(), 1, gate.List(), written.Out()));
    std::atomic<bool> retired = false;
    ASSERT_CL(clSetEventCallback(
        written, CL_COMPLETE,
        [](cl_event, cl_int, void* retired) { static_cast<std::atomic<bool>*>(retired)->store(true); }, &retired));
    // The worker submits the write, and retires it when it looks at the event for its callback.
    ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    const bool done = Eventually([&] { return retired.load() || sim::win32::CountHeldModuleLookups() != 0; });
    const int held = sim::win32::CountHeldModuleLookups();
    sim::win32::HoldModuleLookups(false);
    ASSERT_TRUE(done);
    EXPECT_EQ(held, 0) << "the worker asked the loader";
    EXPECT_TRUE(Eventually([&] { return retired.load(); }));
    EXPECT_EQ(sim::win32::CountLive().virtualRanges, ranges);
    sim::win32::HoldClock(false);
}

// A worker that drops its context's last reference destroys the context on its way out, so unload no longer finds the
// context, but it still waits for that thread to leave the library's code. Here the worker is held in the destruction,
// where it frees the context's allocations, until unload waits for it.
TEST(Unload, WaitsForAWorkerThatDestroysItsOwnContext) {
    // So that no wait for the worker ends by its time limit.
    sim::win32::HoldClock(true);
    Device();
    const sim::driver::LiveCounts before = CountLive();
    static std::atomic<DWORD> worker = 0;
    static std::atomic<bool> released = false, destroying = false, mayGoOn = false;
    sim::driver::Intercept([](sim::driver::Call call, void*, const sim::driver::Proceed& proceed) {
        if (call == sim::driver::Call::DestroyAllocation && GetCurrentThreadId() == worker &&
            !QUARN::HoldsRuntimeLock() && !destroying.exchange(true)) {
            mayGoOn.wait(false);
        }
        return proceed();
    });
    const cl_context context = AbandonedContext();
    {
        const Owned event(clCreateUserEvent(context, nullptr));
        const auto onComplete = [](cl_event, cl_int, void*) {
            worker = GetCurrentThreadId();
            released.wait(false);
        };
        ASSERT_CL(clSetEventCallback(event, CL_COMPLETE, onComplete, nullptr));
        ASSERT_CL(clSetUserEventStatus(event, CL_COMPLETE));
        ASSERT_CL(clReleaseContext(context));
    }
    released = true;
    released.notify_all();
    const bool held = Eventually([] { return destroying.load(); });

    std::jthread unload([] {
        PlatformInstance.Shutdown();
        EXPECT_EQ(sim::win32::CountLive().threads, 0) << "unload has not waited for the worker";
    });
    const bool waited = Eventually([] { return sim::win32::CountTimedWaiters() == 1; });
    mayGoOn = true;
    mayGoOn.notify_all();
    unload.join();
    sim::driver::Intercept({});
    EXPECT_TRUE(held) << "the worker did not destroy its context";
    EXPECT_TRUE(waited);
    EXPECT_EQ(CountLive(), before);
}

TEST(Unload, LetsGoOfTheApplicationsDirect3DResources) {
    const LeakCheck leakCheck;
    const Com<ID3D11Device> direct3D(sim::graphics::CreateD3D11Device(sim::graphics::Vendor::Zorva));
    const D3D11_BUFFER_DESC description = {.ByteWidth = 64};
    ID3D11Buffer* made = nullptr;
    ASSERT_EQ(direct3D->CreateBuffer(&description, nullptr, &made), S_OK);
    const Com<ID3D11Buffer> buffer(made);

    const cl_context_properties properties[] = {CL_CONTEXT_D3D11_DEVICE_KHR, Property(direct3D.get()), 0};
    const cl_device_id device = Device();
    const cl_context context = clCreateContext(properties, 1, &device, nullptr, nullptr, nullptr);
    ASSERT_CL(clRetainMemObject(clCreateFromD3D11BufferKHR(context, CL_MEM_READ_WRITE, buffer.get(), nullptr)));
    PlatformInstance.Shutdown();
}

TEST(Unload, LeavesAContextToAWorkerThatDoesNotEnd) {
    static std::binary_semaphore entered(0), mayReturn(0);
    // Static, so that the leak checker sees the context as still in use.
    static const volatile cl_context context = AbandonedContext();
    {
        const Owned event(clCreateUserEvent(context, nullptr));
        const auto block = [](cl_event, cl_int, void*) {
            entered.release();
            mayReturn.acquire();
        };
        ASSERT_CL(clSetEventCallback(event, CL_COMPLETE, block, nullptr));
        ASSERT_CL(clSetUserEventStatus(event, CL_COMPLETE));
    }
    entered.acquire();
    const sim::driver::LiveCounts before = CountLive();

    std::jthread unload([] { PlatformInstance.Shutdown(); });
    EXPECT_TRUE(Eventually([] { return sim::win32::CountTimedWaiters() == 1; }));
    sim::win32::AdvanceClock(120'000);
    unload.join();
    EXPECT_EQ(CountLive(), before);

    mayReturn.release();
    EXPECT_TRUE(Eventually([] { return sim::win32::CountLive().threads == 0; }));
}

TEST(Unload, WritesTheCountersFileAlsoWhereNothingWasCounted) {
    const ScratchDirectory directory;
    sim::win32::SetExecutablePath("C:\\host.exe");
    UseSettings([](auto& settings) { settings.EnableCounters = 2; });
    ASSERT_CL(clEnqueueBarrier(Harness().queue));

    PlatformInstance.Shutdown();
    QUARN::DebugSettingsInstance.EnableCounters = 0;
    const std::filesystem::path day = *std::filesystem::directory_iterator(".");
    EXPECT_TRUE(ReadWholeFile(day / "host_0000.csv").starts_with("Enqueues,0\n"));
}

}  // namespace
}  // namespace quarn_test
