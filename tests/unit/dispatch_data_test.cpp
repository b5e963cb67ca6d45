// What the queues prepare for a dispatch, where no kernel's result shows it.

#include "command/dispatch_data.h"

#include <cstring>

#include "command/command_queue.h"
#include "command/host_page_registry.h"
#include "command_stream/work_queue_bindings.h"
#include "instrumentation/debug_settings.h"
#include "kernel/kernel.h"
#include "shared/source/context.h"
#include "support/api_test.h"
#include "support/creation.h"

using namespace QUARN;
using namespace quarn_test;

namespace {

// The fixture keeps one dispatch and the heap its state lies in. The dispatch points into the
// heap, so the heap must not change size once Prepare has run. A test may call Prepare again: it
// builds both anew, and what the test itself had set in the dispatch is lost.
class DispatchDataTest : public ApiTest {
protected:
    // One group of 16 x 4 work items, in four threads.
    void Prepare(cl_kernel kernel, DeviceKind kind) {
        // A copy of the real device's properties with only the kind replaced, so that the layout
        // of either generation can be read on whatever device runs the tests.
        DeviceProperties properties = context.Get()->object->Device();
        properties.kind = kind;
        dispatch = {.commandType = CL_COMMAND_NDRANGE_KERNEL,
                    .kernel = kernel->object,
                    .range = {.workDim = 2, .globalSize = {16, 4, 1}, .localSize = {16, 4, 1}, .simdSize = 16}};
        // The group counts come first because the layout that follows depends on the range they
        // complete: 16 x 4 items at 16 lanes a thread make four threads.
        Check(ComputeRegionGroupCounts(dispatch.range));
        // The filler is not zero, so a lane that nobody wrote reads as 0xEEEE and cannot pass for
        // local id 0. The heap's address is taken only after this, since assign may move it.
        heap.assign(LayOutDispatchState(dispatch, properties), std::byte{0xEE});
        dispatch.state = {.heapBase = heap.data(), .size = heap.size()};
        Check(PrepareDispatchState(dispatch, properties));
    }

    // The block of the first region follows the kernel's own dynamic state. It opens with
    // cross-thread data, and the local ids of the first thread come right after that.
    const std::byte* FirstBlock() const { return &heap[dispatch.kernel->GetDynamicStateHeapSize()]; }

    // The x and y of a payload's sixth lane.
    static std::pair<int, int> SixthLane(const std::byte* payload) {
        // A payload holds 16 two-byte x values, then 16 y values, so index 5 of both rows is the
        // sixth lane. The z row behind them is not read.
        uint16_t ids[2][16];
        std::memcpy(ids, payload, sizeof(ids));
        return {ids[0][5], ids[1][5]};
    }

    // Both kernels read all three local ids, which gives each thread three rows of 16 two-byte
    // ids, 96 bytes.
    const Owned<cl_program> program = BuildProgram(R"(
        kernel void to_buffer(global int* out) { out[get_local_id(0)] = get_local_id(1) + get_local_id(2); }
        kernel void to_image(write_only image2d_t out) {
            write_imagef(out, (int2)(get_local_id(0), get_local_id(1)), (float4)get_local_id(2));
        })",
                                                   "-DZORVA_SIMD=16");
    // Members are initialised in the order they are declared, so the program has to stand above
    // the kernel made from it.
    const Owned<cl_kernel> toBuffer = MakeKernel(program, "to_buffer");
    const Owned<cl_mem> buffer = MakeBuffer(64);
    CDispatchRecord dispatch;
    std::vector<std::byte> heap;
};

TEST_F(DispatchDataTest, OnlyAKernelWithoutBuffersWalksInTiles) {
    const cl_image_format format{CL_RGBA, CL_UNORM_INT8};
    const auto image = Create(clCreateImage2D, context, 0, &format, 64, 64, 0, nullptr);
    const auto toImage = MakeKernel(program, "to_image");
    SetArgs(toImage, image);
    SetArgs(toBuffer, buffer);
    // The arguments are set before this runs, because Prepare already writes the kernel's data
    // into the heap.
    const auto laneOf = [&](cl_kernel kernel) {
        Prepare(kernel, DeviceKind::Kov8);
        return SixthLane(FirstBlock() + kernel->object->GetCrossThreadDataSize());
    };

    // Row by row, lane 5 is x 5 of row 0. In tiles four wide the first row ends at lane 3, so lane
    // 5 is x 1 of row 1.
    EXPECT_EQ(laneOf(toBuffer), std::pair(5, 0));
    EXPECT_EQ(laneOf(toImage), std::pair(1, 1));
    DebugSettingsInstance.TiledLocalIdOrder = 0;
    EXPECT_EQ(laneOf(toImage), std::pair(5, 0));
    // The settings are shared by the whole process, so a 0 left here would reach later tests. The
    // checks above are EXPECTs, and a failed one still gets to this line.
    DebugSettingsInstance.TiledLocalIdOrder = 1;
}

TEST_F(DispatchDataTest, EachThreadOfKov7HasItsOwnCrossThreadData) {
    SetArgs(toBuffer, buffer);
    Prepare(toBuffer, DeviceKind::Kov7);
    const uint32_t dataSize = dispatch.kernel->GetCrossThreadDataSize();
    const uint32_t stride = dataSize + 96;
    // An ASSERT, since the loop below steps through the block by this stride and would read beyond
    // it if the block were smaller.
    ASSERT_EQ(dispatch.regionBlockSize, 4 * stride);
    for (int thread = 0; thread < 4; ++thread) {
        const std::byte* block = FirstBlock() + thread * stride;
        EXPECT_EQ(std::memcmp(block, FirstBlock(), dataSize), 0);
        // A row of 16 items fills exactly one thread, so the thread's number is also its y: thread
        // 2 holds (0, 2) to (15, 2).
        EXPECT_EQ(SixthLane(block + dataSize), std::pair(5, thread));
    }
}

TEST_F(DispatchDataTest, TheRegistryCountsTheFirstAndLastPageOfHostMemory) {
    alignas(4096) static char pages[4][4096];
    const auto other = MakeQueue();
    // Two pages and 64 bytes reach from page 0 into page 2. Page 1 lies wholly inside and gets no
    // count.
    const auto overHost = MakeBuffer(2 * 4096 + 64, CL_MEM_USE_HOST_PTR, pages);
    SetArgs(toBuffer, overHost);
    Prepare(toBuffer, DeviceKind::Kov8);
    // This command names no kernel, so the registry can find the host memory only through the
    // destination of the transfer.
    const CDispatchRecord fill{.commandType = CL_COMMAND_FILL_BUFFER,
                               .transfer = {.destination = {.object = overHost.Get()->object}}};

    CHostPageRegistry registry;
    registry.RegisterHostPointerPages(dispatch, *queue.Get()->object);
    registry.RegisterHostPointerPages(fill, *queue.Get()->object);
    // 96 + 4000 is 4096, so the range ends exactly with page 2 and must not touch page 3.
    registry.RegisterHostPointerPage(&pages[2][96], 4000, *other.Get()->object);

    // Page 0 is used by the dispatch and the fill, both on one queue. Page 2 has those two and the
    // bare pointer from the other queue, hence three uses and two queues.
    const std::pair<uint32_t, size_t> usesAndQueues[] = {{2, 1}, {0, 0}, {3, 2}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        const CHostPageRegistry::Page page = registry.PageOf(pages[i]);
        EXPECT_EQ(std::pair(page.useCount, page.queues.size()), usesAndQueues[i]) << "page " << i;
    }
}

TEST_F(DispatchDataTest, AWorkQueueStateCanTakeTheCachingOfAnImageFromABuffer) {
    // Three states of 16 dwords, all ones, so that a cleared bit shows wherever it falls.
    std::vector<uint32_t> states(48, 0xFFFFFFFF), expected = states;
    dispatch.surfaceStates = {.heapBase = reinterpret_cast<std::byte*>(states.data()), .offset = 64};
    SetSurfaceCacheControl(dispatch, 64);
    // The base of 64 bytes and the offset of 64 add up to byte 128, the third state, and its
    // second dword is number 33. Only bits 24 to 30 change: the mask keeps bit 31 and the low 24
    // bits.
    expected[33] = 0x80FFFFFF | LumoCachePolicyGetMemoryObject(nullptr, LumoUsage{274}) << 24;
    EXPECT_EQ(states, expected);
}

// A fill, and a copy between a buffer and an image, give an unshared buffer its address but no state of its own.
TEST_F(DispatchDataTest, AWorkQueueTransferWritesABufferStateOnlyWhereItsBinderDoes) {
    const cl_image_format format{CL_R, CL_UNSIGNED_INT32};
    const auto image = Create(clCreateImage2D, context, 0, &format, 16, 16, 0, nullptr);
    const Owned<cl_program> transfers = BuildProgram(R"(
        kernel void buffers(global int* a, global int* b) {}
        kernel void from_image(read_only image2d_t a, global int* b) {}
        kernel void to_image(global int* a, write_only image2d_t b) {})");
    struct Case {
        cl_command_type type;
        const char* kernel;
        // The index of the kernel argument that is checked, which has to be one that takes a
        // buffer in this command.
        uint32_t bufferSurface;
        bool hasState;
    };
    const Case cases[] = {{CL_COMMAND_COPY_BUFFER, "buffers", 1, true},
                          {CL_COMMAND_COPY_BUFFER_RECT, "buffers", 0, true},
                          {CL_COMMAND_FILL_BUFFER, "buffers", 0, false},
                          {CL_COMMAND_COPY_IMAGE_TO_BUFFER, "from_image", 1, false},
                          {CL_COMMAND_COPY_BUFFER_TO_IMAGE, "to_image", 0, false}};
    const uint32_t address = buffer.Get()->object->DescribeSurface().baseAddress;
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "command 0x" << std::hex << test.type);
        const auto kernel = MakeKernel(transfers, test.kernel);
        Prepare(kernel, DeviceKind::Kov8);
        // The type and the transfer are set after Prepare, which replaces the whole record and
        // always lays it out as an NDRange.
        dispatch.commandType = test.type;
        dispatch.transfer.source = {
            .object = test.type == CL_COMMAND_COPY_IMAGE_TO_BUFFER ? image.Get()->object : buffer.Get()->object,
            .image = {.elementSize = 4}};
        dispatch.transfer.destination = {
            .object = test.type == CL_COMMAND_COPY_BUFFER_TO_IMAGE ? image.Get()->object : buffer.Get()->object,
            .image = {.elementSize = 4}};
        std::vector<std::byte> states(dispatch.surfaceStateHeap.size());
        dispatch.surfaceStates = {.heapBase = states.data()};
        // Copied before the call, because the bindings are written into this heap in place and the
        // check below needs the kernel's own bytes.
        const std::vector<std::byte> before = dispatch.surfaceStateHeap;

        CCommandWriter out;
        ASSERT_TRUE(WriteWorkQueueBindings(dispatch, out));
        const KernelSurfaceBinding& binding = dispatch.surfaces.at(test.bufferSurface);
        uint32_t argument = 0;
        // The argument's offset counts from the start of the cross-thread data, which is where the
        // first block begins. A binding without an offset makes value() throw and fails the test.
        std::memcpy(&argument, FirstBlock() + binding.crossThreadOffset.value(), sizeof(argument));
        EXPECT_EQ(argument, address);
        uint32_t state[16], kernelState[16];
        std::memcpy(state, &dispatch.surfaceStateHeap[binding.stateOffset], sizeof(state));
        std::memcpy(kernelState, &before[binding.stateOffset], sizeof(kernelState));
        if (test.hasState) {
            EXPECT_EQ(std::pair(state[0] >> 29, state[8]), std::pair(4u, address));
        } else {
            // The address has reached the argument above, yet the state must still be what the
            // kernel brought along.
            EXPECT_TRUE(std::ranges::equal(state, kernelState));
        }
        EXPECT_TRUE(out.Bytes().empty());
    }
}

}  // namespace
