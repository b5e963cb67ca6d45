// How commands fill a batch, and what is left of one that does not fit.

#include "command_stream/batch_buffer.h"
#include "command_stream/gpu_commands_kov8.h"
#include "support/batch_rig.h"

using namespace quarn_test;
using namespace QUARN;

namespace {

struct Generation {
    const char* adapter;
    uint32_t walker;
    uint32_t stateBases;
    uint32_t systemRoutine;
};

class Batches : public testing::TestWithParam<Generation> {};

CraftedKernel WithStateBytes(uint32_t size) {
    CraftedKernel kernel = CraftedKernel::WithOneBuffer();
    kernel.surfaceState.resize(size / 4);
    return kernel;
}

TEST_P(Batches, ACommandThatDoesNotFitStartsTheNextBatchInFull) {
    BatchRig rig({GetParam().adapter, {}, {SkuFeature::MidThreadPreemption}});
    const auto kernel = rig.Make(WithStateBytes(6400));
    for (int i = 0; i < 5; ++i) rig.Enqueue(kernel);

    std::vector<int> walkers;
    for (const RawBatch& batch : rig.TakeBatches()) {
        walkers.push_back(batch.Count({GetParam().walker}));
        EXPECT_EQ(batch.commands[0], 0x0015108Au);
        EXPECT_EQ(batch.commands[1] >> 10 & 0x3FF, walkers.back() == 2 ? 16u : 8u);
        EXPECT_EQ(batch.Count({GetParam().stateBases}), 1);
        EXPECT_EQ(batch.Count({GetParam().systemRoutine}), 1);
    }
    EXPECT_EQ(walkers, (std::vector{2, 2, 1}));
}

TEST_P(Batches, ACommandThatNeverFitsLeavesNoTrace) {
    BatchRig rig({GetParam().adapter});
    const auto kernel = rig.Make();
    rig.Enqueue(kernel);
    const RawBatch undisturbed = rig.TakeBatch();

    // It would also have moved the batch to an L3 configuration with local memory.
    rig.Enqueue(rig.Make(WithStateBytes(16384 + 64).Add(Token(15, {0, 64}))));
    EXPECT_EQ(clFlush(rig.queue), CL_OUT_OF_RESOURCES);
    rig.Enqueue(kernel);
    const RawBatch batch = rig.TakeBatch();

    const uint32_t stateDwords = undisturbed.PositionOf({GetParam().stateBases}) / 4 + 10;
    EXPECT_EQ(batch.commands.size(), undisturbed.commands.size());
    EXPECT_EQ(Dwords(&batch.commands[0], &batch.commands[stateDwords]),
              Dwords(&undisturbed.commands[0], &undisturbed.commands[stateDwords]));
    EXPECT_EQ(batch.patches.size(), undisturbed.patches.size());
    EXPECT_EQ(batch.allocations.size(), undisturbed.allocations.size());
}

// Workarounds add commands around every walker and every stamp. The GPU must still get through them.
TEST_P(Batches, RunOnTheGpuWithEveryWorkaround) {
    using enum Workaround;
    using enum SkuFeature;
    UseAdapter(AdapterChoice{GetParam().adapter,
                             {DoubleMediaFlush, NoPreemptionAroundWalker, ForceLocalMemoryForUnevenGroups, ExtraMediaFlush,
                              LocalMemoryChickenBit, SegmentMarkers, FlagWalkerInRegister},
                             {MidBatchPreemption, MidThreadPreemption, BatchSegments, SegmentScheduling}});
    UseSettings([](COCLDebugSettings& settings) {
        settings.EmitCommandMarkers = 1;
        settings.SubmitThreshold = 1000;
    });
    Harness harness;
    const char* source = "kernel void k(global int* p) { p[get_global_id(0)] += 1; }";
    const Owned<cl_kernel> kernels[] = {harness.BuildKernel(source, "k"),
                                        harness.BuildKernel(source, "k", "-DZORVA_INDIRECT_PAYLOAD")};
    const auto counts = harness.MakeBuffer(std::vector<int>(192));
    for (const auto& kernel : kernels) SetArgs(kernel, counts);
    for (int i = 0; i < 250; ++i) Check(EnqueueKernel(harness.queue, kernels[i % 2], {{192}, {96}}));
    EXPECT_EQ(harness.ReadBuffer<int>(counts), std::vector<int>(192, 250));
}

INSTANTIATE_TEST_SUITE_P(, Batches,
                         testing::Values(Generation{"kov8-patched", 0x7105000D, 0x6101000E, 0x61020001},
                                         Generation{"kov7_5", 0x71050009, 0x61010008, 0x61020000}),
                         [](const auto& info) { return info.index == 0 ? "Kov8" : "Kov7"; });

struct BatchBuffer : testing::Test {
    BatchBuffer() {
        UseSettings([](COCLDebugSettings& settings) { settings.NullHardware = 1; });
        Device();
        EXPECT_TRUE(batch.Init());
    }

    // Tries to add a fragment that refers to these allocations.
    bool Add(const Dwords& allocations) {
        fragment.StartBehind(batch);
        for (const uint32_t allocation : allocations) fragment.MakeResident({allocation, 0, 100});
        if (!batch.Fits(batch.Measure(fragment))) return false;
        batch.Append(fragment);
        return true;
    }

    CBatchBuffer batch;
    CBatchFragment fragment;
};

TEST_F(BatchBuffer, AFullListStillTakesAnAllocationThatItHolds) {
    for (uint32_t allocation = 1; allocation < 256; ++allocation) ASSERT_TRUE(Add({allocation, allocation}));
    EXPECT_EQ(batch.ResidentBytes(), 25500u);
    EXPECT_FALSE(Add({256}));
    EXPECT_TRUE(Add({255, 1}));

    const uint32_t freePatches = batch.KmdContext().patchLocationListSize - 512;
    EXPECT_FALSE(Add(Dwords(freePatches + 1, 1)));
    EXPECT_TRUE(Add(Dwords(freePatches, 1)));
    EXPECT_FALSE(Add({1}));
}

TEST_F(BatchBuffer, AReferenceToNoAllocationSpoilsItsCommand) {
    fragment.StartBehind(batch);
    fragment.Emit(kov8::PipeControl{.address = CResourceReference{.allocation = 0}});
    EXPECT_FALSE(fragment.IsComplete());
}

TEST_F(BatchBuffer, TheStateAreaMovesToTheEndOfALargerBuffer) {
    fragment.StartBehind(batch);
    fragment.Emit(BatchHeader{});
    batch.Append(fragment);
    ASSERT_TRUE(batch.Submit({.commandBytes = 0x20000}));
    ASSERT_EQ(batch.KmdContext().commandBufferSize, 0x20000u);
    EXPECT_TRUE(batch.Fits({.commandBytes = 0x20000 - 16384}));
    EXPECT_FALSE(batch.Fits({.commandBytes = 0x20000 - 16380}));

    fragment.StartBehind(batch);
    fragment.BeginDispatchState(64);
    fragment.PatchState(32, {.allocation = 1});
    batch.Append(fragment);
    EXPECT_EQ(batch.KmdContext().patchLocationList[0].PatchOffset, 0x20000u - 16384 + 32);
}

}  // namespace
