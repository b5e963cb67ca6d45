// On-device queues as the host makes them: their handles, their memory and their prebuilt commands.

#include "command/device_queue.h"

#include "memory/surface_state_request.h"
#include "shared/source/platform.h"
#include "sim/driver/control.h"
#include "support/bytes.h"
#include "support/device_queues.h"
#include "support/programs.h"
#include "support/scratch_directory.h"
#include "support/start_up.h"

namespace quarn_test {
namespace {

using namespace QUARN;
using enum DeviceQueueBuffer;

// The span covers the queue's own memory, so tests also write through it to plant values. Ask for
// it anew after a reset, which can change a buffer's size, as it does for Debug.
std::span<uint32_t> WordsOf(cl_command_queue queue, DeviceQueueBuffer buffer) {
    return {reinterpret_cast<uint32_t*>(DeviceQueueOf(queue).Buffer(buffer).Bytes()),
            DeviceQueueOf(queue).SizeOf(buffer) / 4};
}

// Copies the words out, so the result keeps its values through later resets. The offset is in
// bytes and the count in words; the range must lie inside the buffer, since subspan does not check
// it.
Dwords Read(cl_command_queue queue, DeviceQueueBuffer buffer, size_t byteOffset, size_t count) {
    const std::span words = WordsOf(queue, buffer).subspan(byteOffset / 4, count);
    return {words.begin(), words.end()};
}

uint32_t AddressIn(cl_command_queue queue, DeviceQueueBuffer buffer, size_t byteOffset = 0) {
    return AddressOf(WordsOf(queue, buffer).data()) + byteOffset;
}

TEST(DeviceQueue, TheNewestIsTheDefault) {
    UseAdapter("kov8");
    const Harness harness;
    const sim::driver::LiveCounts before = sim::driver::CountLive();
    {
        const Owned<cl_command_queue> first = MakeDeviceQueue(harness, CL_QUEUE_ON_DEVICE_DEFAULT, 1112);
        EXPECT_EQ(MakeDeviceQueue(harness, CL_QUEUE_ON_DEVICE_DEFAULT).Get(), first.Get());
        EXPECT_EQ(Info<cl_uint>(clGetCommandQueueInfo, first, CL_QUEUE_SIZE), 1112u);
        // The query returns the size as requested, while the storage is larger: 1112 is rounded up
        // to 1152, which is 18 * 64.
        EXPECT_EQ(DeviceQueueOf(first).SizeOf(Storage), 1152u);
        EXPECT_EQ(clFlush(first), CL_INVALID_COMMAND_QUEUE);

        // The newer queue takes over as the default, so the request that returned `first` above
        // now returns `second`.
        const Owned<cl_command_queue> second = MakeDeviceQueue(harness);
        EXPECT_EQ(MakeDeviceQueue(harness, CL_QUEUE_ON_DEVICE_DEFAULT).Get(), second.Get());
    }
    MakeDeviceQueue(harness, 0, 1111, CL_INVALID_QUEUE_PROPERTIES);
    MakeDeviceQueue(harness, 0, 0x4000001, CL_INVALID_QUEUE_PROPERTIES);
    // Fails the first to the seventh allocation in turn, so creation is broken off at each stage,
    // and the count below shows whether the earlier buffers were released. Both queues above must
    // be gone by now: with a default queue alive, the request would return that one and allocate
    // nothing.
    for (unsigned buffer = 1; buffer <= 7; ++buffer) {
        sim::driver::FailCall(sim::driver::Call::CreateAllocation, buffer);
        MakeDeviceQueue(harness, CL_QUEUE_ON_DEVICE_DEFAULT, 0, CL_OUT_OF_HOST_MEMORY);
    }
    EXPECT_EQ(sim::driver::CountLive(), before);
}

TEST(DeviceQueue, AResetWritesTheHeaderAndKeepsTheSchedulersWords) {
    UseAdapter("kov8");
    const Harness harness;
    const Owned<cl_command_queue> queue = MakeDeviceQueue(harness, CL_QUEUE_PROFILING_ENABLE);
    Dwords sizes;
    for (const DeviceQueueBuffer buffer : {Storage, Stack, EventPool, Batch, SecondStorage, DynamicState, Debug}) {
        sizes.push_back(DeviceQueueOf(queue).SizeOf(buffer));
    }
    EXPECT_EQ(sizes, (Dwords{131072, 11584, 57408, 112192, 262144, 765952, 16384}));

    // `x` marks the words a reset must leave alone: wherever the expected header shows it, the
    // fill has survived. `none` is a value that the reset itself writes.
    constexpr uint32_t x = 0xAAAAAAAA, none = 0xFFFFFFFF;
    std::ranges::fill(WordsOf(queue, Storage), x);
    std::ranges::fill(WordsOf(queue, EventPool), x);
    // Debug grows from 16384 to 20032 bytes, the next multiple of 64 after 20001.
    ASSERT_CL(DeviceQueueOf(queue).ResetHeader(20001));
    EXPECT_EQ(Read(queue, Storage, 0, 40), (Dwords{0x5A525641, 1088, 130096, 2895, 2895, 1088,   0,    0, 0, 0,       //
                                                   1,          none, 0,      x,    x,    x,      x,    x, x, 262144,  //
                                                   262144,     0,    0,      1,    x,    262144, 2895, 1, 0, 0,       //
                                                   x,          x,    x,      none, x,    x,      x,    0, x, x}));
    EXPECT_EQ(Read(queue, EventPool, 0, 5), (Dwords{0, 0, 0, 1024, 0}));
    EXPECT_EQ(DeviceQueueOf(queue).SizeOf(Debug), 20032u);

    // 30000 exceeds the present 20032 bytes and so calls for an allocation. When that fails, the
    // reset reports it and the queue keeps the Debug size it had.
    sim::driver::FailCall(sim::driver::Call::CreateAllocation, 1);
    EXPECT_EQ(DeviceQueueOf(queue).ResetHeader(30000), CL_OUT_OF_RESOURCES);
    EXPECT_EQ(DeviceQueueOf(queue).SizeOf(Debug), 20032u);
}

TEST(DeviceQueue, AClearingResetLeavesOnlyTheSecondStorageAndTheClaim) {
    UseAdapter("kov8");
    const Harness harness;
    const Owned<cl_command_queue> handle = MakeDeviceQueue(harness);
    COCLDeviceQueue& queue = DeviceQueueOf(handle);
    const auto buffers = {Storage, Stack, EventPool, Batch, SecondStorage, DynamicState, Debug};
    constexpr uint32_t x = 0xAAAAAAAA;
    for (const DeviceQueueBuffer buffer : buffers) std::ranges::fill(WordsOf(handle, buffer), x);
    EXPECT_FALSE(queue.IsSchedulerIdle());

    ASSERT_CL(queue.ResetHeader(0, /*clear=*/true));
    for (const DeviceQueueBuffer buffer : buffers) {
        // All 262144 / 4 = 65536 words of SecondStorage keep the fill, and no other buffer keeps a
        // single one. Batch is not left empty, though: its commands are rebuilt, with the word
        // counted next occurring once in each of 128 blocks.
        EXPECT_EQ(std::ranges::count(WordsOf(handle, buffer), x), buffer == SecondStorage ? 65536 : 0);
    }
    EXPECT_EQ(std::ranges::count(WordsOf(handle, Batch), 0x7105000Du), 128);
    EXPECT_TRUE(queue.IsSchedulerIdle() && queue.IsClaimed());

    for (const bool addressOnly : {false, true}) {
        // Both forms carry the storage address. With `addressOnly` the size and the allocation
        // handle stay zero.
        const CSurfaceStateRequest request = queue.FillQueueSurfaceRequest(addressOnly);
        EXPECT_EQ(request.baseAddress, AddressIn(handle, Storage));
        EXPECT_EQ(request.width, addressOnly ? 0u : 131072u);
        EXPECT_EQ(request.allocationHandle == 0, addressOnly);
    }
}

TEST(DeviceQueue, Kov8BlocksAreRestoredOneOrAll) {
    // The workaround that has a shorter ring elsewhere must not shorten the batch.
    UseAdapter({.name = "kov8", .workarounds = {Workaround::SteppingSpecificBinaries}, .revisionId = 0});
    const Harness harness;
    const Owned<cl_command_queue> queue = MakeDeviceQueue(harness);
    // Read does not check its range, so this guards the reads at byte 102400 further down.
    ASSERT_GT(DeviceQueueOf(queue).SizeOf(Batch), 102400u + 256);

    const uint32_t lastThread = PlatformInstance.Device().hardwareThreads - 1;
    Dwords block{0x70040000, 0x80,       0x17892501, AddressIn(queue, Storage, 120),
                 0,  //
                 0x70000007, 0,          0,          lastThread << 16 | 0x1C0,
                 0,          0x07820000, 0,          0,
                 0,  //
                 0x70020002, 0,          0x800,      0x880,
                 0x11000001, 0x2248,     0x100,      0,
                 0,          0,          0,          0,
                 0,          0x11000001, 0x2600,     ~0u,  //
                 0x7105000D, 0,          0,          0,
                 0x40000000, 0,          0,          1,
                 0,          0,          1,          0,
                 1,          ~0u,        ~0u,  //
                 0x11000001, 0x2600,     0,          0x70040000,
                 0x80,       0x7A000004, 0x001004A0, 0,
                 0,          0,          0,          0x11000001,
                 0x2248,     0};
    // Pads the block with zeros to 187 words, or 748 bytes. The 128 blocks therefore end at byte
    // 128 * 748 = 95744, where three words follow that hold the address of the batch's start.
    block.resize(187);
    EXPECT_EQ(Read(queue, Batch, 127 * 748, 187), block);
    EXPECT_EQ(Read(queue, Batch, 95744, 3), (Dwords{0x18800101, AddressIn(queue, Batch), 0}));
    // Byte 84 is word 21 of the first block. It is 0 in the block above, so a profiling queue gets
    // other commands from there on.
    EXPECT_EQ(Read(MakeDeviceQueue(harness, CL_QUEUE_PROFILING_ENABLE), Batch, 84, 3),
              (Dwords{0x7A000004, 0x001004A0, 0}));

    ASSERT_CL(DeviceQueueOf(queue).ResetHeader(0));
    // Only an offset at which a block starts restores a single block: 1496 is 2 * 748, the third
    // one. 1000 lies inside a block, 128 * 748 is just past the last, and 0xFFFFFFFF is far
    // outside, so these restore all 128.
    const std::pair<uint32_t, int> cases[] = {{1496, 1}, {1000, 128}, {0xFFFFFFFF, 128}, {128 * 748, 128}};
    for (const auto& [changedOffset, restored] : cases) {
        std::ranges::fill(WordsOf(queue, Batch), 1);
        // Has to be set in each round, because a reset writes 0xFFFFFFFF back to word 33, as the
        // header test shows.
        WordsOf(queue, Storage)[33] = changedOffset;
        WordsOf(queue, Storage)[233] = 8;
        ASSERT_CL(DeviceQueueOf(queue).ResetHeader(0));
        EXPECT_EQ(Read(queue, Batch, 1496, 187), block);
        EXPECT_EQ(std::ranges::count(WordsOf(queue, Batch), 0x7105000Du), restored);
        // The first two words here are cleared, while the third still holds the 1 of the fill.
        EXPECT_EQ(Read(queue, Batch, 102400, 3), (Dwords{0, 0, 1}));
    }
}

TEST(DeviceQueue, Kov7SlotsAreBuiltOnce) {
    UseAdapter("kov7_5");
    UseSettings([](auto& settings) { settings.ForceOclVersion = 2; });
    const Harness harness;
    const Owned<cl_command_queue> queue = MakeDeviceQueue(harness, CL_QUEUE_PROFILING_ENABLE);
    Dwords slot{0x70020002, 0, 0x3E0,      0x480, 0x70010002, 0, 0, 0,  //
                0x71050009, 0, 0x40000000, 0,     1,          0, 1, 0, 1, ~0u, ~0u, 0x7A000003, 0x10C4B0};
    // A slot is 152 words, or 608 bytes, so the 128 slots end at byte 77824, where the address of
    // the batch's start follows. No reset is called before these reads, so creating the queue must
    // have written them.
    slot.resize(152);
    EXPECT_EQ(Read(queue, Batch, 127 * 608, 152), slot);
    EXPECT_EQ(Read(queue, Batch, 77824, 3), (Dwords{0x18C02100, AddressIn(queue, Batch), 0}));
    EXPECT_EQ(DeviceQueueOf(queue).SizeOf(Batch), 94272u);
}

TEST(DeviceQueue, ItsLogIsRenderedByItsMode) {
    const auto render = [](const Dwords& words) {
        const std::string text = FormatDeviceQueueLog(std::as_bytes(std::span(words)), "title");
        const std::string end = "\n--------------------------------------------------------\n";
        EXPECT_TRUE(text.starts_with("\ntitle\n") && text.ends_with(end));
        // 7 is the length of the title line with its two newlines.
        return text.substr(7, text.size() - 7 - end.size());
    };
    EXPECT_EQ(render({0, 0, 0, 0, 0, 0, 0, 3, 7, 8}), "\nOffset 0 :\t 7\nOffset 1 :\t 8");
    // The seventh word selects the form of the log: 0 above, 2 here and 1 below. The record holds
    // the end, 13, before the start, 10, and their difference of 3 is printed as 240 ns, or 80 ns
    // a tick.
    EXPECT_EQ(render({0, 0, 0, 0, 0, 0, 2, 6, 0, 0, 13, 0, 10, 0}), "\n0. \tStart: 10 \tEnd: 13 \tDelta(ns): 240");

    // Three descriptors from byte 48 down, and their data from byte 56.
    Dwords log{0, 0, 24, 56, 48, 8, 1, 0, 1, 140, 77, 4, 6, 4, 5, 9};
    // Each descriptor is a kind and a size in bytes, read from the highest down: 6 and 4 take the
    // word 5, 77 and 4 take the 9, and 1 and 140 take this entry of 35 words.
    Dwords entry(35);
    // Different values show which word feeds which line of the text: word 11 becomes dimx 64, word
    // 23 the event 3, word 33 the detected event 11 and word 34 the scalar 12.
    entry[0] = 140, entry[3] = 2, entry[4] = 1, entry[11] = 64, entry[17] = 8, entry[23] = 3, entry[30] = 4;
    entry[24] = entry[29] = 1, entry[33] = 11, entry[34] = 12;
    log.insert(log.end(), entry.begin(), entry.end());
    const std::string separator = "\n--------------------------------------------------------------";
    EXPECT_EQ(render(log), "\n\t Kernel ID: 5" + separator + "\n DATA 77 : 9" + separator +
                               "\nCommand Queue Entry\ncmd id 0\nm_commandSize 140\nm_kernelId 2\nm_event 3\n"
                               "m_numScalarArguments 1\nm_numDependencies 1\nm_commandState 4\nm_dispatchDimensions 1\n"
                               "dimx 64, dimy 0 dimz 0\nlocx = 8 ,locy = 0 locz = 0\n"
                               "\n Events Detected\nEvent 0 = 11\n Scalars Detected\nScalar 0 = 12");

    UseAdapter("kov8");
    const ScratchDirectory directory;
    const Harness harness;
    const Owned<cl_command_queue> queue = MakeDeviceQueue(harness);
    // The second dump must be appended to the file and not replace the first. A queue that has
    // logged nothing gives the same text as an empty log.
    for (const char* title : {"first", "second"}) DumpDeviceQueueLog(DeviceQueueOf(queue), title);
    EXPECT_EQ(ReadWholeFile("DebugLogs.txt"), FormatDeviceQueueLog({}, "first") + FormatDeviceQueueLog({}, "second"));
}

}  // namespace
}  // namespace quarn_test
