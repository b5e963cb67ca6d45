// What the host makes of block kernels, mostly on hand-made binaries: it hides them, and describes them to the
// scheduler.

#include "command/device_queue.h"
#include "command/event.h"
#include "kernel/device_enqueue_data.h"
#include "kernel/kernel.h"
#include "sim/driver/control.h"
#include "support/crafted_kernel.h"
#include "support/device_queues.h"
#include "support/events.h"
#include "support/programs.h"
#include "support/start_up.h"

namespace quarn_test {
namespace {

using namespace QUARN;

// Its surface-state heap holds two states, then a binding table that lists them.
CraftedKernel WithTwoStates(const char* name, std::vector<Dwords> tokens) {
    return {.tokens = std::move(tokens), .surfaceState = Joined({Dwords(32), {0, 64}}), .name = name};
}

Dwords WordsAt(const void* memory, size_t byteOffset, size_t count) {
    const uint32_t* first = static_cast<const uint32_t*>(memory) + byteOffset / 4;
    return {first, first + count};
}

const Dwords kEventPool = Token(36, {0, 0, 8, 0});

// Its one argument is an image.
const CraftedKernel kParent =
    WithTwoStates("k", {Token(25, {32}), kEventPool, Token(12, {0, 4, 64}), Token(8, {128, 2, 0})});

const std::vector<Dwords> kRichTokens{
    Token(25, {64}),
    Token(8, {128, 2, 0}),
    Token(15, {0, 48}),                // static local memory
    Token(23, {4, 2, 1, 8, 1, 0, 0}),  // SIMD 8, with a barrier
    Token(12, {3, 4, 64}),             // argument 3: an image
    DataParameter(9, 3, 24),           // its width
    DataParameter(8, 2, 20, 4, 16),    // argument 2: local memory
    DataParameter(1, 1, 12),           // argument 1: a value
    DataParameter(1, 1, 16, 2, 4),     // its second piece
    Token(30, {0, 0, 8, 4}),           // argument 0: a buffer
    DataParameter(2, 0, 28),           // the local size in x
    DataParameter(2, 0, 36),           // the same again
    DataParameter(2, 0, 32, 4, 4),     // in y
};
const CraftedKernel kRichBlock = WithTwoStates("k_dispatch_0", kRichTokens);

// It reads its SIMD size, which is 16.
const CraftedKernel kPlainBlock{
    .tokens = {Token(25, {96}), DataParameter(34, 0, 92)}, .surfaceState = {}, .name = "k_dispatch_1"};

TEST(BlockKernels, TheReflectionSurfaceHasItsExactWords) {
    UseAdapter("kov8");
    const Harness harness;
    const Owned<cl_program> program = CraftProgram(harness.context, {kPlainBlock, kParent, kRichBlock});
    const Owned<cl_kernel> parent = harness.MakeKernel(program, "k");
    CDeviceEnqueueData& data = parent.Get()->object->GetDeviceEnqueueData();
    EXPECT_EQ(data.HeapSizes().bindingTable, 32u);
    EXPECT_EQ(data.HeapSizes().total, 64 * 32 + 192 + 192u);
    EXPECT_EQ(data.Surface().size, 704u);

    const ReflectionImage image{1, 2, 3, 4, 5, 6, 7, 8, 64};
    const Owned<cl_command_queue> queue = MakeDeviceQueue(harness);
    data.Refresh(*parent.Get()->object, DeviceQueueOf(queue), nullptr, {&image, 1});

    const void* surface = data.Surface().hostPointer;
    EXPECT_EQ(WordsAt(surface, 0, 19), (Dwords{2, 0, 612, 1, 76, 336, 256, 0, 8, 432, 516, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(WordsAt(surface, 76, 17), (Dwords{11, 7, 64, 0x106, 0x80040000, 0, 0, 8, 1, 4, 2, 1, 48, 1, 96, 0, 1}));
    const std::vector<Dwords> records{{1, 6, 12, 1},   {2, 4, 28, 0},   {2, 4, 32, 4},   {2, 4, 36, 0},
                                      {8, 0, 20, 16},  {49, 4, 8, 0},   {59, 4, 24, 3},  {1024, 4, 253, 0},
                                      {1024, 0, 0, 1}, {1024, 0, 0, 2}, {1024, 4, 1, 3}, {0, 0, 0, 0}};
    for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(WordsAt(surface, 144 + 16 * i, 4), records[i]) << i;
    EXPECT_EQ(WordsAt(surface, 432, 3), (Dwords{0, 0, 96}));
    EXPECT_EQ(WordsAt(surface, 516 + 92, 10), (Dwords{16, 1, 2, 3, 4, 5, 6, 7, 8, 64}));
}

TEST(BlockKernels, AFailedSearchIsMadeAgain) {
    UseAdapter("kov8");
    const Harness harness;
    const Owned<cl_program> program = CraftProgram(harness.context, {kParent, kRichBlock, kPlainBlock});
    sim::driver::FailCall(sim::driver::Call::CreateAllocation, 2);
    EXPECT_EQ(TryCreateKernel(program, "k"), CL_OUT_OF_RESOURCES);

    EXPECT_EQ(KernelNames(program), "k");
    EXPECT_EQ(TryCreateKernel(program, "k_dispatch_0"), CL_INVALID_KERNEL_NAME);
    EXPECT_EQ(harness.MakeKernel(program, "k").Get()->object->GetDeviceEnqueueData().BlockKernels().size(), 2u);
}

TEST(BlockKernels, StayVisibleBelowOpenCL20) {
    UseAdapter("kov8-lp");
    const Harness harness;
    EXPECT_EQ(KernelNames(CraftProgram(harness.context, {{.name = "k"}, {.name = "k_dispatch_0"}})), "k;k_dispatch_0");
}

TEST(BlockKernels, OneThatCannotBeDescribedOrCannotPrintIsRefused) {
    UseAdapter("kov8");
    const Harness harness;
    std::vector<Dwords> fivePlaces{Token(25, {32})};
    for (uint32_t place = 0; place < 5; ++place) fivePlaces.push_back(DataParameter(5, 0, 4 * place));
    const std::vector<Dwords> unlistedImage{Token(12, {0, 4, 64}), Token(8, {128, 1, 0})};
    const std::vector<Dwords> moreBindingsThanStates{Token(8, {0, 3, 0})};
    for (const std::vector<Dwords>& tokens : {fivePlaces, unlistedImage, moreBindingsThanStates}) {
        EXPECT_EQ(TryCreateKernel(CraftProgram(harness.context, {kParent, WithTwoStates("k_dispatch_0", tokens)}), "k"),
                  CL_OUT_OF_HOST_MEMORY);
    }

    const CraftedKernel silentParent = WithTwoStates("k", {Token(25, {32}), kEventPool});
    const CraftedKernel printingBlock = WithTwoStates("k_dispatch_0", {Token(25, {32}), Token(33, {0, 0, 8, 0})});
    const Owned<cl_kernel> parent =
        harness.MakeKernel(CraftProgram(harness.context, {silentParent, printingBlock}), "k");
    EXPECT_EQ(EnqueueKernel(harness.queue, parent, {{1}}), CL_INVALID_KERNEL);
    EXPECT_EQ(clEnqueueTask(harness.queue, parent, NO_EVENTS), CL_INVALID_KERNEL);
}

constexpr char kAddingParent[] = R"(
    kernel void parent(global int* out, int amount) {
        enqueue_kernel(get_default_queue(), CLK_ENQUEUE_FLAGS_NO_WAIT, ndrange_1D(4), ^{ atomic_add(out, amount); });
    })";

TEST(BlockKernels, ARunEndsWithItsStampsAndTheReleaseOfItsQueue) {
    UseAdapter("kov8");
    const Harness harness;
    const Owned<cl_command_queue> hostQueue = harness.MakeQueue(CL_QUEUE_PROFILING_ENABLE);
    const Owned<cl_command_queue> handle = MakeDeviceQueue(harness);
    const auto& queue = DeviceQueueOf(handle);
    const Owned<cl_kernel> parent = harness.BuildKernel(kAddingParent, "parent", "-cl-std=CL2.0");
    const Owned<cl_mem> out = harness.MakeBuffer(std::vector<int>{0});
    SetArgs(parent, out, 1);

    sim::driver::StallGpu();
    Owned<cl_event> event;
    ASSERT_CL(EnqueueKernel(hostQueue, parent, {{1}}, {}, event.Out()));
    ASSERT_CL(clFlush(hostQueue));
    const Dwords header = WordsAt(&queue.Header(), 0, 272);
    const std::byte* batch = queue.Buffer(DeviceQueueBuffer::Batch).Bytes();
    const Dwords commands = WordsAt(batch, 102400, 28);
    sim::driver::ResumeGpu();

    const auto high = [](uint32_t address) { return address >> 31 ? ~0u : 0; };
    const uint32_t tag = AddressOf(event.Get()->object->CompletionTag().cpuAddress);
    const uint32_t slot = commands[8];
    const uint32_t ticks = AddressOf(event.Get()->object->TimestampBlock()->hostPointer) + 16;
    const uint32_t busy = AddressOf(&queue.Header()) + 152;
    const std::vector<Dwords> expected{{0x7A000004, 0x001044A0, tag, 0, 1, 0},
                                       {0x7A000004, 0x001044A0, slot, high(slot), 1, 0},
                                       {0x7A000004, 0x0010C4A0, ticks, high(ticks), 0, 0},
                                       {0x11000001, 0x2248, 0},
                                       {0x7A000004, 0x001044A0, busy, high(busy), 0, 0},
                                       {0x05000000}};
    for (auto next = commands.begin(); const Dwords& command : expected) {
        EXPECT_EQ(Dwords(next, next + command.size()), command);
        next += command.size();
    }
    EXPECT_EQ((Dwords{header[16], header[18], header[21], header[32], header[38], header[231], header[233]}),
              (Dwords{765952, 0x880, ticks, 1, 1, AddressOf(batch) + 102400, 112}));
    EXPECT_CL(clFinish(hostQueue));
    EXPECT_EQ(harness.ReadBuffer<int>(out)[0], 4);
}

TEST(BlockKernels, AParentWaitsForItsOwnRunOnTheFormerDefaultQueue) {
    UseAdapter("kov8");
    const Harness harness;
    const Owned<cl_kernel> parent = harness.BuildKernel(kAddingParent, "parent", "-cl-std=CL2.0");
    const Owned<cl_mem> out = harness.MakeBuffer(std::vector<int>{0});
    const auto start = [&](int amount) {
        Owned<cl_event> event;
        SetArgs(parent, out, amount);
        Check(EnqueueKernel(harness.queue, parent, {{1}}, {}, event.Out()));
        Check(clFlush(harness.queue));
        return event;
    };

    const Owned<cl_command_queue> former = MakeDeviceQueue(harness);
    sim::driver::StallGpu();
    const Owned<cl_event> first = start(1);
    const Owned<cl_command_queue> present = MakeDeviceQueue(harness);
    const Owned<cl_event> second = start(10);
    EXPECT_EQ(StatusOf(second), CL_QUEUED) << "it would overwrite the reflection surface that the first run needs";
    sim::driver::ResumeGpu();
    EXPECT_EQ(harness.ReadBuffer<int>(out)[0], 44);
}

TEST(BlockKernels, EveryProgramQueryLooksForThemFirst) {
    UseAdapter("kov8");
    const Harness harness;
    const Owned<cl_program> program = CraftProgram(harness.context, {kParent, kRichBlock});
    cl_context context = nullptr;
    sim::driver::FailCall(sim::driver::Call::CreateAllocation, 1);
    EXPECT_EQ(clGetProgramInfo(program, CL_PROGRAM_CONTEXT, sizeof(context), &context, nullptr), CL_OUT_OF_RESOURCES);
    EXPECT_EQ(Info<cl_context>(clGetProgramInfo, program, CL_PROGRAM_CONTEXT), harness.context.Get());
    EXPECT_EQ(KernelNames(program), "k");

    // Before the build there is nothing to find, and the search is not spent on it.
    const Owned<cl_program> built = harness.MakeProgram(kAddingParent);
    EXPECT_EQ(Info<cl_uint>(clGetProgramInfo, built, CL_PROGRAM_REFERENCE_COUNT), 1u);
    ASSERT_CL(Build(built, "-cl-std=CL2.0"));
    EXPECT_EQ(KernelNames(built), "parent");
}

}  // namespace
}  // namespace quarn_test
