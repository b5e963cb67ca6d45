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

class DispatchDataTest : public ApiTest {
protected:
    // One group of 16 x 4 work items, in four threads.
    void Prepare(cl_kernel kernel, DeviceKind kind) {
        DeviceProperties properties = context.Get()->object->Device();
        properties.kind = kind;
        dispatch = {.commandType = CL_COMMAND_NDRANGE_KERNEL,
                    .kernel = kernel->object,
                    .range = {.workDim = 2, .globalSize = {16, 4, 1}, .localSize = {16, 4, 1}, .simdSize = 16}};
        Check(ComputeRegionGroupCounts(dispatch.range));
        heap.assign(LayOutDispatchState(dispatch, properties), std::byte{0xEE});
        dispatch.state = {.heapBase = heap.data(), .size = heap.size()};
        Check(PrepareDispatchState(dispatch, properties));
    }

    const std::byte* FirstBlock() const { return &heap[dispatch.kernel->GetDynamicStateHeapSize()]; }

    // The x and y of a payload's sixth lane.
    static std::pair<int, int> SixthLane(const std::byte* payload) {
        uint16_t ids[2][16];
        std::memcpy(ids, payload, sizeof(ids));
        return {ids[0][5], ids[1][5]};
    }

    const Owned<cl_program> program = BuildProgram(R"(
        kernel void to_buffer(global int* out) { out[get_local_id(0)] = get_local_id(1) + get_local_id(2); }
        kernel void to_image(write_only image2d_t out) {
            write_imagef(out, (int2)(get_local_id(0), get_local_id(1)), (float4)get_local_id(2));
        })",
                                                   "-DZORVA_SIMD=16");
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
    const auto laneOf = [&](cl_kernel kernel) {
        Prepare(kernel, DeviceKind::Kov8);
        return SixthLane(FirstBlock() + kernel->object->GetCrossThreadDataSize());
    };

    EXPECT_EQ(laneOf(toBuffer), std::pair(5, 0));
    EXPECT_EQ(laneOf(toImage), std::pair(1, 1));
    DebugSettingsInstance.TiledLocalIdOrder = 0;
    EXPECT_EQ(laneOf(toImage), std::pair(5, 0));
    DebugSettingsInstance.TiledLocalIdOrder = 1;
}

TEST_F(DispatchDataTest, EachThreadOfKov7HasItsOwnCrossThreadData) {
    SetArgs(toBuffer, buffer);
    Prepare(toBuffer, DeviceKind::Kov7);
    const uint32_t dataSize = dispatch.kernel->GetCrossThreadDataSize();
    const uint32_t stride = dataSize + 96;
    ASSERT_EQ(dispatch.regionBlockSize, 4 * stride);
    for (int thread = 0; thread < 4; ++thread) {
        const std::byte* block = FirstBlock() + thread * stride;
        EXPECT_EQ(std::memcmp(block, FirstBlock(), dataSize), 0);
        EXPECT_EQ(SixthLane(block + dataSize), std::pair(5, thread));
    }
}

TEST_F(DispatchDataTest, TheRegistryCountsTheFirstAndLastPageOfHostMemory) {
    alignas(4096) static char pages[4][4096];
    const auto other = MakeQueue();
    const auto overHost = MakeBuffer(2 * 4096 + 64, CL_MEM_USE_HOST_PTR, pages);
    SetArgs(toBuffer, overHost);
    Prepare(toBuffer, DeviceKind::Kov8);
    const CDispatchRecord fill{.commandType = CL_COMMAND_FILL_BUFFER,
                               .transfer = {.destination = {.object = overHost.Get()->object}}};

    CHostPageRegistry registry;
    registry.RegisterHostPointerPages(dispatch, *queue.Get()->object);
    registry.RegisterHostPointerPages(fill, *queue.Get()->object);
    registry.RegisterHostPointerPage(&pages[2][96], 4000, *other.Get()->object);

    const std::pair<uint32_t, size_t> usesAndQueues[] = {{2, 1}, {0, 0}, {3, 2}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        const CHostPageRegistry::Page page = registry.PageOf(pages[i]);
        EXPECT_EQ(std::pair(page.useCount, page.queues.size()), usesAndQueues[i]) << "page " << i;
    }
}

TEST_F(DispatchDataTest, AWorkQueueStateCanTakeTheCachingOfAnImageFromABuffer) {
    std::vector<uint32_t> states(48, 0xFFFFFFFF), expected = states;
    dispatch.surfaceStates = {.heapBase = reinterpret_cast<std::byte*>(states.data()), .offset = 64};
    SetSurfaceCacheControl(dispatch, 64);
    expected[33] = 0x80FFFFFF | LumoCachePolicyGetMemoryObject(nullptr, LumoUsage{274}) << 24;
    EXPECT_EQ(states, expected);
}

}  // namespace
