#include "command/queue_heaps.h"

#include "command/heap_manager.h"
#include "sim/driver/control.h"
#include "support/api_test.h"

using namespace QUARN;

namespace {

class QueueHeapsTest : public testing::Test {
protected:
    QueueHeapsTest() { quarn_test::Platform(); }
};

TEST_F(QueueHeapsTest, AHalfIsUsedAgainOnlyWhenAllOfItIsBack) {
    EXPECT_FALSE(COCLPingPongHeap().Init(0x200001, 0));
    COCLPingPongHeap heap;
    ASSERT_TRUE(heap.Init(0x1000, 0x100));
    EXPECT_FALSE(heap.Allocate(0x1001));

    const HeapReservation first = heap.Allocate(0x800).value();
    const HeapReservation second = heap.Allocate(0x800).value();
    EXPECT_EQ(first.offset, 0x100u);
    EXPECT_EQ(second.offset, 0x900u);
    EXPECT_EQ(heap.Allocate(0x1000).value().offset, 0x1100u);

    heap.Return(first);
    EXPECT_FALSE(heap.Allocate(0x40));
    heap.Return(second);
    EXPECT_EQ(heap.Allocate(0x40).value().offset, 0x100u);
}

TEST_F(QueueHeapsTest, DescriptorsOfOneDispatchAreConsecutive) {
    std::vector<std::byte> heap(0x4000);
    COCLQueueSlotRing ring;
    ring.Init(992, 31, heap.data());

    const DescriptorReservation thirty = ring.Reserve(30).value();
    EXPECT_EQ(thirty.tableOffset, 192u);
    ring.Return(thirty);
    const DescriptorReservation three = ring.Reserve(3).value();
    EXPECT_EQ(three.tableOffset, 192u);
    EXPECT_EQ(three.firstEntry, 0u);

    for (uint32_t table = 1; table < 8; ++table) EXPECT_EQ(ring.Reserve(31).value().tableOffset, 192 + table * 992);
    EXPECT_FALSE(ring.Reserve(31));
    ring.Return(three);
    EXPECT_TRUE(ring.Reserve(31));
}

TEST_F(QueueHeapsTest, TheHeapManagerGrowsUntilTheGpuCatchesUp) {
    constexpr uint32_t kHalf = 0x8000;
    const int allocationsBefore = sim::driver::CountLive().allocations;
    const auto blocks = [&] { return sim::driver::CountLive().allocations - allocationsBefore; };
    COCLHeapManager heap;
    ASSERT_TRUE(heap.Init(0));
    EXPECT_FALSE(heap.Allocate(kHalf + 1, {1, 0}));

    const std::byte* first = heap.Allocate(kHalf, {1, 0}).value().Bytes();
    EXPECT_EQ(heap.Allocate(kHalf, {2, 1}).value().Bytes(), first);
    uint64_t stamp = 3;
    while (heap.Allocate(kHalf, {stamp, 1})) ++stamp;
    EXPECT_EQ(blocks(), 32);

    // The first block holds the stamps 2 and 3.
    EXPECT_FALSE(heap.Allocate(kHalf, {stamp, 3}));
    EXPECT_EQ(heap.Allocate(kHalf, {stamp, 4}).value().heapBase, first);
    EXPECT_TRUE(heap.Allocate(kHalf, {stamp + 1, stamp - 1}));
    EXPECT_TRUE(heap.Allocate(kHalf, {stamp + 2, stamp - 1}));
    EXPECT_LE(blocks(), 3);
}

TEST_F(QueueHeapsTest, TheHeapManagerFailsWhenItGetsNoBlock) {
    COCLHeapManager heap;
    ASSERT_TRUE(heap.Init(0));
    for (uint64_t stamp : {1, 2}) ASSERT_TRUE(heap.Allocate(0x8000, {stamp, 0}));
    sim::driver::FailCall(sim::driver::Call::CreateAllocation, 1);
    EXPECT_FALSE(heap.Allocate(64, {3, 0}));
    const std::byte* second = heap.Allocate(64, {3, 0}).value().heapBase;
    EXPECT_NE(heap.AllocateInNewBlock(64, {4, 0}).value().heapBase, second);
}

TEST_F(QueueHeapsTest, TheSlotRingRecyclesWholeTablesByStamp) {
    std::vector<std::byte> heap(0x5000), otherHeap(0x5000);
    COCLSlotRing ring;
    ring.Init(2048, 64);
    for (uint64_t stamp = 1; stamp <= 8; ++stamp) {
        EXPECT_EQ(ring.Allocate(8, heap.data(), {stamp, 0}).value().firstEntry, 0u);
        EXPECT_EQ(ring.Allocate(52, heap.data(), {stamp, 0}).value().firstEntry, 8u);
    }
    EXPECT_FALSE(ring.Allocate(8, heap.data(), {9, 0}));
    EXPECT_EQ(ring.Allocate(64, heap.data(), {9, 1}).value().table, &heap[192]);
    EXPECT_EQ(ring.Allocate(64, otherHeap.data(), {10, 1}).value().table, &otherHeap[192]);
}

}  // namespace
