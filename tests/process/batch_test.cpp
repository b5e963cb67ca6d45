// How commands fill a batch, and what is left of one that does not fit.

#include <algorithm>

#include "builtins/embedded_programs.h"
#include "command_stream/batch_buffer.h"
#include "command_stream/command_stream.h"
#include "command_stream/gpu_commands_kov8.h"
#include "shared/source/context.h"
#include "shared/source/platform.h"
#include "sim/graphics/opengl.h"
#include "support/batch_rig.h"
#include "support/creation.h"
#include "support/device_queues.h"
#include "support/memory_objects.h"
#include "support/sharing.h"

using namespace quarn_test;
using namespace QUARN;

namespace {

struct Generation {
    const char* adapter;
    uint32_t walker;
    uint32_t stateBases;
    uint32_t systemRoutine;

    bool IsKov7() const { return adapter == std::string_view("kov7_5"); }
    // Where the driver patches the address of the state at this offset, and that of its control surface.
    uint32_t AddressField(uint32_t state) const { return RawBatch::kStateArea + state + (IsKov7() ? 4 : 32); }
    uint32_t McsField(uint32_t state) const { return RawBatch::kStateArea + state + (IsKov7() ? 24 : 40); }
    uint32_t CacheControlOf(const RawBatch& batch, uint32_t state) const {
        return IsKov7() ? batch.State(state, 6)[5] >> 16 & 0xF : batch.State(state, 2)[1] >> 24;
    }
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

TEST_P(Batches, KernelDebuggingSetsItsRegistersAndBindsTheDebugSurface) {
    const bool isKov7 = GetParam().IsKov7();
    UseSettings([](COCLDebugSettings& settings) { settings.KernelDebugMode = 1; });
    const auto copyKernels = isKov7 ? embedded::kCopyKov7_5 : embedded::kCopyKov8;
    PlatformInstance.Overrides().copyKernels.assign(copyKernels.begin(), copyKernels.end());
    BatchRig rig({GetParam().adapter});
    rig.Enqueue(rig.Make(CraftedKernel::WithOneBuffer().Add(Token(10, {64, 0, 0}))));
    const RawBatch batch = rig.TakeBatch();

    EXPECT_EQ(batch.Count({GetParam().systemRoutine}), 1);
    EXPECT_EQ(batch.Count({0x11000001, 0x20C0, 0x00100010, 0x11000001, 0xE400, 0x10}), 1);
    EXPECT_EQ(batch.Count({0x11000001, 0xE700, 0x10}), isKov7 ? 1 : 0);
    EXPECT_EQ(batch.State(64, 1), Dwords{0x87FC0000});
    EXPECT_TRUE(batch.IsWritten(GetParam().AddressField(64)));
}

TEST_P(Batches, HoldNoMoreMemoryThanTheDeviceHas) {
    // That leaves 8 MB of global memory.
    BatchRig rig({.name = GetParam().adapter, .memorySize = 20 << 20});
    const auto kernel = rig.Make();
    const auto enqueueOn = [&](uint32_t megabytes) {
        const auto buffer = rig.MakeBuffer(megabytes << 20);
        SetArgs(kernel, buffer);
        rig.Enqueue(kernel);
    };
    for (const uint32_t megabytes : {3, 3, 3}) enqueueOn(megabytes);
    std::vector<int> walkers;
    for (const RawBatch& batch : rig.TakeBatches()) walkers.push_back(batch.Count({GetParam().walker}));
    EXPECT_EQ(walkers, (std::vector{2, 1}));

    enqueueOn(9);
    EXPECT_EQ(clFlush(rig.queue), CL_OUT_OF_RESOURCES);
    EXPECT_TRUE(rig.TakeBatches().empty());
}

TEST_P(Batches, MarkersCountEachTypeOfCommandApart) {
    UseSettings([](COCLDebugSettings& settings) { settings.EmitCommandMarkers = 1; });
    BatchRig rig({GetParam().adapter});
    Check(clEnqueueBarrier(rig.queue));
    const auto marker = rig.EnqueueMarker();
    Check(clEnqueueBarrier(rig.queue));
    // The third is written twice, since it no longer fits.
    const auto kernel = rig.Make(WithStateBytes(6400));
    for (int i = 0; i < 3; ++i) rig.Enqueue(kernel);

    Dwords markers;
    for (const RawBatch& batch : rig.TakeBatches()) {
        std::ranges::copy_if(batch.commands, std::back_inserter(markers), [](uint32_t d) { return d >> 16 == 0x1C; });
    }
    Dwords expected;
    for (const uint32_t tag : {0x1400, 0xF800, 0x1401, 0xC000, 0xC001, 0xC002}) {
        expected.insert(expected.end(), 2, 0x001C0000 | tag);
    }
    EXPECT_EQ(markers, expected);
}

TEST_P(Batches, AnImageThatSharesItsBufferBypassesTheCache) {
    BatchRig rig({GetParam().adapter});
    ASSERT_NE(CacheValue(274), CacheValue(261));
    const auto image = rig.MakeImageOver(rig.buffer);
    const auto other = rig.MakeBuffer(4096);
    const auto kernel = CraftedKernel::WithOneBuffer().Add(Token(12, {1, 1, 64})).Create(rig.context);
    const size_t origin[] = {0, 0, 0}, middle[] = {32, 0, 0}, half[] = {32, 1, 1};

    for (const cl_mem buffer : {other.Get(), rig.buffer.Get()}) {
        const bool isAliased = buffer == rig.buffer.Get();
        SetArgs(kernel, buffer, image);
        rig.Enqueue(kernel);
        EXPECT_EQ(GetParam().CacheControlOf(rig.TakeBatch(), 64) == CacheValue(274), isAliased);

        // The destination's state is the last to be patched.
        Check(clEnqueueCopyImage(rig.queue, rig.MakeImageOver(buffer), image, origin, middle, half, NO_EVENTS));
        const RawBatch batch = rig.TakeBatch();
        const uint32_t state = batch.patches.back().position - GetParam().AddressField(0);
        EXPECT_EQ(GetParam().CacheControlOf(batch, state) == CacheValue(274), isAliased);
    }
}

// With the properties of a context that shares with it.
struct Window {
    sim::graphics::GLWindow window;
    const cl_context_properties properties[5] = {CL_GL_CONTEXT_KHR, Property(window.Context()), CL_WGL_HDC_KHR,
                                                 Property(window.DeviceContext()), 0};
};

Owned<cl_mem> ShareAndAcquire(const Harness& harness, const sim::graphics::GLObject& texture, GLTarget target) {
    Owned<cl_mem> image = Create(clCreateFromGLTexture, harness.context, CL_MEM_READ_ONLY,
                                 static_cast<cl_GLenum>(target), 0, texture.Name());
    const cl_mem handle = image;
    Check(clEnqueueAcquireGLObjects(harness.queue, 1, &handle, NO_EVENTS));
    return image;
}

TEST_P(Batches, ListASharedResourceOnceAndItsControlSurfaceBesideIt) {
    UseAdapter(GetParam().adapter);
    const Window gl;
    BatchRig rig({GetParam().adapter}, gl.properties);
    constexpr GLTarget kTarget = GLTarget::Texture2DMultisample;
    const sim::graphics::GLObject texture({kTarget, GLFormat::R32Float, 8, 8, 1, 1, 1, 4, true});
    const auto first = ShareAndAcquire(rig, texture, kTarget);
    const auto second = ShareAndAcquire(rig, texture, kTarget);
    const auto kernel = rig.BuildKernel(R"(
        #pragma OPENCL EXTENSION cl_khr_gl_msaa_sharing : enable
        kernel void k(read_only image2d_msaa_t a, read_only image2d_msaa_t b) {})",
                                        "k");
    rig.TakeBatches();
    SetArgs(kernel, first, second);
    rig.Enqueue(kernel);
    const RawBatch batch = rig.TakeBatch();

    // Each image has its address and that of its control surface.
    const std::span patches = std::span(batch.patches).last(4);
    const uint32_t state = patches[0].position - GetParam().AddressField(0);
    EXPECT_EQ(patches[0].allocationIndex, patches[2].allocationIndex);
    EXPECT_NE(patches[0].allocationIndex, patches[1].allocationIndex);
    EXPECT_EQ(patches[1].position, GetParam().McsField(state));
    EXPECT_EQ(patches[1].allocationOffset, GetParam().IsKov7() ? batch.State(state, 7)[6] : 0);
    EXPECT_FALSE(batch.IsWritten(patches[0].position));
    EXPECT_EQ(batch.IsWritten(patches[1].position), !GetParam().IsKov7());
}

TEST_P(Batches, ThatTheDriverRefusesSignalNoOpenGLRelease) {
    using sim::driver::Call;
    UseAdapter(GetParam().adapter);
    const Window gl;
    const Harness harness(gl.properties);
    const sim::graphics::GLObject texture(sim::graphics::GLImageShape{.format = GLFormat::Rgba8});
    const auto image = ShareAndAcquire(harness, texture, GLTarget::Texture2D);
    const cl_mem handle = image;
    Check(clFinish(harness.queue));

    sim::driver::FailCall(Call::Render, 1);
    const cl_int enqueued = clEnqueueReleaseGLObjects(harness.queue, 1, &handle, NO_EVENTS);
    EXPECT_EQ(enqueued != CL_SUCCESS ? enqueued : clFlush(harness.queue), CL_OUT_OF_RESOURCES);
    const auto signals = sim::driver::CountCalls(Call::SignalSynchronizationObject);
    Check(clEnqueueBarrier(harness.queue));
    Check(clFinish(harness.queue));
    EXPECT_EQ(sim::driver::CountCalls(Call::SignalSynchronizationObject), signals);
}

// The driver does not patch the states of a parent kernel, so the GPU has to store the address itself.
TEST(SharedSurfaces, ReachAParentKernelAndItsChild) {
    const Window gl;
    const Harness harness(gl.properties);
    sim::graphics::GLObject texture(sim::graphics::GLImageShape{.width = 2});
    texture.Write({1, 2, 3, 4, 5, 6, 7, 8});
    const auto image = ShareAndAcquire(harness, texture, GLTarget::Texture2D);
    const auto deviceQueue = MakeDeviceQueue(harness, CL_QUEUE_ON_DEVICE_DEFAULT, 0);
    const auto kernel = harness.BuildKernel(R"(
        kernel void k(global int* out, read_only image2d_t image) {
            out[0] = read_imageui(image, (int2)(0, 0)).y;
            enqueue_kernel(get_default_queue(), CLK_ENQUEUE_FLAGS_WAIT_KERNEL, ndrange_1D(1),
                           ^{ out[1] = read_imageui(image, (int2)(1, 0)).z; });
        })",
                                            "k", "-cl-std=CL2.0");
    const auto out = harness.MakeBuffer(std::vector<int>(2));
    SetArgs(kernel, out, image);
    harness.Launch(kernel, {{1}});
    EXPECT_EQ(harness.ReadBuffer<int>(out), (std::vector{2, 7}));
}

// Workarounds add commands around every walker and every stamp. The GPU must still get through them.
TEST_P(Batches, RunOnTheGpuWithEveryWorkaround) {
    using enum Workaround;
    using enum SkuFeature;
    UseAdapter(AdapterChoice{GetParam().adapter,
                             {DoubleMediaFlush, NoPreemptionAroundWalker, ForceLocalMemoryForUnevenGroups,
                              ExtraMediaFlush, LocalMemoryModeRegister, SegmentMarkers, FlagWalkerInRegister},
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

// The driver refuses a patch location outside its batch, and the sanitizers catch what goes astray on the host.
TEST_P(Batches, AKernelWithAnyPatchListIsRefusedOrMakesASoundBatch) {
    BatchRig rig({GetParam().adapter});
    CraftedKernel original = CraftedKernel::WithOneBuffer();
    original.Add(Token(12, {1, 4, 64})).Add(Token(16, {2, 1, 32})).Add(Token(5, {32, 1, 48})).Add(Token(24, {128, 4}));
    original.Add(DataParameter(1, 3, 16, 8)).Add(DataParameter(8, 4, 24)).Add(DataParameter(9, 1, 28));
    original.Add(DataParameter(2, 0, 0)).Add(ArgumentInfo(3, {"__private", "NONE", "n", "long", ""}));
    original.Add(Token(27, {4, 'a'})).Add(Token(28, {0, 4, 'b'})).Add(Token(37, {32})).Add(Token(18, {0, 1024}));
    original.Add(ExecutionEnvironment(16, {0, 0, 0, 0, 0, 1, 1, 1})).Add(Token(22, {0x01010100, 0, 0}));
    original.Add(GetParam().IsKov7() ? Token(29, {0, 160}) : Token(33, {0, 192, 4, 0}));
    const cl_image_format format{CL_R, CL_UNSIGNED_INT8};
    const auto image = Create(clCreateImage2D, rig.context, 0, &format, 4, 4, 0, nullptr);
    const auto sampler = MakeSampler(rig.context, CL_FALSE, CL_ADDRESS_CLAMP);

    const Dwords patchList = Joined(original.tokens);
    size_t refused = 0;
    size_t submitted = 0;
    for (size_t word = 0; word < patchList.size(); ++word) {
        for (const uint32_t value : {0u, 1u, 8u, 30u, 60u, 252u, patchList[word] + 1, 0x7FFFFFFCu, 0xFFFFFFFFu}) {
            CraftedKernel mutant = original;
            mutant.tokens = {patchList};
            mutant.tokens[0][word] = value;
            cl_int code = CL_SUCCESS;
            const auto kernel = mutant.Create(rig.context, &code);
            refused += code == CL_INVALID_BINARY;
            if (code != CL_SUCCESS) continue;

            // Any of these calls may be refused as well.
            SetArg(kernel, 0, rig.buffer);
            SetArg(kernel, 1, image);
            SetArg(kernel, 2, sampler);
            SetArg(kernel, 3, cl_long{});
            SetArg(kernel, 4, LocalMemory{8});
            submitted += EnqueueKernel(rig.queue, kernel, {{1}}) == CL_SUCCESS && clFinish(rig.queue) == CL_SUCCESS;
        }
    }
    EXPECT_GT(refused, patchList.size());
    EXPECT_GT(submitted, patchList.size());
}

INSTANTIATE_TEST_SUITE_P(, Batches,
                         testing::Values(Generation{"kov8-patched", 0x7105000D, 0x6101000E, 0x61020001},
                                         Generation{"kov7_5", 0x71050009, 0x61010008, 0x61020000}),
                         [](const auto& info) { return info.param.IsKov7() ? "Kov7" : "Kov8"; });

TEST(CommandStream, NotesReachTheApplicationThroughItsMask) {
    const cl_context_properties properties[] = {CL_CONTEXT_DEBUG_FLAGS_ZORVA, 0x6, 0};
    Harness harness(properties);
    const auto stream = CreateCommandStreamForDevice(*harness.context.Get()->object);
    stream->NotifyContext("hidden", 0x9);
    stream->NotifyContext("shown", 0x3);
    EXPECT_EQ(harness.TakeNotifications(), Texts{"shown"});
}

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
    EXPECT_EQ(batch.GetRemainingSpace(), 0x20000u - 16384);
    EXPECT_TRUE(batch.Fits({.commandBytes = 0x20000 - 16384}));
    EXPECT_FALSE(batch.Fits({.commandBytes = 0x20000 - 16380}));

    fragment.StartBehind(batch);
    fragment.BeginDispatchState(64);
    fragment.PatchState(32, {.allocation = 1});
    batch.Append(fragment);
    EXPECT_EQ(batch.KmdContext().patchLocationList[0].PatchOffset, 0x20000u - 16384 + 32);
}

}  // namespace
