// The batches of the Kov8 stream, dword by dword.

#include "support/batch_rig.h"
#include "support/creation.h"
#include "support/device_queues.h"

using namespace quarn_test;
using QUARN::COCLDebugSettings;
using QUARN::SkuFeature;
using QUARN::Workaround;

namespace {

// Enqueues OpenCL work on a BatchRig built for a chosen device, workarounds and features, then
// inspects the batch that TakeBatch returns: its command dwords, its patches, its allocation list
// and the surface states that start at kStateArea. ASimpleDispatch spells out one complete batch
// and is the baseline; most later tests look only for the dwords, patch offsets or heap contents
// that differ from it. Tests that change settings do so before they build the rig. One test uses a
// Harness instead, runs its kernel and checks the computed result.
constexpr uint32_t kAll = 0xFFFFFFFF;
constexpr uint32_t kState = RawBatch::kStateArea;
// Address fields in these patterns are zero because the batch carries addresses as patches, so a
// test checks the pattern with Count and the target with PatchAt or OffsetsPatchedInto.
const Dwords kFlush{0x7A000004, 0x001004A0, 0, 0, 0, 0};
// Only the opening two dwords, so that a test can either match any such write or join the address
// and value it expects, as in {0, 0, 1, 0}.
const Dwords kWriteData{0x7A000004, 0x001044A0};
const Dwords kTimestamp{0x7A000004, 0x0010C4A0, 0, 0, 0, 0};
// Two fields of this command are patched: the dword at byte 8 takes the heap offset of the
// interface descriptor and the one at byte 16 the instruction allocation. In ASimpleDispatch it
// starts at byte 292, hence the patches at 300 and 308.
const Dwords kStartPointer{0x7A000004, 0x00104890, 0, 0, 0, 0};
const Dwords kAtomic{0x17892501, 0, 0};
// The opening dword alone matches a walker whatever its descriptor index, payload or group counts.
const Dwords kWalker{0x7105000D};
const Dwords kStateBases{0x6101000E};
const Dwords kIndirectPayload = Token(22, {0x01010100, 0x0100, 0});

Dwords SetRegister(uint32_t offset, uint32_t value) { return {0x11000001, offset, value}; }
CraftedKernel KernelWith(const Dwords& token) { return CraftedKernel::WithOneBuffer().Add(token); }

// Positions are in bytes and commands is indexed in dwords, hence the division by 4. The cache
// value sits in the upper half of the third dword after the opcode, where ASimpleDispatch expects
// CacheValue(261) << 16.
uint32_t StatelessCacheValue(const RawBatch& batch) {
    return batch.commands[batch.PositionOf(kStateBases) / 4 + 3] >> 16;
}

TEST(Kov8Stream, ASimpleDispatch) {
    BatchRig rig({"kov8"});
    rig.Enqueue(rig.Make());
    const RawBatch batch = rig.TakeBatch();

    // The cache value is shifted into the low bits of a base-address dword, and the | 1 added
    // below sits beside it in bit 0.
    const uint32_t heap = CacheValue(268) << 4;
    EXPECT_EQ(batch.commands, Joined({
                                  {0x0015108A, 0x43401010, 0, 0, 0, 0, 0xC000, 0},
                                  kFlush,
                                  {0x69040000, 0x780E0000, 0},
                                  {0x7A000004, 0x00502000, 0, 0, 0, 0},
                                  {0x7A000004, 0x08102000, 0, 0, 0, 0},
                                  SetRegister(0x7034, 0x80000140),
                                  kFlush,
                                  SetRegister(0x7300, 0),
                                  kFlush,
                                  {0x69040002},
                                  {0x6101000E, heap | 1, 0, CacheValue(261) << 16, heap, 0, heap | 1, 0, heap | 1, 0,
                                   CacheValue(271) << 4, 0, 0xFFFFF001, 0x85000001, 0xFFFFF001, 0xFFFFF000},
                                  {0x70000007, 0, 0, 0x00A001C0, 0, 0x7C0, 0, 0, 0},
                                  kStartPointer,
                                  {0x14800002, 0x2678, 0, 0},
                                  {0x70040000, 0x80},
                                  kAtomic,
                                  {0x70020002, 0, 0x800, 0xC0},
                                  {0x70040000, 0x80},
                                  kAtomic,
                                  {0x70010002, 0, 256, 0x4100},
                                  {0x7105000D, 0, 0, 0, 0x40000001, 0, 0, 2, 0, 0, 1, 0, 1, kAll, kAll},
                                  {0x7A000004, 0x001044A0, 0, 0, 1, 0, 0, 0},
                              }));

    // Indices into the allocation list. They start at 1 because entry 0 is a null handle, as the
    // check on allocations[0] shows.
    enum : uint32_t { Heap = 1, Buffer, Instructions, Stamp };
    // Each patch gives its byte position, the allocation index, the offset within that allocation
    // and a driver id, the last two being zero when left out. Positions follow from the dwords
    // above: the state-base command starts at 192, so 216 is its dword 6, whose low bits the
    // offset repeats. The final patch lies in the state area, at the address dword of the buffer's
    // surface state.
    EXPECT_EQ(batch.patches, (std::vector<Patch>{{216, Heap, heap | 1, 0xC0000},
                                                 {300, Heap, 0xC0},
                                                 {308, Instructions},
                                                 {324, Heap, 0xC0},
                                                 {344, Stamp, 8},
                                                 {380, Stamp, 8},
                                                 {472, Stamp},
                                                 {kState + 32, Buffer}}));
    Dwords written;
    for (const auto& allocation : batch.allocations) written.push_back(allocation.Flags);
    // A flag of 1 marks an allocation the batch writes. Here these are the buffer and the stamp,
    // while the heap and the instructions are only read.
    EXPECT_EQ(written, (Dwords{0, 0, 1, 0, 1}));
    EXPECT_EQ(batch.allocations[0].hAllocation, 0u);

    EXPECT_EQ(rig.MemoryAt(batch, batch.PatchAt(300), 8), (Dwords{0, 0, 0, 0x40C0, 0, 3 << 16, 2, 1}));
    // The cross-thread data is loaded from heap offset 0x4100 and the buffer pointer lies 8 bytes
    // into it. The same address must appear in dword 8 of the surface state, which is the field
    // patched at kState + 32.
    const uint32_t address = rig.MemoryAt(batch, {0, Heap, 0x4108}, 1)[0];
    EXPECT_EQ(batch.State(0, 10),
              (Dwords{0x87FC0000, CacheValue(261) << 24, 0x001F007F, 0, 0, 0x4000, 0, 0, address, 0}));
}

TEST(Kov8Stream, LaterDispatchesShareAndWidenTheStateBlock) {
    BatchRig rig({"kov8", {Workaround::LocalMemoryModeRegister}, {SkuFeature::LargeL3, SkuFeature::LargeL3Banks}});
    rig.Enqueue(rig.Make());
    rig.Enqueue(rig.Make(KernelWith(Token(15, {0, 5000})).Add(kIndirectPayload)));
    rig.Enqueue(rig.Make());
    const RawBatch batch = rig.TakeBatch();

    // Three dispatches share one set of state bases and one L3 setting, so what the second kernel
    // needs must reach back into commands that were already there for the first.
    EXPECT_EQ(batch.Count(kStateBases), 1);
    EXPECT_EQ(batch.Count(SetRegister(0x7034, 0x60000321)), 1);
    EXPECT_EQ(batch.Count(SetRegister(0x7300, 0x40000000)), 1);

    // The second kernel reads its payload through the indirect-object base, which the first did not need.
    const uint32_t bases = batch.PositionOf(kStateBases);
    EXPECT_EQ(batch.PatchAt(bases + 32), (Patch{bases + 32, 1, CacheValue(268) << 4 | 1, 0xC0000}));
    // Dword 14 is 0xFFFFF001 when no kernel uses the indirect base. It now takes 0x85000001, the
    // value that dword 13 holds for the heap base in ASimpleDispatch.
    EXPECT_EQ(batch.commands[bases / 4 + 14], 0x85000001u);
    EXPECT_EQ(batch.Count({0x00A001C0, 0, 0x07820000}), 1);
    // The walker names descriptor 1 and 256 bytes of payload at heap offset 0x4240. The second
    // kernel therefore needs no constant load, and the next line finds two loads for three
    // dispatches.
    EXPECT_EQ(batch.Count({0x7105000D, 1, 256, 0x4240}), 1);
    EXPECT_EQ(batch.Count({0x70010002}), 2);

    // Its states follow those of the first, and 5000 bytes of local memory take 8 KB.
    EXPECT_EQ(batch.State(256 + 192, 1), Dwords{256});
    // Descriptors are 32 bytes apart, so the second follows the first from 0xC0 to 0xE0. The upper
    // half of dword 6 codes the local memory, 2 for 8 KB, and the lower half the threads in a
    // group.
    const Dwords descriptor = rig.MemoryAt(batch, {0, 1, 0xE0}, 8);
    EXPECT_EQ(std::tie(descriptor[4], descriptor[6]), std::tuple(256u, 0x00020002u));
}

TEST(Kov8Stream, AForcedL3ConfigurationYieldsToLocalMemory) {
    UseSettings([](COCLDebugSettings& settings) { settings.L3ConfigOverride = 2; });
    BatchRig rig({"kov8"});
    rig.Enqueue(rig.Make());
    // The override replaces the 0x80000140 of a plain dispatch. Once a kernel asks for even 4
    // bytes of local memory, the register gets 0x60000121 and the override no longer shows.
    EXPECT_EQ(rig.TakeBatch().Count(SetRegister(0x7034, 0x00418140)), 1);
    rig.Enqueue(rig.Make(KernelWith(Token(15, {0, 4}))));
    EXPECT_EQ(rig.TakeBatch().Count(SetRegister(0x7034, 0x60000121)), 1);
}

TEST(Kov8Stream, WithoutSvmTheGpuStoresEveryPointer) {
    BatchRig rig({"kov8-patched"});
    CraftedKernel crafted = KernelWith(Token(33, {0, 64, 16, 0})).Add(Token(11, {1, 128}));
    // A constant surface of 8 bytes whose second word points to its byte 2.
    crafted.programTokens = Joined({Token(42, {0, 8}), {0, 2}, Token(48, {0, 0, 4, 0, 1, 0})});
    const auto kernel = rig.Make(crafted);
    SetArg(kernel, 1, rig.buffer);
    rig.Enqueue(kernel);
    const RawBatch batch = rig.TakeBatch();

    // The relocation, the printf buffer and the first argument. The second has no place in the cross-thread data.
    const Dwords store{0x10000002, 0, 0, 0};
    // Byte 4 of a store is its destination and byte 12 its value. The relocation writes the
    // address of byte 2 of the constants into their byte 4. The other two go into the cross-thread
    // data at 0x4100: the printf pointer at 16, giving 0x4110, and the argument at 8, giving
    // 0x4108.
    EXPECT_EQ(batch.OffsetsPatchedInto(store, 4), (Dwords{4, 0x4110, 0x4108}));
    EXPECT_EQ(batch.OffsetsPatchedInto(store, 12), (Dwords{2, 0, 0}));
    const Patch pointee = batch.PatchAt(batch.PositionsOf(store).back() + 12);
    EXPECT_EQ(pointee.driverId, 0x200000u);
    EXPECT_EQ(pointee.allocationIndex, batch.PatchAt(kState + 32).allocationIndex);
    // Because the stores write pointers into the heap, its entry must be raised to written even
    // though an earlier use listed it as read.
    EXPECT_EQ(batch.allocations[1].Flags, 1u) << "the heap was listed for reading first";
}

TEST(Kov8Stream, WidePointersAndScratchSpace) {
    UseSettings([](COCLDebugSettings& settings) { settings.SkipBinaryPointerSizeCheck = 1; });
    BatchRig rig({"kov8-patched", {Workaround::ScratchSpaceFrom2K}});
    CraftedKernel crafted = KernelWith(Token(18, {0, 8192})).Add(ExecutionEnvironment(16, {0, 0, 0, 0, 0, 0, 0, 1}));
    crafted.pointerSize = 8;
    rig.allocationWindowPage = 0x712345;
    rig.Enqueue(rig.Make(crafted));
    const RawBatch batch = rig.TakeBatch();

    // Page 0x712345 is address 0x712345000. The first base keeps its low 32 bits, 0x12345000, with
    // the cache value and bit 0 added, and the dword after it stays 0.
    EXPECT_EQ(batch.Count({0x6101000E, 0x12345001 | CacheValue(268) << 4, 0}), 1);
    EXPECT_EQ(batch.OffsetsPatchedInto({0x70000007, 0x22}, 4), Dwords{0x22});
    // With 8-byte pointers the store grows to five dwords, since its value takes two. The value's
    // patch has driver id 0 here, against 0x200000 for the four-dword store of the previous test.
    EXPECT_EQ(batch.PatchAt(batch.PositionOf({0x10200003, 0, 0, 0, 0}) + 12).driverId, 0u);
}

TEST(Kov8Stream, EveryRegionGetsEveryWorkaround) {
    BatchRig rig({"kov8-patched",
                  {Workaround::ExtraMediaFlush, Workaround::GuardFenceKernels, Workaround::FlagWalkerInRegister,
                   Workaround::ForceLocalMemoryForUnevenGroups}});
    const auto kernel = rig.Make(KernelWith(ExecutionEnvironment(8, {0, 0, 0, 0, 0, 0, 1})));
    // At 8 items per thread, a group of 40 needs five threads.
    rig.Enqueue(kernel, {{80}, {40}});
    RawBatch batch = rig.TakeBatch();
    // Five threads do not tile a subslice of 56, so the group claims local memory.
    EXPECT_EQ(rig.MemoryAt(batch, {0, 1, 0xC0}, 8)[6], 0x00010005u);

    // Four regions, since neither size is a multiple of the group's.
    const auto uneven =
        rig.BuildKernel("kernel void k(global int* p) { p[0] = get_local_size(0); }", "k", "-cl-std=CL2.0");
    SetArgs(uneven, rig.buffer);
    rig.Enqueue(uneven, {{17, 5}, {8, 2}});
    const RawBatch regions = rig.TakeBatch();
    EXPECT_EQ(regions.Count(Joined({{0x70040000, 0}, kStartPointer})), 4);
    // The previous batch took the descriptor at 0xC0, so the four regions get the next ones, 32
    // bytes apart. That is also why the loop below counts indices from 1 to 4.
    EXPECT_EQ(regions.OffsetsPatchedInto(kStartPointer, 8), (Dwords{0xE0, 0x100, 0x120, 0x140}));
    // The kernel has one pointer argument, yet it is stored once for each region.
    EXPECT_EQ(regions.Count({0x10000002, 0, 0, 0}), 4);
    for (uint32_t index = 1; index <= 4; ++index) {
        EXPECT_EQ(regions.Count(Joined({SetRegister(0x2600, kAll), {0x7105000D, index}})), 1);
        EXPECT_EQ(regions.Count({0x70040000, 0x80 | index}), 2);
    }
    EXPECT_EQ(regions.Count(SetRegister(0x2600, 0)), 4);

    // A read-modify-write: it copies register 0xB118 into 0x2600, combines it with the operand in
    // 0x2608 and copies the result back. The two operands used below are complements, 0x08000000
    // being bit 27 alone and 0xF7FFFFFF everything else, so one update sets the guard bit and the
    // other clears it.
    const auto updateGuard = [](uint32_t operation, uint32_t operand) {
        return Joined({{0x15000001, 0xB118, 0x2600},
                       SetRegister(0x2608, operand),
                       {0x0D000003, 0x08008000, 0x08008401, operation, 0x18000031},
                       {0x15000001, 0x2600, 0xB118},
                       kFlush});
    };
    // The order matters because the guard update uses 0x2600 as its working register. The walker
    // flag shares that register, so it must be loaded after the update and directly before the
    // walker.
    EXPECT_EQ(batch.Count(Joined({updateGuard(0x10300000, 0x08000000), SetRegister(0x2600, kAll), kWalker})), 1);
    EXPECT_EQ(batch.Count(Joined({SetRegister(0x2248, 0x100),
                                  {0x70040000, 0},
                                  kWriteData,
                                  {0, 0, 1, 0},
                                  updateGuard(0x10200000, 0xF7FFFFFF),
                                  SetRegister(0x2248, 0)})),
              1);
}

TEST(Kov8Stream, TheSmallestTierPinsGroupsOfThreeThreadsAndAWorkaroundHoldsPreemption) {
    BatchRig rig({"kov8-lp",
                  {Workaround::ForceLocalMemoryForUnevenGroups, Workaround::NoPreemptionAroundWalker},
                  {SkuFeature::Tier1}});
    rig.Enqueue(rig.Make(), {{48}, {48}});
    const RawBatch batch = rig.TakeBatch();
    // A group of 48 makes three threads of 16 items, and the descriptor claims local memory
    // although the kernel asks for none.
    EXPECT_EQ(rig.MemoryAt(batch, {0, 1, 0xC0}, 8)[6], 0x00010003u);
    EXPECT_EQ(batch.Count(Joined({SetRegister(0x2248, 0x100), kStartPointer})), 1);
    // The leading kAll is the last dword of the walker, so this proves that the hold in register
    // 0x2248 is released immediately after it. The next line expects a second, separate hold
    // around the final stamp write.
    EXPECT_EQ(batch.Count(Joined({{kAll}, SetRegister(0x2248, 0)})), 1);
    EXPECT_EQ(batch.Count(Joined({SetRegister(0x2248, 0x100), kWriteData, {0, 0, 1, 0}, SetRegister(0x2248, 0)})), 1);
}

TEST(Kov8Stream, StampsAndTimestamps) {
    BatchRig rig({"kov8"});
    rig.UseProfilingQueue();
    const auto marker = rig.EnqueueMarker();
    RawBatch batch = rig.TakeBatch();
    const Dwords stamp = Joined({kWriteData, {0, 0, 1, 0}});
    // A marker runs no kernel, so the header is followed by no state setup, only by the start and
    // end timestamps and two stamp writes. The second header dword is 0x43400010, where a batch
    // with a kernel has 0x43401010.
    EXPECT_EQ(batch.commands,
              Joined({{0x0015108A, 0x43400010, 0, 0, 0, 0, 0xC000, 0}, kTimestamp, kTimestamp, stamp, stamp}));
    EXPECT_EQ(batch.OffsetsPatchedInto(kTimestamp, 8), (Dwords{0, 8}));

    const auto launch = rig.EnqueueWithEvent(rig.Make());
    batch = rig.TakeBatch();
    EXPECT_EQ(batch.OffsetsPatchedInto(kTimestamp, 8), (Dwords{0, 8}));
    // The start timestamp comes after the descriptor load, close to the walker. The end timestamp
    // on the next line is written with preemption held, before the stamp, so that whoever sees the
    // stamp finds the time already there.
    EXPECT_EQ(batch.Count(Joined({{0x70020002, 0, 0x800, 0xC0}, kTimestamp})), 1);
    EXPECT_EQ(batch.Count(Joined({SetRegister(0x2248, 0x100), kTimestamp, kWriteData})), 1);
    EXPECT_EQ(batch.Count(SetRegister(0x2248, 0)), 2);
}

TEST(Kov8Stream, APerformanceQueryKeepsItsReportsClearOfTimestamps) {
    BatchRig rig({"kov8"});
    rig.UsePerfCounterQueue();
    const auto kernel = rig.Make();
    for (const bool isMarker : {true, false}) {
        const auto event = isMarker ? rig.EnqueueMarker() : rig.EnqueueWithEvent(kernel);
        const RawBatch batch = rig.TakeBatch();
        // Byte 32 is directly after the eight-dword header, so the register stores and the first
        // report precede all other work.
        EXPECT_EQ(batch.PositionOf({0x12000002, 0x2094, 0, 0, 0x12000002, 0xA01C, 0, 0, 0x14000002, 0, 0}), 32u);
        EXPECT_EQ(batch.OffsetsPatchedInto(kTimestamp, 8), (Dwords{960, 968}));
        EXPECT_EQ(batch.OffsetsPatchedInto({0x14000002}, 4), (Dwords{0, 320}));
        // Each of the two registers has a begin and an end slot 4 bytes apart: 904 and 908 for the
        // first, 936 and 940 for the second. The reports start at 0 and 320 and the timestamps at
        // 960, so these slots lie between them.
        EXPECT_EQ(batch.OffsetsPatchedInto({0x12000002}, 8), (Dwords{904, 936, 908, 940}));
    }
}

TEST(Kov8Stream, UnalignedHostMemoryGetsBatchesOfItsOwn) {
    BatchRig rig({"kov8"});
    // The expected lists tell the batches apart by these two values, so the test would prove
    // nothing if they were equal.
    ASSERT_NE(CacheValue(261), CacheValue(262));
    const auto kernel = rig.Make();
    alignas(64) char host[2048];
    rig.Enqueue(kernel);
    // host is aligned to 64 bytes, so host + 1 cannot be. Both reads want the same cache value and
    // share a batch, which is why four commands give three batches.
    for (int i = 0; i < 2; ++i)
        Check(clEnqueueReadBuffer(rig.queue, rig.buffer, CL_FALSE, 0, 1000, host + 1, NO_EVENTS));
    rig.Enqueue(kernel);

    Dwords values;
    for (const RawBatch& batch : rig.TakeBatches()) values.push_back(StatelessCacheValue(batch));
    EXPECT_EQ(values, (Dwords{CacheValue(261), CacheValue(262), CacheValue(261)}));
}

// The parameter is the value of ForceHostCoherentPath. When true, the batch keeps cache value 261
// despite the unaligned buffer; when false, it switches to 262.
class Kov8UnalignedBuffer : public testing::TestWithParam<bool> {};

TEST_P(Kov8UnalignedBuffer, SwitchesItsBatchUnlessTheHostIsCoherent) {
    UseSettings([](COCLDebugSettings& settings) {
        settings.ZeroCopyAlignmentCheck = 0;
        // GetParam is a static member of the fixture, so the lambda can call it without capturing
        // anything.
        settings.ForceHostCoherentPath = GetParam();
    });
    BatchRig rig({"kov8"});
    alignas(64) char host[128];
    const auto unaligned = Create(clCreateBuffer, rig.context, CL_MEM_USE_HOST_PTR, 64, host + 4);
    const auto kernel = rig.Make();
    SetArgs(kernel, unaligned);
    rig.Enqueue(kernel);
    EXPECT_EQ(StatelessCacheValue(rig.TakeBatch()), CacheValue(GetParam() ? 261 : 262));
}

INSTANTIATE_TEST_SUITE_P(, Kov8UnalignedBuffer, testing::Bool());

TEST(Kov8Stream, SvmAllocationsAreResidentAndFineGrainedOnesMakeACoherentBatch) {
    BatchRig rig({"kov8"});
    const auto plain = rig.Make();
    const auto coherent = rig.Make();
    void* const svm = clSVMAlloc(rig.context, CL_MEM_READ_ONLY | CL_MEM_SVM_FINE_GRAIN_BUFFER, 4096, 0);
    // The pointer is passed to no kernel argument, so this call is how the runtime learns that the
    // kernel may reach the allocation.
    ASSERT_CL(clSetKernelExecInfo(coherent, CL_KERNEL_EXEC_INFO_SVM_PTRS, sizeof(svm), &svm));
    rig.Enqueue(plain);
    rig.Enqueue(coherent);

    const std::vector<RawBatch> batches = rig.TakeBatches();
    ASSERT_EQ(batches.size(), 2u);
    // Dword 2 of the header tells the two batches apart: bit 0x40 is set just for the fine-grained
    // one, so the two kernels cannot share a header.
    EXPECT_EQ(std::tie(batches[0].commands[2], batches[1].commands[2]), std::tuple(0u, 0x40u));
    // No command holds the address of this allocation, so its patch sits at position 0, on the
    // header's opcode, and serves to name the allocation in the list.
    const Patch residency = batches[1].PatchAt(0);
    EXPECT_EQ(residency.driverId, 0x4000000u);
    EXPECT_EQ(batches[1].allocations[residency.allocationIndex].Flags, 0u);
    clSVMFree(rig.context, svm);
}

TEST(Kov8Stream, AKernelWithHundredsOfSvmAllocationsGetsALongerListToItself) {
    BatchRig rig({"kov8"});
    const auto plain = rig.Make();
    const auto linked = rig.Make();
    std::vector<void*> nodes(300);
    for (void*& node : nodes) node = clSVMAlloc(rig.context, CL_MEM_READ_WRITE, 64, 0);
    ASSERT_CL(clSetKernelExecInfo(linked, CL_KERNEL_EXEC_INFO_SVM_PTRS, nodes.size() * sizeof(void*), nodes.data()));
    for (const cl_kernel kernel : {plain.Get(), linked.Get(), plain.Get()}) rig.Enqueue(kernel);

    Dwords listSizes;
    for (const RawBatch& batch : rig.TakeBatches()) listSizes.push_back(batch.allocations.size());
    // A plain batch lists five allocations, the null entry included. The linked kernel adds its
    // 300 nodes to those, and the plain kernels on either side stay in batches of their own.
    EXPECT_EQ(listSizes, (Dwords{5, 305, 5}));
    for (void* node : nodes) clSVMFree(rig.context, node);
}

TEST(Kov8Stream, AContextWithoutPatchListsLeavesItsOwnSurfacesOut) {
    UseSettings([](COCLDebugSettings& settings) { settings.KmdContextFlag = 1; });
    BatchRig rig({"kov8"});
    rig.Enqueue(rig.Make());
    Check(clEnqueueCopyBuffer(rig.queue, rig.buffer, rig.buffer, 0, 2048, 100, NO_EVENTS));
    // Surface patches come last in the list, as in ASimpleDispatch, so a final position below
    // kState means that neither the kernel nor the copy left one in the state area.
    EXPECT_LT(rig.TakeBatch().patches.back().position, kState);
}

TEST(Kov8Stream, AContextWithoutPatchListsStillPatchesTheTransfersOfADeviceWithoutSvm) {
    UseSettings([](COCLDebugSettings& settings) { settings.KmdContextFlag = 1; });
    BatchRig rig({"kov8-patched", {}, {SkuFeature::PatchFreeContexts}});
    Check(clEnqueueCopyBuffer(rig.queue, rig.buffer, rig.buffer, 0, 2048, 1024, NO_EVENTS));
    // The counterpart of the test above: on this device the copy's surfaces are still patched, so
    // the last position lies beyond kState.
    EXPECT_GT(rig.TakeBatch().patches.back().position, kState);
}

TEST(Kov8Stream, AContextWithoutPatchListsStillReachesEverySurface) {
    UseSettings([](COCLDebugSettings& settings) { settings.KmdContextFlag = 1; });
    Harness harness;
    const auto kernel = harness.BuildKernel(R"(
        constant int primes[] = {2, 3, 5, 7};
        kernel void k(global int* p, read_only image2d_t image) {
            int multiples[200];
            for (int i = 0; i < 200; ++i) multiples[i] = i * primes[p[0]];
            p[0] = multiples[read_imagei(image, (int2)(1, 1)).x];
        })",
                                            "k");
    const cl_image_format format{CL_R, CL_SIGNED_INT32};
    int texels[] = {0, 0, 0, 100};
    const auto image = Create(clCreateImage2D, harness.context, CL_MEM_COPY_HOST_PTR, &format, 2, 2, 0, &texels[0]);
    const auto buffer = harness.MakeBuffer(std::vector{3});
    SetArgs(kernel, buffer, image);
    harness.Launch(kernel, {{1}});
    // The buffer holds 3, so primes[3] gives 7. Texel (1, 1) of the 2 by 2 image is texels[3],
    // which is 100, and multiples[100] is 100 * 7 = 700. A wrong address for the constants, the
    // private array, the image or the buffer would spoil this result.
    EXPECT_EQ(harness.ReadBuffer<int>(buffer), std::vector{700});
}

TEST(Kov8Stream, PreemptionNeedsTheSystemRoutineAndASaveArea) {
    BatchRig rig({"kov8",
                  {Workaround::NoPreemptionWithBarrier},
                  {SkuFeature::MidThreadPreemption, SkuFeature::MidBatchPreemption}});
    rig.Enqueue(rig.Make());
    RawBatch batch = rig.TakeBatch();
    EXPECT_EQ(batch.commands[2], 4u);
    // The state bases end at byte 256, where a plain batch goes straight on to 0x70000007. Two
    // three-dword commands now come in between, and their address dwords are at 260 and 272.
    EXPECT_EQ(batch.PositionOf({0x61020001, 0, 0, 0x61040001, 0, 0, 0x70000007}), 256u);
    EXPECT_EQ(std::tuple(batch.PatchAt(260).driverId, batch.PatchAt(272).driverId), std::tuple(0xC0000u, 0xC0000u));
    EXPECT_EQ(batch.Count(SetRegister(0x2248, 0x100)), 0);

    rig.Enqueue(rig.Make(KernelWith(ExecutionEnvironment(16, {1}))));
    // The barrier kernel triggers the workaround, so preemption is held twice in its batch, while
    // the kernel before it left the register alone.
    EXPECT_EQ(rig.TakeBatch().Count(SetRegister(0x2248, 0x100)), 2);
}

class Kov8ParentKernel : public testing::TestWithParam<bool> {};

// Its stamps are written from the device queue's batch. The setting decides whether the scheduler is timed.
TEST_P(Kov8ParentKernel, EndsWithAFlushAndTheSchedulersJump) {
    UseSettings([](COCLDebugSettings& settings) { settings.TimestampsInKernelBatch = GetParam(); });
    BatchRig rig({"kov8"});
    rig.UseProfilingQueue();
    const auto deviceQueue = MakeDeviceQueue(rig, CL_QUEUE_ON_DEVICE_DEFAULT, 0);
    const auto parent = rig.BuildKernel(
        "kernel void k(global int* p) { enqueue_kernel(get_default_queue(), 0, ndrange_1D(1), ^{ *p = 1; }); }", "k",
        "-cl-std=CL2.0");
    SetArgs(parent, rig.buffer);
    const auto event = rig.EnqueueWithEvent(parent);
    const RawBatch batch = rig.TakeBatch();

    EXPECT_EQ(batch.Count(SetRegister(0x7034, 0x60000121)), 1);
    // Dword 4 of the state bases is left unpatched in ASimpleDispatch; with a parent kernel it
    // needs a patch of its own.
    EXPECT_EQ(batch.PatchAt(batch.PositionOf(kStateBases) + 16).driverId, 0xC0000u);
    EXPECT_EQ(batch.Count(Joined({SetRegister(0x2248, 0x100), kTimestamp, kFlush, SetRegister(0x2248, 0)})), 1);
    // PositionOf gives the first match, so no stamp write stands ahead of the jump.
    EXPECT_GT(batch.PositionOf(kWriteData), batch.PositionOf({0x18800101}));
    // With the setting on there are two pairs of timestamps, each at 0 and 8. With it off, a
    // single third timestamp goes to 16 after the pair.
    EXPECT_EQ(batch.OffsetsPatchedInto(kTimestamp, 8), (GetParam() ? Dwords{0, 8, 0, 8} : Dwords{0, 8, 16}));
}

INSTANTIATE_TEST_SUITE_P(, Kov8ParentKernel, testing::Bool());

TEST(Kov8Stream, MarkersCountCommandsAndAStandaloneBatchEndsItself) {
    UseSettings([](COCLDebugSettings& settings) {
        settings.EmitCommandMarkers = settings.StandaloneBatchMode = settings.PerfCounterCommandFlagB = 1;
    });
    BatchRig rig({"kov8"});
    const auto kernel = rig.Make();
    for (int i = 0; i < 3; ++i) rig.Enqueue(kernel);
    const RawBatch batch = rig.TakeBatch();

    EXPECT_EQ(batch.commands[2], 1u << 25);
    // Each of the three kernels has its number written twice, counting from 0.
    for (const uint32_t count : {0, 1, 2}) EXPECT_EQ(batch.Count({0x001CC000 | count}), 2);
    EXPECT_EQ(batch.Count({0x7A000004, 0x001045A0}), 3);
    EXPECT_EQ(batch.commands[batch.PositionOf(kStateBases) / 4 + 15], 0xFFFFF001u);
    // Other batches stop after their last stamp write, as ASimpleDispatch shows. A standalone one
    // must carry its own closing command.
    EXPECT_EQ(batch.commands.back(), 0x05000000u);
}

}  // namespace
