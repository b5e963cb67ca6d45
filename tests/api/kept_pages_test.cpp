// The pages that large copies leave behind for the next one: how long they are kept, and that they give way.

#include <cstdint>

#include "sim/win32/control.h"
#include "support/driver_calls.h"
#include "support/gates.h"
#include "support/memory_objects.h"

namespace quarn_test {
namespace {

constexpr size_t kSize = 4 << 20;  // large enough for a copy's pages to be kept
// How long a block may stay unused before the runtime gives it back.
constexpr uint64_t kUnusedLimitMs = 1000;

// The clock stands still but for the test, so that nothing falls due by the time the machine takes for a step.
class KeptPages : public ApiTest {
protected:
    KeptPages() { sim::win32::HoldClock(true); }
    ~KeptPages() override { sim::win32::HoldClock(false); }

    static int Ranges() { return sim::win32::CountLive().virtualRanges; }
    // While it runs, the thread that gives back unused blocks holds a reference on the runtime's module.
    static bool GiverRuns() {
        return sim::win32::CountLibraryReferences(reinterpret_cast<const void*>(&clFinish)) != 0;
    }
};

TEST_F(KeptPages, GiveWayToAnyCopyOrImageThatNeedsTheirRoom) {
    Harness own;
    const Bytes small = CountingBytes(kSize);
    const Bytes large = CountingBytes(2 * kSize);
    const Owned<cl_mem> buffer = own.MakeBuffer(large.size());
    ASSERT_CL(clEnqueueWriteBuffer(own.queue, buffer, CL_TRUE, 0, small.size(), small.data(), NO_EVENTS));
    ASSERT_CL(clFinish(own.queue));

    // The block of the first copy is kept, however long the kernel of the gates takes to build, and is too small for
    // this one. It gives way before the write waits for the queue, where a kernel runs until the write has returned.
    {
        Gates gates(own, own.queue);
        gates.Hold(0);
        ASSERT_TRUE(gates.AwaitStart(0));
        const auto limit = LimitAddressSpace(large.size() - kSize / 2);
        cl_int code = CL_SUCCESS;
        EXPECT_TRUE(ReturnsInTime(
            [&] { return clEnqueueWriteBuffer(own.queue, buffer, CL_TRUE, 0, large.size(), large.data(), NO_EVENTS); },
            [&] { gates.Open(0); }, code))
            << "waited for the kernel";
        EXPECT_CL(code);
    }
    EXPECT_EQ(own.ReadBuffer<uint8_t>(buffer), large);

    // Nor may the block of the second copy keep the driver from making an image, outside any enqueue: it needs
    // 6 MiB, more than is left but less than that and the kept block together.
    const auto limit = LimitAddressSpace(kSize);
    const cl_image_desc desc = DescribeImage(CL_MEM_OBJECT_IMAGE2D, {1024, 1536});
    cl_int code = CL_SUCCESS;
    const Owned<cl_mem> image(clCreateImage(own.context, CL_MEM_READ_WRITE, &kRgba8, &desc, nullptr, &code));
    EXPECT_CL(code);
}

// A kept block goes back to the system once no copy has taken it for the limit, with no further call; one that a copy
// takes before then is not given back under it, and is kept anew, with a time of its own, when the copy is done.
TEST_F(KeptPages, GoBackToTheSystemOnceUnusedForTheLimit) {
    const Bytes large = CountingBytes(2 * kSize);
    const Bytes small(kSize, 0x5a);
    const Owned<cl_mem> buffer = MakeBuffer(large.size());
    const auto write = [&](const Bytes& data, cl_event gate) {
        Check(clEnqueueWriteBuffer(queue, buffer, CL_TRUE, 0, data.size(), data.data(), 1, &gate, nullptr));
    };
    // Until the clock reaches the time at which the oldest block falls due, the giver sleeps.
    const auto giverAsleep = [] { return GiverRuns() && sim::win32::CountTimedWaiters() == 1; };
    const int before = Ranges();
    {
        // Both copies hold their blocks at once, so that both are kept.
        const Owned<cl_event> gate = MakeUserEvent();
        write(large, gate);
        write(small, gate);
        ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
        ASSERT_CL(clFinish(queue));
    }
    EXPECT_EQ(Ranges(), before + 2);
    ASSERT_TRUE(Eventually(giverAsleep));
    sim::win32::AdvanceClock(kUnusedLimitMs - 1);
    EXPECT_TRUE(giverAsleep());
    EXPECT_EQ(Ranges(), before + 2);

    // The large block falls due, and the small one is the held copy's.
    const Owned<cl_event> gate = MakeUserEvent();
    write(small, gate);
    sim::win32::AdvanceClock(1);
    EXPECT_TRUE(Eventually([&] { return Ranges() == before + 1; }));
    EXPECT_EQ(Ranges(), before + 1);

    ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    ASSERT_CL(clFinish(queue));
    Bytes expected = small;
    expected.insert(expected.end(), large.begin() + kSize, large.end());
    EXPECT_EQ(ReadBuffer<uint8_t>(buffer), expected);
    ASSERT_TRUE(Eventually(giverAsleep));
    sim::win32::AdvanceClock(kUnusedLimitMs - 1);
    EXPECT_TRUE(giverAsleep());
    EXPECT_EQ(Ranges(), before + 1);
    sim::win32::AdvanceClock(1);
    EXPECT_TRUE(Eventually([&] { return Ranges() == before; }));
    // Nor is anything left waiting for pages that are gone.
    EXPECT_TRUE(Eventually([] { return !GiverRuns(); }));
}

// So that an application that is done with its contexts holds no pages for the next copy.
TEST_F(KeptPages, GoBackWithTheContext) {
    const int before = Ranges();
    {
        Harness own;
        const Bytes data = CountingBytes(kSize);
        const Owned<cl_mem> buffer = own.MakeBuffer(kSize);
        ASSERT_CL(clEnqueueWriteBuffer(own.queue, buffer, CL_TRUE, 0, kSize, data.data(), NO_EVENTS));
        ASSERT_CL(clFinish(own.queue));
        ASSERT_TRUE(GiverRuns()) << "nothing was kept";
    }
    EXPECT_EQ(Ranges(), before);
}

}  // namespace
}  // namespace quarn_test
