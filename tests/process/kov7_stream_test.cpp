// The batches of the Kov7 stream, dword by dword.

#include <algorithm>

#include "command/command_descriptor.h"
#include "command/dispatch_data.h"
#include "command_stream/command_stream.h"
#include "kernel/kernel.h"
#include "memory/gpu_sub_allocator.h"
#include "shared/source/context.h"
#include "support/batch_rig.h"
#include "support/creation.h"

using namespace quarn_test;
using namespace QUARN;

namespace {

// Patch positions are byte offsets. Those from here on lie in the state area, and smaller ones lie
// in the commands.
constexpr uint32_t kState = RawBatch::kStateArea;
const Dwords kFlushAll{0x7A000003, 0x001004A0, 0, 0, 0};
const Dwords kFlushWrites{0x7A000003, 0x001000A0, 0, 0, 0};
const Dwords kTimestamp{0x7A000003, 0x0010C4A0, 0, 0, 0};
const Dwords kStartPointer{0x7A000003, 0x00104890, 0, 0, 0};
const Dwords kArbitrationPoint{0x02800000};

Dwords SetRegister(uint32_t offset, uint32_t value) { return {0x11000001, offset, value}; }
CraftedKernel KernelWith(const Dwords& token) { return CraftedKernel::WithOneBuffer().Add(token); }

// The third dword of the start pointer command, 8 bytes in, is patched with the descriptor's
// address. Following that patch reads the eight dwords that the dispatch really uses.
Dwords DescriptorOf(BatchRig& rig, const RawBatch& batch) {
    return rig.MemoryAt(batch, batch.PatchAt(batch.PositionOf(kStartPointer) + 8), 8);
}

TEST(Kov7Stream, ASimpleDispatch) {
    BatchRig rig({"kov7_5"});
    rig.Enqueue(rig.Make());
    const RawBatch batch = rig.TakeBatch();

    // The whole stream is compared, so an added, missing or moved command fails here. The position
    // of each patch below follows from this list: the start pointer comes after 60 dwords, at byte
    // 240, and its patched dword is at 248.
    EXPECT_EQ(batch.commands, Joined({
                                  {0x0015108A, 0x1010, 0, 0, 0, 0, 0xC000, 0},
                                  kFlushAll,
                                  SetRegister(0xB020, 0x02000038),
                                  SetRegister(0xB024, 0x00040410),
                                  SetRegister(0xB010, 0x00610000),
                                  SetRegister(0x4040, 0x87FD007F),
                                  kFlushAll,
                                  {0x69040002, 0x780E0000, 0, 0x78240000, 0, 0x78250000, 0},
                                  kFlushWrites,
                                  {0x61010008, 1, 0, 0x401, 0, CacheValue(271) << 8 | 1, 0x1001, 0, 1, 0},
                                  {0x70000006, 0, 0x008B00C4, 0, 0x7C0, 0, 0, 0},
                                  kStartPointer,
                                  {0x14800001, 0x99F0, 0},
                                  {0x70010002, 0, 224, 0x2000},
                                  {0x70020002, 0, 0x800, 0xC0},
                                  {0x71050009, 0, 0x40000001, 0, 2, 0, 1, 0, 1, 0xFFFFFFFF, 0xFFFFFFFF},
                                  {0x70040000, 0, 0x02800000, 0, 0},
                                  kFlushWrites,
                                  {0x7A000003, 0x00104480, 0, 1, 0, 0, 0},
                              }));

    // These are the indexes of the allocations in the batch, in the order in which the patches
    // name them. The descriptor is at byte 0xC0 of the heap, and both the start pointer and the
    // register load after it receive that address.
    enum : uint32_t { Heap = 1, Buffer, Instructions, Stamp };
    EXPECT_EQ(batch.patches, (std::vector<Patch>{{180, Heap, CacheValue(268) << 8 | 1, 0xC0000},
                                                 {196, Heap, 0x82001, 0x8100000},
                                                 {248, Heap, 0xC0},
                                                 {252, Instructions},
                                                 {268, Heap, 0xC0},
                                                 {396, Stamp},
                                                 {kState + 4, Buffer}}));
    // The low bits of dword 5 are the number of threads in a group, here two.
    EXPECT_EQ(DescriptorOf(rig, batch), (Dwords{0, 0, 0x1FC0, 0, 3 << 16, 2, 1, 0}));
    // With the 8 KB by which this device pads its buffers.
    EXPECT_EQ(batch.State(0, 6), (Dwords{0x87FC0000, 0, 0x005F007F, 0, 0, CacheValue(261) << 16}));
}

TEST(Kov7Stream, TheStateBlockServesEveryKernelOfItsBatch) {
    BatchRig rig({"kov7_5"});
    const auto withBuffer = rig.Make();
    const auto withLocalMemory = rig.Make(KernelWith(Token(15, {0, 4097})));
    const auto withScratch =
        rig.Make(KernelWith(Token(18, {0, 1024})).Add(ExecutionEnvironment(16, {0, 0, 0, 0, 0, 0, 0, 1})));
    const auto plain = rig.Make();
    // With a null buffer the kernel has no memory surface to reach, and that alone changes the
    // register value expected below.
    SetArgs(plain, cl_mem{});
    const auto plainWithLocalMemory = rig.Make(KernelWith(Token(15, {0, 4})));
    SetArgs(plainWithLocalMemory, cl_mem{});

    // The state block is written once for the whole batch, so its value has to cover the needs of
    // every kernel in it. The kernel with the greatest need therefore stands first, in the middle
    // or last, and needs spread over two kernels have to add up.
    const std::pair<std::vector<cl_kernel>, uint32_t> cases[] = {
        {{plain}, 0x00880038},
        {{plain, withBuffer, plain}, 0x02000038},
        {{plain, plainWithLocalMemory}, 0x000800A1},
        {{plainWithLocalMemory, withBuffer}, 0x010000A1},
        {{withBuffer, withLocalMemory, plain}, 0x010000A1},
    };
    for (const auto& [kernels, partition] : cases) {
        for (const cl_kernel kernel : kernels) rig.Enqueue(kernel);
        EXPECT_EQ(rig.TakeBatch().Count(SetRegister(0xB020, partition)), 1) << std::hex << partition;
    }

    // The kernel with scratch memory comes first on purpose. The one after it would ask for 0x1001
    // in this dword, as in the simple dispatch, and must not replace the larger value.
    rig.Enqueue(withScratch);
    rig.Enqueue(withBuffer);
    const RawBatch batch = rig.TakeBatch();
    EXPECT_EQ(batch.commands[8 + 40], 0xFFFFF001u) << "the later kernel must not lower the bound";
    // One kilobyte is raised to two.
    EXPECT_EQ(batch.OffsetsPatchedInto({0x70000006, 0x11}, 4), Dwords{0x11});

    rig.Enqueue(withLocalMemory);
    // 4097 bytes are one more than 4 KB, so the upper half of the dword counts two blocks. The
    // lower half is still the two threads.
    EXPECT_EQ(DescriptorOf(rig, rig.TakeBatch())[5], 0x00020002u);
}

TEST(Kov7Stream, SettingsForceTheL3ConfigurationAndPinUnevenGroups) {
    UseSettings([](COCLDebugSettings& settings) {
        settings.L3ConfigOverride = 3;
        settings.Kov7BarrierRule = 1;
        settings.EmitMediaStateFlush = 0;
    });
    BatchRig rig({"kov7_5"});
    const auto kernel = rig.Make();
    // A subslice has 70 threads.
    for (const auto& [threads, expected] : {std::pair{4u, 4u}, {5u, 5u}, {6u, 0x00210006u}}) {
        rig.Enqueue(kernel, {{16 * threads}, {16 * threads}});
        const RawBatch batch = rig.TakeBatch();
        EXPECT_EQ(DescriptorOf(rig, batch)[5], expected);
        // A kernel with a buffer would get 0x02000038 here, so this value shows that the setting
        // wins over the kernel's needs.
        EXPECT_EQ(batch.Count(SetRegister(0xB020, 0x01000038)), 1);
        EXPECT_EQ(batch.Count(kArbitrationPoint), 0);
    }
}

TEST(Kov7Stream, AMiddleTierPinsSmallerGroups) {
    BatchRig rig({"kov7_5", {}, {SkuFeature::Tier1_5}});
    // 64 items at 16 per thread make four threads. The test above leaves a group of four as it is,
    // while this tier adds a bit to it.
    rig.Enqueue(rig.Make(), {{64}, {64}});
    EXPECT_EQ(DescriptorOf(rig, rig.TakeBatch())[5], 0x00010004u);
}

TEST(Kov7Stream, TheSmallestTierPinsNoGroupAndMayNotFlushOneThatShares) {
    BatchRig rig({"kov7_5", {Workaround::SkipMediaFlushWithBarrier}, {SkuFeature::Tier1}});
    rig.Enqueue(rig.Make(), {{144}, {144}});
    const RawBatch batch = rig.TakeBatch();
    // 144 items make nine threads, and nothing is added to the count.
    EXPECT_EQ(DescriptorOf(rig, batch)[5], 9u);
    EXPECT_EQ(batch.Count({0x70040000, 0, 0x02800000}), 1);

    // One kernel has a barrier and the other has local memory. Both go into one batch, so a count
    // of zero covers the two cases at once.
    rig.Enqueue(rig.Make(KernelWith(ExecutionEnvironment(16, {1}))));
    rig.Enqueue(rig.Make(KernelWith(Token(15, {0, 4}))));
    EXPECT_EQ(rig.TakeBatch().Count({0x70040000}), 0);
}

TEST(Kov7Stream, OnlyBatchesOfImageCopiesAndImageKernelsKeepTheSamplerCacheForImages) {
    BatchRig rig({"kov7_5"});
    const cl_image_format format{CL_INTENSITY, CL_UNORM_INT16};
    const auto image = Create(clCreateImage2D, rig.context, CL_MEM_READ_ONLY, &format, 8, 8, 0, nullptr);
    // The copy takes rows 0 to 3 to rows 4 to 7 of the same image. OpenCL refuses a copy within
    // one image if the two regions overlap.
    const size_t origin[] = {0, 0, 0}, lower[] = {0, 4, 0}, region[] = {8, 4, 1};
    Check(clEnqueueCopyImage(rig.queue, image, image, origin, lower, region, NO_EVENTS));
    RawBatch batch = rig.TakeBatch();
    EXPECT_EQ(batch.Count(SetRegister(0x4040, 0x27FD007F)), 1);
    EXPECT_EQ(batch.Count(SetRegister(0xB020, 0x00880038)), 1);

    const float colour[4] = {};
    Check(clEnqueueFillImage(rig.queue, image, colour, origin, region, NO_EVENTS));
    batch = rig.TakeBatch();
    // Filling an image brings back the value that an ordinary kernel gets, so writing to an image
    // does not count as an image copy.
    EXPECT_EQ(batch.Count(SetRegister(0x4040, 0x87FD007F)), 1);
    EXPECT_EQ(batch.Count(SetRegister(0xB020, 0x00880038)), 1);
    // The last patch is the address in dword 1 of a surface state. Four bytes back is the start of
    // that state, and taking off kState gives its offset in the state area. The nine bits from bit
    // 18 up hold the format.
    EXPECT_EQ(batch.State(batch.patches.back().position - 4 - kState, 1)[0] >> 18 & 0x1FF, 266u);
}

TEST(Kov7Stream, AStandaloneBatchKeepsOnlyThePlaceholdersOfTransfers) {
    UseSettings([](COCLDebugSettings& settings) { settings.StandaloneBatchMode = 1; });
    using enum SkuFeature;
    BatchRig rig({"kov7_5", {Workaround::SegmentMarkers}, {MidBatchPreemption, BatchSegments, SegmentScheduling}});
    rig.Enqueue(rig.Make());
    // Source and destination are 2048 bytes apart and 1024 long, so they do not overlap within the
    // one buffer.
    Check(clEnqueueCopyBuffer(rig.queue, rig.buffer, rig.buffer, 0, 2048, 1024, NO_EVENTS));
    const RawBatch batch = rig.TakeBatch();
    EXPECT_EQ(batch.Count(kStartPointer), 2);
    EXPECT_EQ(std::ranges::count(batch.patches, 0x1000000u, &Patch::driverId), 1);
    // Of the two dispatches only the later one, the copy, has the placeholder. It lies 20 bytes
    // before that dispatch's start pointer.
    EXPECT_EQ(batch.PatchAt(batch.PositionsOf(kStartPointer).back() - 20).driverId, 0x1000000u);
    EXPECT_EQ(batch.Count({0xFFFF0000}), 0);
}

TEST(Kov7Stream, APaddedBindingTablePointsAtTheDefaultSurface) {
    BatchRig rig({"kov7_5"});
    CraftedKernel crafted = KernelWith(Token(37, {32})).Add(ExecutionEnvironment(16, {0, 0, 0, 0, 0, 1}));
    // Dword 8 is byte 32 of the heap, the offset that token 37 names as the default surface.
    crafted.surfaceState[8] = 0xE0000000;
    const auto kernel = rig.Make(crafted);
    rig.Enqueue(kernel);
    // The second dispatch matters, because its copy of the heap does not start at 0. Entries that
    // were not moved along with the heap would go unnoticed in the first one.
    rig.Enqueue(kernel);
    const RawBatch batch = rig.TakeBatch();

    // The heap's 256 bytes and 255 more entries, rounded up.
    constexpr uint32_t kSecond = 1280;
    // 256 + 255 * 4 = 1276, which rounds up to 1280. In the copy at that offset the first entry
    // leads to the kernel's own buffer state, and the other 255 lead to the default surface 32
    // bytes further on.
    Dwords table(256, kSecond + 32);
    table[0] = kSecond;
    EXPECT_EQ(batch.State(kSecond + 192, 256), table);
    EXPECT_EQ(batch.State(kSecond + 32, 1), Dwords{0xE0000000});
}

TEST(Kov7Stream, PreemptionPointsForTheDriver) {
    BatchRig rig({"kov7_5",
                  {Workaround::SegmentMarkers, Workaround::DoubleMediaFlush},
                  {SkuFeature::MidBatchPreemption, SkuFeature::BatchSegments, SkuFeature::SegmentScheduling}});
    const auto kernel = rig.Make();
    rig.Enqueue(kernel);
    rig.Enqueue(kernel);
    const RawBatch batch = rig.TakeBatch();

    Dwords chain;
    // The dword after each marker holds the byte offset of the next one, and the last link is the
    // size of the batch. Access through at() makes a link that leads out of the batch throw
    // instead of reading stray memory.
    for (uint32_t at = batch.PositionOf({0xFFFF0000}); at != batch.commands.size() * 4;
         at = batch.commands.at(at / 4 + 1)) {
        chain.push_back(batch.commands.at(at / 4));
    }
    EXPECT_EQ(chain, (Dwords{0xFFFF0000, 0xFFFF0001, 0xFFFF0000}));
    // Every dispatch needs both placeholders, one 20 bytes before its start pointer and one 32
    // bytes after its start. Neither names an allocation or an offset, so only the id tells them
    // apart.
    for (const uint32_t start : batch.PositionsOf(kStartPointer)) {
        EXPECT_EQ(batch.PatchAt(start - 20), (Patch{start - 20, 0, 0, 0x1000000}));
        EXPECT_EQ(batch.PatchAt(start + 32), (Patch{start + 32, 0, 0, 0x2000000}));
    }
    // The dword after 0x70040000 is the entry of the descriptor. The pattern therefore matches
    // only the second dispatch, whose entry is 1.
    EXPECT_EQ(batch.Count({0x70040000, 1, 0x70040000, 1, 0x02800000}), 1);
}

TEST(Kov7Stream, OnlyTheSchedulerMovesItsTimestamps) {
    UseSettings([](COCLDebugSettings& settings) { settings.TimestampsInKernelBatch = 1; });
    BatchRig rig({"kov7_5"});
    rig.UseProfilingQueue();
    const auto marker = rig.EnqueueMarker();
    const Dwords stamp{0x7A000003, 0x00104480, 0, 1, 0};
    // A marker runs no kernel, so the batch has no state block. It writes two timestamps and then
    // the stamp twice.
    EXPECT_EQ(rig.TakeBatch().commands, Joined({{0x0015108A, 0x10, 0, 0, 0, 0, 0xC000, 0},
                                                kFlushWrites,
                                                kTimestamp,
                                                kTimestamp,
                                                stamp,
                                                stamp,
                                                {0, 0, 0}}));

    const auto launch = rig.EnqueueWithEvent(rig.Make());
    const RawBatch batch = rig.TakeBatch();
    // The begin and the end are written 8 bytes apart, so each has a 64-bit place.
    EXPECT_EQ(batch.OffsetsPatchedInto(kTimestamp, 8), (Dwords{0, 8}));
    EXPECT_EQ(batch.Count(kArbitrationPoint), 0);
}

struct QueryCase {
    const char* name;
    std::vector<Workaround> workarounds;
    // This is the length in bytes of the begin, and the end is just as long.
    uint32_t size;
    Dwords stores;  // where the begin puts its registers, after the five that it saves
};

class Kov7PerfQuery : public testing::TestWithParam<QueryCase> {};

TEST_P(Kov7PerfQuery, IsOneUnbrokenSequence) {
    BatchRig rig({"kov7_5", GetParam().workarounds});
    rig.UsePerfCounterQueue();
    const auto marker = rig.EnqueueMarker();
    const RawBatch batch = rig.TakeBatch();

    const uint32_t size = GetParam().size;
    // The register at 0x2360 is stored first and loaded back last in each half. The batch's first
    // 13 dwords put the begin at byte 52. In the short case the begin ends at 52 + 236 = 288, so
    // its 12-byte load is at 276 and the end follows at 288 with no gap.
    EXPECT_EQ(batch.PositionsOf({0x12000001, 0x2360}), (Dwords{52, 52 + size}));
    EXPECT_EQ(batch.PositionsOf({0x14800001, 0x2360}), (Dwords{40 + size, 40 + 2 * size}));
    EXPECT_EQ(batch.OffsetsPatchedInto(kTimestamp, 8), (Dwords{960, 968}));

    const Dwords expected = Joined({{664, 668, 668, 668, 668}, GetParam().stores});
    const Dwords stores = batch.OffsetsPatchedInto({0x12000001}, 8);
    // The list holds the stores of both halves in stream order, so the begin is checked from the
    // front and the end from the back.
    EXPECT_EQ(Dwords(stores.begin(), stores.begin() + expected.size()), expected);
    EXPECT_EQ(Dwords(stores.end() - 2, stores.end()), (Dwords{652, 680}));
    // The begin stores the register with 12 bytes and then sets it. 8 bytes into that second
    // command is the new value, of which only the low twelve bits are compared.
    EXPECT_EQ(batch.commands[(52 + 20) / 4] & 0xFFF, 0x17u) << "it samples its own context";
    const bool isLong = size == 852;
    // The two reports are 320 bytes apart. The long form writes them with another command, and it
    // alone also stores register 0x28AC, at 184 and at 184 + 320 = 504.
    EXPECT_EQ(isLong ? batch.OffsetsPatchedInto({0x10000002, 0}, 8) : batch.OffsetsPatchedInto({0x14000001}, 4),
              (Dwords{0, 320}));
    EXPECT_EQ(batch.OffsetsPatchedInto({0x12000001, 0x28AC}, 8), (isLong ? Dwords{184, 504} : Dwords{}));
}

INSTANTIATE_TEST_SUITE_P(
    , Kov7PerfQuery,
    testing::Values(QueryCase{"Short", {}, 236, {648, 676, 256, 260, 264, 268, 664}},
                    QueryCase{"Long", {Workaround::LongPerfQuery}, 852, {648, 676, 256, 260, 264, 268, 4, 192, 196}},
                    QueryCase{"WithoutClockCounters", {Workaround::SkipPerfClockCounters}, 188, {648, 676, 664}}),
    [](const auto& info) { return info.param.name; });

TEST(Kov7Stream, APerformanceQueryIsASegmentAndMaySampleEveryContext) {
    BatchRig rig({"kov7_5",
                  {Workaround::PerfControlWithoutContext, Workaround::SegmentMarkers},
                  {SkuFeature::BatchSegments, SkuFeature::SegmentScheduling}});
    rig.UsePerfCounterQueue();
    const auto marker = rig.EnqueueMarker();
    const RawBatch batch = rig.TakeBatch();
    EXPECT_EQ(batch.Count(SetRegister(0x2360, 0x15)), 2);
    // Each half stands between two markers of 8 bytes, so it takes 236 + 16 = 252 bytes. The
    // opening marker at 52 puts the query at 60, and the closing one follows after 236 more.
    EXPECT_EQ(batch.PositionsOf({0xFFFF0001}), (Dwords{52, 52 + 252}));
    EXPECT_EQ(batch.PositionsOf({0xFFFF0000}), (Dwords{60 + 236, 60 + 236 + 252}));
}

// No program for this generation has a scheduler, so the command is put together by hand.
TEST(Kov7Stream, AParentItsBlockAndTheScheduler) {
    UseSettings([](COCLDebugSettings& settings) { settings.ForceOclVersion = 2; });
    BatchRig rig({"kov7_5"});
    COCLContext& context = *rig.context.Get()->object;
    const auto parent = rig.Make(KernelWith(DataParameter(22, 0, 0)));
    const auto block = rig.Make(KernelWith(ExecutionEnvironment(32, {1})));
    CraftedKernel sixBuffers = CraftedKernel::WithOneBuffer();
    // With the buffer it starts with, this makes six, whose states lie 32 bytes apart. The checks
    // at the end find the scheduler's buffers by that distance.
    for (uint32_t i = 1; i < 6; ++i) sixBuffers.Add(Token(11, {i, 32 * i}));
    const auto scheduler = sixBuffers.Create(rig.context);
    scheduler.Get()->object->MarkAsScheduler();

    std::vector<std::unique_ptr<CHostAllocation>> memory;
    const auto allocate = [&] {
        // The surface points into the allocation itself and not into the vector, so it stays valid
        // while the vector grows. The allocations live until the end of the test, when the batch
        // has been read.
        return QueueSurface{&memory.emplace_back(AllocateZeroedGpuBlock(8192, LumoUsage::Buffer))->resource, 8192};
    };
    const DeviceEnqueueSurfaces surfaces{allocate(), allocate(), allocate(), allocate(),
                                         {},         {},         allocate(), {block.Get()->object}};
    const QueueSurface heap = allocate();
    // This has to come right after the heap's own allocation, since back() is whichever was made
    // last.
    std::byte* const heapBase = memory.back()->Bytes();
    const CPoolUnit stampSlot = context.StampPool().Allocate();
    // Both records share one heap and one descriptor table at byte 192. Each needs its own offset
    // and its own entry, or the second would overwrite the first.
    const auto prepare = [&](CDispatchRecord& record, cl_kernel kernel, uint32_t offset, uint32_t entry) {
        record = {.commandType = CL_COMMAND_NDRANGE_KERNEL,
                  .kernel = kernel->object,
                  .range = {.simdSize = 16, .regions = {{}}},
                  .deviceEnqueue = surfaces,
                  .stamp = 5,
                  .stampSlot = &stampSlot};
        record.state = {heap.resource, heapBase, heap.size, 0, offset, heap.size};
        record.descriptors = {heapBase + 192, 192, entry};
        LayOutDispatchState(record, context.Device());
        Check(PrepareDispatchState(record, context.Device()));
    };
    CCommandDescriptor command(CL_COMMAND_NDRANGE_KERNEL, 1);
    command.scheduler = std::make_unique<CDispatchRecord>();
    // A descriptor takes 32 bytes, so entry 30 ends at 192 + 31 * 32 = 1184, below the parent's
    // state at 2048. The parent in turn has to fit below the scheduler's 4096.
    prepare(command.First(), parent, 2048, 0);
    prepare(*command.scheduler, scheduler, 4096, 30);

    const auto stream = CreateCommandStreamForDevice(context);
    ASSERT_TRUE(stream->Init() && stream->SubmitCommand(command) && stream->FlushBatch());
    const RawBatch batch = rig.TakeBatch();

    EXPECT_EQ(batch.Count(SetRegister(0xB020, 0x020400A1)), 1);
    // Entry 0 gives 192 for the parent, and entry 30 gives 192 + 960 = 0x480 for the scheduler.
    // The one in between is the block's, whose descriptor the next check reads at the same 7 * 32.
    EXPECT_EQ(batch.OffsetsPatchedInto(kStartPointer, 8), (Dwords{192, 7 * 32, 0x480}));
    EXPECT_EQ(rig.MemoryAt(batch, {0, 1, 7 * 32}, 8), (Dwords{0, 0, 2048, 0, 6 << 16, 1 << 21, 0, 0}));
    EXPECT_EQ(batch.Count(Joined({kFlushWrites, {0x7A000003, 0x00100480}})), 1) << "the parent writes no stamp";
    const Dwords call = Joined({kFlushWrites, {0x7A000003, 0x00100490, 0, 0, 0, 0x70040000, 30, 0x18C02100}});
    // The stamp 5 reports the command as done, so it may come only after the call through which
    // the blocks run.
    EXPECT_GT(batch.PositionOf({0x7A000003, 0x00104480, 0, 5}), batch.PositionOf(call));
    // The pattern is 13 dwords long, so byte 52 is the first dword after it, the target of the
    // call. It has to lie in the buffer that the scheduler gets as its fourth argument, whose
    // state is 3 * 32 bytes into the scheduler's heap.
    EXPECT_EQ(batch.PatchAt(batch.PositionOf(call) + 52).allocationIndex,
              batch.PatchAt(kState + 256 + 3 * 32 + 4).allocationIndex);

    // The address in the scheduler's first surface state leads to the buffer whose header is read
    // here.
    const Dwords header = rig.MemoryAt(batch, batch.PatchAt(kState + 256 + 4), 19);
    EXPECT_EQ(Dwords(header.begin() + 14, header.end()), (Dwords{32, 4096 + 64, 8192, 2048 + 64, 0x480}));

    command.First().commandType = CL_COMMAND_SVM_FREE;
    // A command of a type that the stream does not take has to be refused before anything is
    // written, which leaves the batch empty as after the flush.
    EXPECT_FALSE(stream->SubmitCommand(command));
    EXPECT_TRUE(stream->IsBatchEmpty());
}

// The sampler reads past the end of a view, and only a whole buffer is padded for that.
TEST(Kov7Stream, AnImageOverASubBufferBypassesTheCache) {
    BatchRig rig({"kov7_5"});
    // The view is 64 bytes long and starts at byte 1024 of the parent, so a read past its end
    // lands in the parent's other data.
    const cl_buffer_region part{1024, 64};
    const auto subBuffer = Create(clCreateSubBuffer, rig.buffer, 0, CL_BUFFER_CREATE_TYPE_REGION, &part);
    const auto image = rig.MakeImageOver(subBuffer);
    const auto other = rig.MakeBuffer(64);
    const auto kernel = KernelWith(Token(12, {1, 1, 32})).Create(rig.context);
    SetArgs(kernel, other, image);
    rig.Enqueue(kernel);
    // The image's state is at heap offset 32, and the upper half of its dword 5 holds the cache
    // setting. An ordinary buffer has CacheValue(261) in that place.
    EXPECT_EQ(rig.TakeBatch().State(32, 6)[5] >> 16, CacheValue(274));
}

}  // namespace
