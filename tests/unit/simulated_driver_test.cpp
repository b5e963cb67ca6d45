// What every other test relies on of the simulated driver: exact patching, strictness, and that nobody oversleeps.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "sim/driver/control.h"
#include "sim/win32/control.h"
#include "support/bytes.h"
#include "support/events.h"
#include "windows/headers/os_interface.h"

namespace quarn_test {
namespace {

using namespace QUARN;
using Patch = D3DDDI_PATCHLOCATIONLIST;

constexpr uint32_t kFill = 0x00001111;  // a command that does nothing

class SimulatedDriver : public testing::Test {
protected:
    void Open(const sim::driver::AdapterDescription& adapter) {
        sim::driver::SetAdapter(adapter);
        ASSERT_TRUE(os.LoadKmtEntryPoints() && os.CreateContext(context));
        ASSERT_TRUE(os.AllocateDevBufferResource(buffer, 4096, kDriverMemoryBuffer, LumoUsage::Buffer));
        ASSERT_TRUE(os.LockDevResource(buffer));
        address = GetAddressLow(buffer.cpuAddress);
        sim::driver::RecordBatches();
    }

    // The batch has a state area of 1 KB, and the buffer as entry 1 of its allocation list.
    bool Render(Dwords commands, const std::vector<Patch>& patches = {}, UINT flags = kRenderNullRendering) {
        commands.insert(commands.begin(), {0x0015108A, 1, 0, 0, 0, 0, 0xC000, 0});
        std::ranges::copy(commands, reinterpret_cast<uint32_t*>(context.commandBuffer));
        std::ranges::copy(patches, context.patchLocationList);
        context.allocationList[1] = {buffer.allocationHandle};
        D3DKMT_RENDER render{context.handle, 0, commands.size() * 4, 2, patches.size()};
        render.Flags = flags;
        if (!os.Render(render)) return false;
        context.commandBuffer = static_cast<uint8_t*>(render.pNewCommandBuffer);
        context.allocationList = render.pNewAllocationList;
        context.patchLocationList = render.pNewPatchLocationList;
        return true;
    }

    static Dwords CommandsOf(const sim::driver::SubmittedBatch& batch) {
        return {batch.commands.begin() + 8, batch.commands.end()};
    }

    COCLOSInterface& os = OsInterfaceInstance;
    CKmdContextRecord context;
    CDevResource buffer;
    uint32_t address = 0;
};

TEST_F(SimulatedDriver, EachKindOfPatchWritesItsOwnWidth) {
    Open(sim::driver::NamedAdapter("kov8"));
    ASSERT_TRUE(Render(Dwords(8, kFill), {{1, 0, 0, 16, 32},
                                          {1, 0, 0x200000, 4, 40},
                                          {1, 0, 0xC0000, 0x791, 48},
                                          {1, 0, 0x4000000, 0, 0},
                                          {0, 0, 0x1000000, 0, 56},
                                          {1, 0, 0, 8, context.commandBufferSize - 8}}));
    const auto batch = sim::driver::TakeBatches().at(0);
    EXPECT_EQ(CommandsOf(batch), (Dwords{address + 16, 0, address + 4, kFill, address + 0x791, 0, kFill, kFill}));
    EXPECT_EQ(batch.stateArea.at(254), address + 8);
}

TEST_F(SimulatedDriver, Kov7HasNarrowAddressesAndSegmentMarkers) {
    auto adapter = sim::driver::NamedAdapter("kov7_5");
    adapter.info.workarounds.Set(Workaround::SegmentMarkers);
    Open(adapter);
    ASSERT_TRUE(Render({0xFFFF0001, 56, kFill, kFill, 0xFFFF0000, 3, 0xFFFF0000, 64}, {{1, 0, 0, 0, 40}}));
    EXPECT_EQ(CommandsOf(sim::driver::TakeBatches().at(0)), (Dwords{0, 0, address, kFill, 0xFFFF0000, 3, 0, 0}));
}

TEST_F(SimulatedDriver, BadSubmissionsAreReportedAndRefused) {
    Open(sim::driver::NamedAdapter("kov8"));
    int faults = 0;
    sim::driver::SetFaultHandler([&](const std::string&) { ++faults; });
    const Patch patches[] = {{2, 0, 0, 0, 32},
                             {1, 0, 0x123, 0, 32},
                             {1, 0, 0, 0, 4},
                             {1, 0, 0, 0, 34},
                             {1, 0, 0, 0, 44},
                             {1, 0, 0, 0, 4096},
                             {1, 0, 0, 0, context.commandBufferSize - 4}};
    for (const Patch& patch : patches) EXPECT_FALSE(Render(Dwords(4, kFill), {patch})) << &patch - patches;
    EXPECT_FALSE(Render(Dwords(context.commandBufferSize / 4 - 256 - 7, kFill))) << "runs into the state area";
    ASSERT_TRUE(os.FreeDevResource(buffer));
    EXPECT_FALSE(Render(Dwords(4, kFill))) << "lists a freed allocation";
    EXPECT_EQ(faults, 9);
    sim::driver::SetFaultHandler({});
}

TEST_F(SimulatedDriver, MemoryIsNotFreedUnderTheGpu) {
    Open(sim::driver::NamedAdapter("kov8"));
    sim::driver::StallGpu();
    ASSERT_TRUE(Render({0x10000002, 0, 0, 42}, {{1, 0, 0, 0, 36}}, 0));
    std::atomic<bool> freed = false;
    std::jthread freeing([&] { freed = os.FreeDevResource(buffer); });
    EXPECT_TRUE(Eventually([] { return sim::driver::CountLive().allocations == 0; }));
    EXPECT_FALSE(freed);
    sim::driver::ResumeGpu();
}

TEST_F(SimulatedDriver, ACompletionWakesEveryWaiterAlsoLateOnes) {
    Open(sim::driver::NamedAdapter("kov8"));
    HANDLE event;
    ASSERT_TRUE(os.EscapeContextInfo(context.handle, event));
    std::atomic<bool> done = false;
    const auto wait = [&] {
        do {
            ASSERT_EQ(WaitForSingleObject(event, 30'000), WAIT_OBJECT_0);
        } while (!done);
    };
    {
        std::vector<std::jthread> waiters;
        for (int i = 0; i < 20; ++i) waiters.emplace_back(wait);
        ASSERT_TRUE(Eventually([] { return sim::win32::CountTimedWaiters() == 20; }));
        done = true;
        ASSERT_TRUE(Render({}));
    }
    ASSERT_TRUE(Render({}));
    sim::driver::WaitForGpuIdle();
    wait();
    wait();
    EXPECT_TRUE(Eventually([&] { return WaitForSingleObject(event, 0) == WAIT_TIMEOUT; })) << "it must not stay set";
    CloseHandle(event);
}

TEST(Win32Layer, AnAutoResetSignalReleasesOneWaiterAndTheClockTheOther) {
    const HANDLE events[] = {CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    std::atomic<DWORD> results = 0;
    {
        const auto wait = [&] { results += WaitForMultipleObjects(2, events, FALSE, 3'600'000); };
        const std::jthread waiters[] = {std::jthread(wait), std::jthread(wait)};
        EXPECT_TRUE(Eventually([] { return sim::win32::CountTimedWaiters() == 2; }));
        SetEvent(events[1]);
        EXPECT_EQ(sim::win32::CountTimedWaiters(), 1);
        sim::win32::AdvanceClock(3'600'000);
    }
    EXPECT_EQ(results, WAIT_OBJECT_0 + 1 + WAIT_TIMEOUT);
    for (const HANDLE event : events) EXPECT_TRUE(CloseHandle(event));
    EXPECT_EQ(WaitForSingleObject(events[0], 0), WAIT_FAILED);
}

// How often the thread has blocked in the kernel, or -1 once it has ended.
int CountBlocks(pid_t thread) {
    std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
    for (std::string line; std::getline(status, line);) {
        constexpr std::string_view kField = "voluntary_ctxt_switches:";
        if (line.starts_with(kField)) return std::stoi(line.substr(kField.size()));
    }
    return -1;
}

// A held clock moves only when a test moves it: a timed wait outlasts its time, and ends once the clock passes it.
// The sleeper's own checks are seen by its blocking again: twice more than before means that it has woken at least
// once since, when its time was up by the real clock or the clock had moved, looked at the clock and gone on waiting.
TEST(Win32Layer, AHeldClockEndsTimedWaitsOnlyWhenItIsMoved) {
    sim::win32::HoldClock(true);
    const ULONGLONG start = GetTickCount64();
    std::atomic<pid_t> sleeperId = 0;
    std::atomic<bool> returned = false;
    std::jthread sleeper([&] {
        sleeperId = gettid();
        Sleep(20);
        returned = true;
    });
    const auto goesOnWaiting = [&] {
        const int blocks = CountBlocks(sleeperId);
        return Eventually([&] { return CountBlocks(sleeperId) >= blocks + 2; }) && !returned;
    };
    ASSERT_TRUE(Eventually([] { return sim::win32::CountTimedWaiters() == 1; }));
    EXPECT_TRUE(goesOnWaiting());
    EXPECT_EQ(GetTickCount64(), start);
    sim::win32::AdvanceClock(19);
    EXPECT_EQ(GetTickCount64(), start + 19);
    EXPECT_TRUE(goesOnWaiting());
    sim::win32::AdvanceClock(1);
    EXPECT_TRUE(Eventually([&] { return returned.load(); }));
    sim::win32::HoldClock(false);
    EXPECT_GE(GetTickCount64(), start + 20);
}

// A hold keeps the threads that it finds in timed waits from returning, whatever ends their waits, until it ends. A
// wait that begins later is not held.
TEST(Win32Layer, AHoldKeepsTheTimedWaitersThatItFindsUntilItEnds) {
    const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> returned = false;
    std::jthread waiter([&] {
        EXPECT_EQ(WaitForSingleObject(event, 3'600'000), WAIT_OBJECT_0);
        returned = true;
    });
    ASSERT_TRUE(Eventually([] { return sim::win32::CountTimedWaiters() == 1; }));
    sim::win32::HoldTimedWaiters(true);
    SetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 3'600'000), WAIT_OBJECT_0);
    ASSERT_TRUE(Eventually([] { return sim::win32::CountHeldTimedWaiters() == 1; }));
    EXPECT_FALSE(returned);
    sim::win32::HoldTimedWaiters(false);
    EXPECT_TRUE(Eventually([&] { return returned.load(); }));
    EXPECT_EQ(sim::win32::CountHeldTimedWaiters(), 0);
    EXPECT_TRUE(CloseHandle(event));
}

}  // namespace
}  // namespace quarn_test
