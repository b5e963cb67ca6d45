// What is particular to polling mode. The API tests run in this mode too.

#include <algorithm>
#include <future>

#include "command/event.h"
#include "kernel/kernel.h"
#include "memory/mem_object.h"
#include "shared/source/handle.h"
#include "sim/driver/control.h"
#include "sim/win32/control.h"
#include "support/creation.h"
#include "support/events.h"
#include "support/memory_objects.h"
#include "support/start_up.h"
#include "windows/headers/kmd_packets.h"

using namespace quarn_test;
using sim::driver::Call;

namespace {

constexpr uint32_t kWorkItemSize = 16;

class Polling : public testing::Test {
protected:
    static void Start(uint32_t ringItems = 256, uint32_t commitEachWorkItem = 0) {
        sim::driver::AdapterDescription adapter = sim::driver::NamedAdapter("kov8");
        adapter.workQueueRingSize = ringItems * kWorkItemSize;
        // So that the state blocks also name the system routine and the state-save surface.
        adapter.info.sku.Set(QUARN::SkuFeature::MidThreadPreemption);
        sim::driver::SetAdapter(adapter);
        UseSettings([=](QUARN::COCLDebugSettings& settings) {
            settings.EnablePollingMode = 1;
            settings.CommitEachWorkItem = commitEachWorkItem;
        });
        Platform();
    }

    // The block of commands behind a committed item of the newest ring, up to its BatchEnd.
    std::vector<uint32_t> LastBlock(uint32_t itemsBack = 1) const {
        const uint32_t offset = (m_ring->tail + m_ring->ringSize - itemsBack * kWorkItemSize) % m_ring->ringSize;
        const auto* item = reinterpret_cast<const uint32_t*>(m_ring->ring + offset);
        const auto* block = reinterpret_cast<const uint32_t*>(item[2]);
        size_t length = 0;
        while (block[length++] != 0x05000000) {
        }
        return {block, block + length};
    }

    void SetUp() override {
        sim::driver::Intercept([this](Call call, void* arguments, const sim::driver::Proceed& proceed) {
            const QUARN::KmtStatus status = proceed();
            if (call != Call::Escape) return status;
            const auto* words =
                static_cast<const char*>(static_cast<QUARN::D3DKMT_ESCAPE*>(arguments)->pPrivateDriverData);
            if (words[8] == 0x34 && words[16] == 0) std::memcpy(&m_ring, words + 33, sizeof(m_ring));
            return status;
        });
    }

    void TearDown() override {
        sim::driver::Intercept({});
        EXPECT_EQ(sim::driver::CountCalls(Call::Render), 0u);
    }

private:
    const QUARN::WorkQueueDescriptor* m_ring = nullptr;
};

uint32_t Address(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

TEST_F(Polling, AMarkerWaitsThenWritesItsStatusThenLetsGoThenStamps) {
    Start();
    Harness harness;
    ASSERT_CL(clEnqueueBarrier(harness.queue));
    const std::vector<uint32_t> bare = LastBlock();
    const uint32_t slot = bare.at(2);
    EXPECT_EQ(bare, (std::vector<uint32_t>{0x7A000004, 0x001044A0, slot, 0, 1, 0, 0x05000000}));

    const auto gate = harness.MakeUserEvent();
    const auto marker = Marker(harness.queue, {gate});
    const auto status = [](cl_event event) { return Address(event->object->CompletionTag().cpuAddress); };
    const auto count = [](cl_event event) { return Address(event->object->RefCounter().SharedSlot()->cpuAddress); };
    // clang-format off
    EXPECT_EQ(LastBlock(), (std::vector<uint32_t>{
        0x0E00C002, 0, status(gate), 0,
        0x7A000004, 0x001044A0, status(marker), 0, 0, 0,
        0x17892601, count(gate), 0,
        0x17892601, count(marker), 0,
        0x7A000004, 0x001044A0, slot, 0, 2, 0,
        0x05000000}));
    // clang-format on
    ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
}

// Stands for an address or a size that the test cannot know.
constexpr uint32_t kAny = 0xA5A5A5A5;

void ExpectBlock(const std::vector<uint32_t>& block, const std::vector<uint32_t>& expected) {
    ASSERT_EQ(block.size(), expected.size());
    for (size_t i = 0; i < block.size(); ++i) {
        EXPECT_TRUE(expected[i] == kAny || expected[i] == block[i])
            << "dword " << i << " is 0x" << std::hex << block[i];
    }
}

TEST_F(Polling, TheFirstKernelBringsAStateBlock) {
    Start(256, 1);
    Harness harness;
    const auto kernel = harness.BuildKernel("kernel void k() {}", "k", "-DZORVA_SIMD=16");
    ASSERT_CL(EnqueueKernel(harness.queue, kernel, {{40}, {20}}));

    const std::vector<uint32_t> state = LastBlock(2), launch = LastBlock();
    const uint32_t flags = QUARN::LumoCachePolicyGetMemoryObject(nullptr, QUARN::LumoUsage{268}) << 4 | 1;
    const uint32_t heap = state.at(46) - flags;
    const uint32_t slot = launch.at(launch.size() - 5);
    const uint32_t count = Address(kernel.Get()->object->RefCounter().SharedSlot()->cpuAddress);
    // clang-format off
    ExpectBlock(state, {
        0x7A000004, 0x001004A0, 0, 0, 0, 0,  0x69040000,  0x780E0000, 0,
        0x7A000004, 0x00502000, 0, 0, 0, 0,  0x7A000004, 0x08102000, 0, 0, 0, 0,  0x11000001, 0x7034, 0x60000121,
        0x7A000004, 0x001004A0, 0, 0, 0, 0,  0x11000001, 0x7300, 0,
        0x7A000004, 0x001004A0, 0, 0, 0, 0,  0x69040002,
        0x6101000E, flags, 0, 1, kAny, 0, heap + flags, 0, heap + flags, 0, flags, 0, 1,
        0x15000001, 0x15000001, 0xFFFFF001,
        0x61020001, kAny, 0,  0x61040001, kAny, 0,
        0x05000000});
    ExpectBlock(launch, {
        0x7A000004, 0x001044A0, heap + 192, 0, kAny, kAny,  0x14800002, 0x2678, heap + 192, 0,
        0x70040000, 0x80,  0x17892501, slot + 8, 0,  0x70020002, 0, 0x800, 192,
        0x70040000, 0x80,  0x17892501, slot + 8, 0,  0x70010002, 0, kAny, kAny,
        0x7105000D, 0, 0, 0, 0x40000001, 0, 0, 2, 0, 0, 1, 0, 1, 0xF, 0xFFFFFFFF,
        0x70040000, 0x80,  0x02800000,
        0x17892601, count, 0,
        0x7A000004, 0x001044A0, slot, 0, 1, 0,
        0x05000000});
    // clang-format on
}

TEST_F(Polling, ASmallRingFillsAndWrapsWithoutLosingACommand) {
    Start(8);
    Harness harness;
    const DigitLog log(harness);
    const auto gate = harness.MakeUserEvent();
    Marker(harness.queue, {gate});

    auto enqueuer = std::async(std::launch::async, [&] {
        cl_uint expected = 0;
        for (cl_uint step = 0; step < 100; ++step) {
            log.Append(harness.queue, step % 9 + 1);
            expected = expected * 10 + step % 9 + 1;
        }
        return expected;
    });
    EXPECT_EQ(enqueuer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    const cl_uint expected = enqueuer.get();
    EXPECT_EQ(log.Read(), expected);
}

// A launch of this kernel takes more than 8 KB of surface states and little else, so launches held back by a user event
// fill every block of surface states that the queue may have. The next one waits until space comes free.
TEST_F(Polling, ALaunchWaitsForRoomForItsSurfaceStates) {
    Start(2048);
    Harness harness;
    constexpr cl_uint kBuffers = 128;
    std::string source = "kernel void k(global int* count";
    for (cl_uint i = 1; i < kBuffers; ++i) source += ", global int* unused" + std::to_string(i);
    const auto kernel = harness.BuildKernel(source + ") { atomic_inc(count); }", "k");
    const auto count = harness.MakeBuffer(std::vector<cl_int>{0});
    for (cl_uint i = 0; i < kBuffers; ++i) ASSERT_CL(SetArg(kernel, i, count));

    const auto gate = harness.MakeUserEvent();
    Marker(harness.queue, {gate});
    constexpr int kLaunches = 250;
    auto enqueuer = std::async(std::launch::async, [&] {
        for (int i = 0; i < kLaunches; ++i) Check(EnqueueKernel(harness.queue, kernel, {{1}}));
    });
    EXPECT_EQ(enqueuer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    enqueuer.get();
    EXPECT_EQ(harness.ReadBuffer<cl_int>(count), std::vector{kLaunches});
}

TEST_F(Polling, TheQueueAfterThe128thFailsAndDisturbsNoOther) {
    Start();
    Harness harness;
    const DigitLog log(harness);
    std::vector<Owned<cl_command_queue>> queues;
    while (queues.size() < 127) queues.push_back(harness.MakeQueue());

    const auto before = sim::driver::CountLive();
    cl_int code = CL_SUCCESS;
    EXPECT_EQ(clCreateCommandQueue(harness.context, harness.device, 0, &code), nullptr);
    EXPECT_EQ(code, CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(sim::driver::CountLive(), before);

    ASSERT_CL(WaitFor(log.Append(queues.back(), 1)));
    queues.pop_back();
    ASSERT_CL(WaitFor(log.Append(harness.MakeQueue(), 2)));
    EXPECT_EQ(log.Read(), 12u);
}

TEST_F(Polling, TheGpuDropsEveryReferenceThatWasTakenForIt) {
    Start();
    const auto before = sim::driver::CountLive();
    {
        Harness harness;
        const auto kernel = harness.BuildKernel(
            "kernel void k(global char* buffer, global char* svm, sampler_t sampler) { *buffer = *svm; }", "k",
            "-cl-std=CL2.0");
        const auto parent = harness.MakeBuffer(4096);
        const cl_buffer_region region{1024, 2048};
        const auto child = Create(clCreateSubBuffer, parent, 0, CL_BUFFER_CREATE_TYPE_REGION, &region);
        const auto other = harness.MakeBuffer(2048);
        const auto sampler = MakeSampler(harness.context);
        void* svm = clSVMAlloc(harness.context, CL_MEM_READ_WRITE, 64, 0);
        ASSERT_CL(SetArg(kernel, 0, child));
        ASSERT_CL(clSetKernelArgSVMPointer(kernel, 1, svm));
        ASSERT_CL(SetArg(kernel, 2, sampler));

        const auto gate = harness.MakeUserEvent();
        Owned<cl_event> launch, copyInThreePieces;
        ASSERT_CL(EnqueueKernel(harness.queue, kernel, {{1}}, {gate, gate}, launch.Out()));
        ASSERT_CL(
            clEnqueueCopyBuffer(harness.queue, child, other, 0, 3, 1000, 1, launch.List(), copyInThreePieces.Out()));
        ASSERT_CL(clEnqueueWaitForEvents(harness.queue, 1, copyInThreePieces.List()));
        ASSERT_CL(clEnqueueSVMFree(harness.queue, 1, &svm, nullptr, nullptr, NO_EVENTS));
        ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
        ASSERT_CL(clFinish(harness.queue));

        for (const cl_event event : {gate.Get(), launch.Get(), copyInThreePieces.Get()}) {
            EXPECT_EQ(event->object->RefCounter().SharedSlot()->Value(), 1u);
        }
        EXPECT_EQ(child.Get()->object->RefCounter().SharedSlot()->Value(), 1u);
    }
    EXPECT_EQ(sim::driver::CountLive(), before);
}

TEST_F(Polling, AReusedKernelKeepsItsOneSlot) {
    Start();
    Harness harness;
    const auto program = harness.BuildProgram("kernel void k() {}");
    auto kernel = Harness::MakeKernel(program, "k");
    QUARN::COCLKernel* const object = kernel.Get()->object;
    const QUARN::CGpuSubAllocation* const slot = object->RefCounter().SharedSlot();
    kernel.Reset();

    kernel = Harness::MakeKernel(program, "k");
    ASSERT_EQ(kernel.Get()->object, object);
    EXPECT_EQ(object->RefCounter().SharedSlot(), slot);
    ASSERT_CL(EnqueueKernel(harness.queue, kernel, {{1}}));
    ASSERT_CL(clFinish(harness.queue));
    EXPECT_EQ(object->RefCounter().SharedSlot()->Value(), 1u);
}

TEST_F(Polling, AFailedEnqueueLeavesNoStampToWaitFor) {
    Start();
    Harness harness;
    const DigitLog log(harness);
    const auto wide = harness.BuildKernel("kernel void k(local int* p) { *p = 0; }", "k");
    SetArgs(wide, LocalMemory{1 << 20});
    EXPECT_EQ(EnqueueKernel(harness.queue, wide, {{1}}), CL_OUT_OF_RESOURCES);
    ASSERT_CL(clFinish(harness.queue));

    const auto done = Marker(harness.queue);
    const std::vector<cl_event> longerThanABlock(2000, done);
    EXPECT_EQ(log.TryAppend(harness.queue, 1, longerThanABlock), CL_OUT_OF_HOST_MEMORY);
    ASSERT_CL(clFinish(harness.queue));

    log.Append(harness.queue, 2);
    EXPECT_EQ(log.Read(), 2u);
}

TEST_F(Polling, ADispatchThatCanNeverFitIsRefusedAtOnce) {
    Start();
    Harness harness;
    const auto kernel = harness.BuildKernel(
        "kernel void k(long16 a, long16 b, long16 c, long16 d, long16 e, long16 f, long16 g, long16 h) {}", "k",
        "-cl-std=CL2.0 -DZORVA_SIMD=8");
    for (cl_uint index = 0; index < 8; ++index) ASSERT_CL(SetArg(kernel, index, cl_long16{}));
    const auto gate = harness.MakeUserEvent();
    Marker(harness.queue, {gate});
    // Eight regions, each with room for the payloads of 32 threads and for arguments of 1 KB.
    EXPECT_EQ(EnqueueKernel(harness.queue, kernel, {{9, 9, 5}, {8, 8, 4}}), CL_OUT_OF_HOST_MEMORY);
    ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
}

TEST_F(Polling, AKernelThatEnqueuesOnTheDeviceIsRefused) {
    Start();
    Harness harness;
    const cl_queue_properties onDevice[] = {CL_QUEUE_PROPERTIES,
                                            CL_QUEUE_ON_DEVICE | CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE, 0};
    const Owned<cl_command_queue> deviceQueue(
        clCreateCommandQueueWithProperties(harness.context, harness.device, onDevice, nullptr));
    const auto parent = harness.BuildKernel(
        "kernel void k() { enqueue_kernel(get_default_queue(), CLK_ENQUEUE_FLAGS_NO_WAIT, ndrange_1D(1), ^{}); }", "k",
        "-cl-std=CL2.0");
    EXPECT_EQ(EnqueueKernel(harness.queue, parent, {{1}}), CL_OUT_OF_HOST_MEMORY);
    EXPECT_CL(clFinish(harness.queue));
}

TEST_F(Polling, FinishGivesUpOnAStuckGpu) {
    Start();
    Harness harness;
    sim::driver::StallGpu();
    Marker(harness.queue);
    auto finish = std::async(std::launch::async, clFinish, harness.queue.Get());
    while (finish.wait_for(std::chrono::milliseconds(1)) == std::future_status::timeout)
        sim::win32::AdvanceClock(100'000);
    EXPECT_EQ(finish.get(), CL_OUT_OF_RESOURCES);
    EXPECT_EQ(harness.TakeNotifications().at(0), "Hardware running slow or hung.");
    sim::driver::ResumeGpu();
    EXPECT_CL(clFinish(harness.queue));
}

}  // namespace
