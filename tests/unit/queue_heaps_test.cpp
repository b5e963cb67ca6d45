#include "command/queue_heaps.h"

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

}  // namespace
