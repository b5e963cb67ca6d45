// How transfers are split, when they are skipped, when they return, and which ones are refused.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "sim/driver/control.h"
#include "sim/win32/control.h"
#include "support/driver_calls.h"
#include "support/events.h"
#include "support/gates.h"
#include "support/memory_objects.h"
#include "support/transfer_spy.h"

namespace quarn_test {
namespace {

constexpr size_t kHuge = SIZE_MAX - 15;

class Transfer : public ApiTest {
protected:
    // Each piece as "kernel, work items, source offset > destination offset".
    template <typename Call>
    std::string Pieces(Call&& call) {
        std::ostringstream text;
        for (const TransferSpy::Piece& piece : m_spy.Watch(call)) {
            const auto start = [](const QUARN::TransferSide& side) {
                return side.offset + side.rectOrigin[0] + side.image.origin[0];
            };
            text << piece.kernel << ' ' << piece.workItems[0] << ' ' << start(piece.source) << '>'
                 << start(piece.destination) << "; ";
        }
        Check(clFinish(queue));
        return text.str();
    }

    Owned<cl_mem> Image2D(size_t width, size_t height, cl_mem_flags flags = 0) {
        return MakeImage(context, kRgba8, DescribeImage(CL_MEM_OBJECT_IMAGE2D, {width, height}), flags);
    }

    const Bytes contents = CountingBytes(4096);
    const Owned<cl_mem> a = MakeBuffer(contents);
    const Owned<cl_mem> b = MakeBuffer(contents);
    // Aligned as the strictest adapter wants the memory under an image.
    alignas(16384) uint8_t host[4096] = {};
    TransferSpy m_spy{queue};
};

TEST_F(Transfer, MovesAllButItsEdgesInSixteenByteUnits) {
    const auto copy = [&](size_t to, size_t size) {
        return Pieces([&] { return clEnqueueCopyBuffer(queue, a, b, 0, to, size, NO_EVENTS); });
    };
    EXPECT_EQ(copy(0, 1000), "AlignedCopyBuffer 48 0>0; ByteCopyBuffer 232 768>768; ");
    EXPECT_EQ(copy(3, 1000), "ByteCopyBuffer 253 0>3; MisAlignedCopyBuffer 32 63>64; ByteCopyBuffer 235 765>768; ");
    EXPECT_EQ(copy(2, 100), "ByteCopyBuffer 100 0>2; ");
    EXPECT_EQ(Pieces([&] {
                  return clEnqueueCopyBufferRect(queue, a, b, Xyz{8}, Xyz{}, Xyz{300, 2, 1}, 0, 0, 0, 0, NO_EVENTS);
              }),
              "AlignedBufferRect2D 18 2>0; ByteBufferRect2D 12 296>288; ");

    const auto fill = [&](size_t pattern, size_t offset, size_t size) {
        return Pieces([&] { return clEnqueueFillBuffer(queue, b, host, pattern, offset, size, NO_EVENTS); });
    };
    EXPECT_EQ(fill(1, 1, 1000), "fillbufferbyte1 3 0>1; fillbuffer16 62 0>1; fillbufferbyte1 5 0>996; ");
    EXPECT_EQ(fill(32, 32, 32), "fillbuffer32 1 0>1; ");

    const Owned<cl_mem> image = Image2D(100, 10);
    const auto read = [&](Xyz origin, Xyz region, size_t offset) {
        return Pieces([&] { return clEnqueueCopyImageToBuffer(queue, image, b, origin, region, offset, NO_EVENTS); });
    };
    EXPECT_EQ(read({}, {100, 10, 1}, 0), "AlignedImg2Buff2D 25 0>0; ");
    EXPECT_EQ(read({1}, {5, 1, 1}, 1), "Img2Buff12D 20 4>1; ");
    EXPECT_EQ(read({1}, {50, 1, 1}, 1), "Img2BuffByteMisAligned2D 16 4>1; Img2BuffMiddle2D 16 1>1; ");

    const auto shift = [&](size_t to) {
        return Pieces([&] {
            return clEnqueueCopyImage(queue, image, image, Xyz{1}, Xyz{to, 1}, Xyz{64, 1, 1}, NO_EVENTS);
        });
    };
    EXPECT_EQ(shift(5), "Img2Img 3 1>5; Img2Img 15 1>2; Img2Img 1 64>68; ");
    EXPECT_EQ(shift(2), "Img2Img 64 1>2; ");
}

// The middle piece of a misaligned read views the image one element wider than it is, also where the units of the
// view are the image's own elements. A mip level that the GPU would then look for elsewhere is left as it is.
TEST_F(Transfer, TheMiddleOfAMisalignedReadSeesOneElementMoreUnlessThatMovesItsLevel) {
    const auto readToOddOffset = [&](cl_mem image, Xyz origin, Xyz region) {
        std::string wider;
        for (const TransferSpy::Piece& piece :
             m_spy.Watch([&] { return clEnqueueCopyImageToBuffer(queue, image, b, origin, region, 1, NO_EVENTS); })) {
            if (piece.kernel.starts_with("Img2BuffMiddle")) wider += piece.extraElement ? "wider " : "as wide ";
        }
        Check(clFinish(queue));
        return wider;
    };
    constexpr cl_image_format kRgba32 = {CL_RGBA, CL_UNSIGNED_INT32};
    const Owned<cl_mem> narrow = MakeImage(context, kRgba8, DescribeImage(CL_MEM_OBJECT_IMAGE2D, {100, 4}));
    const Owned<cl_mem> wide = MakeImage(context, kRgba32, DescribeImage(CL_MEM_OBJECT_IMAGE2D, {64, 4}));
    EXPECT_EQ(readToOddOffset(narrow, {1}, {50, 2, 1}), "wider ");
    EXPECT_EQ(readToOddOffset(wide, {1}, {10, 2, 1}), "wider ");
    EXPECT_EQ(readToOddOffset(wide, {}, {64, 1, 1}), "wider ");

    // One element more than the widest image still fits the surface's width field.
    constexpr size_t widest = 16384;
    const Bytes row = CountingBytes(widest * 16);
    const Owned<cl_mem> widestImage = MakeImage(context, kRgba32, DescribeImage(CL_MEM_OBJECT_IMAGE2D, {widest, 1}),
                                                CL_MEM_COPY_HOST_PTR, const_cast<uint8_t*>(row.data()));
    const Owned<cl_mem> rowCopy = MakeBuffer(row.size() + 1);
    ASSERT_CL(clEnqueueCopyImageToBuffer(queue, widestImage, rowCopy, Xyz{}, Xyz{widest, 1, 1}, 1, NO_EVENTS));
    const Bytes copiedRow = ReadBuffer<uint8_t>(rowCopy);
    EXPECT_TRUE(std::equal(row.begin(), row.end(), copiedRow.begin() + 1));
    if (!SupportsOpenCL20()) return;

    // An odd width: one element more rounds its half up. Level 1 lies under level 0 and stays where it is, but level 2
    // lies to the right of level 1, and the slices of a volume's level 1 stand side by side: those would move.
    const Owned<cl_mem> plane = MakeImage(context, kRgba32, DescribeImage(CL_MEM_OBJECT_IMAGE2D, {33, 8}, 3));
    const Owned<cl_mem> volume = MakeImage(context, kRgba32, DescribeImage(CL_MEM_OBJECT_IMAGE3D, {33, 8, 4}, 2));
    for (size_t level = 0; level < 3; ++level) {
        const auto extent = [&](size_t size) { return std::max<size_t>(size >> level, 1); };
        Bytes texels = CountingBytes(extent(33) * extent(8) * extent(4) * 16);
        for (uint8_t& texel : texels) texel += level * 64;
        ASSERT_CL(clEnqueueWriteImage(queue, plane, CL_TRUE, Xyz{0, 0, level}, Xyz{extent(33), extent(8), 1}, 0, 0,
                                      texels.data(), NO_EVENTS));
        if (level == 2) break;
        ASSERT_CL(clEnqueueWriteImage(queue, volume, CL_TRUE, Xyz{0, 0, 0, level},
                                      Xyz{extent(33), extent(8), extent(4)}, 0, 0, texels.data(), NO_EVENTS));
    }
    const struct {
        cl_mem image;
        Xyz origin;
        Xyz region;
        const char* view;
    } levels[] = {
        {plane, {0, 0, 0}, {9, 2, 1}, "wider "},       {plane, {0, 0, 1}, {9, 2, 1}, "wider "},
        {plane, {0, 0, 2}, {4, 2, 1}, "as wide "},     {volume, {0, 0, 0, 0}, {9, 2, 2}, "wider "},
        {volume, {0, 0, 0, 1}, {9, 2, 2}, "as wide "},
    };
    for (const auto& [image, origin, region, view] : levels) {
        SCOPED_TRACE(testing::Message() << (image == plane ? "plane" : "volume") << ", level "
                                        << origin[image == plane ? 2 : 3]);
        EXPECT_EQ(readToOddOffset(image, origin, region), view);
        const Bytes texels = ReadTexels(queue, image, origin, region);
        const Bytes copied = ReadBuffer<uint8_t>(b);
        EXPECT_EQ(Bytes(&copied[1], &copied[1 + texels.size()]), texels);
    }
}

TEST_F(Transfer, IsSkippedOnlyWhenTheBytesAreAlreadyInPlace) {
    std::ranges::copy(contents, host);
    const Owned<cl_mem> wrapped = MakeBuffer(sizeof(host), CL_MEM_USE_HOST_PTR, host);
    EXPECT_EQ(Pieces([&] { return clEnqueueReadBuffer(queue, wrapped, CL_TRUE, 64, 100, host + 64, NO_EVENTS); }), "");
    EXPECT_NE(Pieces([&] { return clEnqueueReadBuffer(queue, wrapped, CL_TRUE, 64, 100, host + 3000, NO_EVENTS); }),
              "");

    Owned<cl_event> event;
    ASSERT_CL(clEnqueueWriteBuffer(queue, wrapped, CL_FALSE, 0, 100, host, 0, nullptr, event.Out()));
    EXPECT_EQ(Info<cl_command_type>(clGetEventInfo, event, CL_EVENT_COMMAND_TYPE),
              cl_command_type{CL_COMMAND_WRITE_BUFFER});

    const auto readRows = [&](size_t hostPitch) {
        return Pieces([&] {
            return clEnqueueReadBufferRect(queue, wrapped, CL_TRUE, Xyz{}, Xyz{}, Xyz{8, 2, 1}, 64, 0, hostPitch, 0,
                                           host, NO_EVENTS);
        });
    };
    EXPECT_EQ(readRows(64), "");
    readRows(1000);
    EXPECT_EQ(host[1000], contents[64]);

    const Owned<cl_mem> image = MakeImage(context, kRgba8, DescribeImage(CL_MEM_OBJECT_IMAGE2D, {64, 4}, 0, wrapped));
    const auto readImage = [&](size_t hostPitch) {
        return Pieces([&] {
            return clEnqueueReadImage(queue, image, CL_TRUE, Xyz{}, Xyz{2, 2, 1}, hostPitch, 0, host, NO_EVENTS);
        });
    };
    EXPECT_EQ(readImage(256), "");
    readImage(2000);
    EXPECT_EQ(host[2000], contents[256]);
}

TEST_F(Transfer, ABlockingWriteTakesItsDataAtOnceAndDoesNotWait) {
    const Owned<cl_event> gate = MakeUserEvent();
    std::ranges::fill(host, 1);
    ASSERT_CL(clEnqueueWriteBuffer(queue, a, CL_TRUE, 0, sizeof(host), host, 1, gate.List(), nullptr));
    std::ranges::fill(host, 2);
    ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    EXPECT_EQ(ReadBuffer<uint8_t>(a), Bytes(sizeof(host), 1));
}

TEST_F(Transfer, ALargeBlockingWriteKeepsItsCopyOnlyUntilItRetires) {
    const Bytes large = CountingBytes((3 << 20) + 1);
    const Owned<cl_mem> buffer = MakeBuffer(large.size());
    const auto write = [&] {
        return clEnqueueWriteBuffer(queue, buffer, CL_TRUE, 0, large.size(), large.data(), NO_EVENTS);
    };
    // Nothing is in flight and nothing kept that could make room.
    sim::win32::FailCall(sim::win32::Fallible::VirtualAllocation, 1);
    EXPECT_EQ(write(), CL_OUT_OF_HOST_MEMORY);

    ASSERT_CL(write());
    EXPECT_EQ(ReadBuffer<uint8_t>(buffer), large);

    // The simulated GPU keeps pages of its own from run to run, so only a steady growth would be the runtime's.
    constexpr int kWrites = 20;
    const int ranges = sim::win32::CountLive().virtualRanges;
    for (int i = 0; i < kWrites; ++i) ASSERT_CL(write());
    ASSERT_CL(clFinish(queue));
    EXPECT_LT(sim::win32::CountLive().virtualRanges, ranges + kWrites);
}

// Twenty blocking writes in a row, each with new contents, where the memory that their copies need has room for one.
// Only the commands that have not retired yet hold it.
class ScarceMemory : public Transfer {
protected:
    // `limit` makes what keeps the memory short while it lives.
    void WriteInARow(size_t size, const std::function<std::shared_ptr<void>()>& limit) {
        Bytes contents(size);
        const Owned<cl_mem> buffer = MakeBuffer(size);
        const sim::driver::LiveCounts before = sim::driver::CountLive();
        {
            const auto scarce = limit();
            for (uint8_t i = 1; i <= 20; ++i) {
                std::memset(contents.data(), i, size);
                ASSERT_CL(clEnqueueWriteBuffer(queue, buffer, CL_TRUE, 0, size, contents.data(), NO_EVENTS))
                    << "write " << int{i};
            }
        }
        EXPECT_EQ(ReadBuffer<uint8_t>(buffer), contents);
        EXPECT_EQ(sim::driver::CountLive(), before);
        EXPECT_TRUE(TakeNotifications().empty());
    }
};

TEST_F(ScarceMemory, BlockingWritesMakeRoomInTheAddressSpace) {
    // So large that each copy is pages of its own.
    constexpr size_t kSize = 4 << 20;
    WriteInARow(kSize, [] { return LimitAddressSpace(kSize); });
}

TEST_F(ScarceMemory, BlockingWritesMakeRoomInTheDriver) {
    WriteInARow(4096, [] { return std::make_shared<AllocationLimit>(1); });
}

// A profiled command holds device memory for its times until it retires, also when the application has let go of
// its event. A command whose event the application keeps leaves no room to make.
TEST_F(ScarceMemory, ProfiledCommandsMakeRoomForTheirTimes) {
    const Owned<cl_command_queue> profiled = MakeQueue(CL_QUEUE_PROFILING_ENABLE);
    const auto fill = [&](cl_event* event) {
        const cl_uint pattern = 1;
        return clEnqueueFillBuffer(profiled, a, &pattern, sizeof(pattern), 0, 64, 0, nullptr, event);
    };
    const sim::driver::LiveCounts before = sim::driver::CountLive();
    {
        const AllocationLimit limit(1);
        for (int i = 0; i < 20; ++i) {
            cl_event event = nullptr;
            ASSERT_CL(fill(&event)) << "fill " << i;
            ASSERT_CL(clReleaseEvent(event));
        }
        EXPECT_TRUE(TakeNotifications().empty());

        Owned<cl_event> kept;
        ASSERT_CL(fill(kept.Out()));
        cl_event refused = nullptr;
        EXPECT_EQ(fill(&refused), CL_OUT_OF_HOST_MEMORY);
        EXPECT_EQ(refused, nullptr);
        EXPECT_EQ(TakeNotifications(), (Texts{"Out of device memory.", "Out of host memory."}));
    }
    ASSERT_CL(clFinish(profiled));
    EXPECT_EQ(sim::driver::CountLive(), before);
}

// Each write is counted while the kernel before it holds the queue: the write's own copy waits behind that kernel, and
// the copy before it is done, for the GPU began the kernel after it. The write gives back that copy before it asks for
// its own, so a row of writes holds no more than one copy, without any wait for the queue.
TEST_F(Transfer, EachBlockingWriteFirstGivesBackTheCopiesThatTheGpuHasFinished) {
    constexpr size_t kSize = 4 << 20;
    constexpr int kWrites = 20;
    Bytes contents(kSize);
    const Owned<cl_mem> buffer = MakeBuffer(kSize);
    Gates gates(*this, queue);
    // The most allocations of the driver that were live when the write asked for one.
    static thread_local bool writing = false;
    int asked = 0;
    const OnCall<QUARN::D3DKMT_CREATEALLOCATION> watch(
        sim::driver::Call::CreateAllocation, [&](auto&, const sim::driver::Proceed& proceed) {
            if (writing) asked = std::max(asked, sim::driver::CountLive().allocations);
            return proceed();
        });
    // Those, and ranges of the address space after the write, as the first write found them, when it held no copy but
    // its own. What earlier work left may still go meanwhile.
    std::optional<std::pair<int, int>> held;
    for (int i = 0; i < kWrites; ++i) {
        std::memset(contents.data(), i + 1, kSize);
        asked = 0;
        writing = true;
        const cl_int written = clEnqueueWriteBuffer(queue, buffer, CL_TRUE, 0, kSize, contents.data(), NO_EVENTS);
        writing = false;
        ASSERT_CL(written);
        ASSERT_GT(asked, 0) << "the write took no memory of the driver for its copy";
        const std::pair live(asked, sim::win32::CountLive().virtualRanges);
        if (!held) held = live;
        ASSERT_LE(live.first, held->first) << "write " << i;
        ASSERT_LE(live.second, held->second) << "write " << i;
        if (i > 0) gates.Open(i - 1);
        gates.Hold(i);
        ASSERT_TRUE(gates.AwaitStart(i));
    }
    gates.Open(kWrites - 1);
    EXPECT_EQ(ReadBuffer<uint8_t>(buffer), contents);
}

// Writes on a queue that kernels hold. Their copies are small enough to come from the heap and not from the kept pages,
// so that only retiring makes room for them.
class BusyQueue : public Transfer {
protected:
    static constexpr size_t kSize = 1 << 20;

    cl_int Write(const Bytes& contents) {
        return clEnqueueWriteBuffer(queue, buffer, CL_TRUE, 0, kSize, contents.data(), NO_EVENTS);
    }

    const Bytes first = CountingBytes(kSize);
    const Bytes second = Bytes(kSize, 7);
    const Owned<cl_mem> buffer = MakeBuffer(kSize);
    Gates gates{*this, queue};
};

// The copy that holds the room is done, and a kernel behind it still runs. The next write takes the copy's room
// before it asks the driver, and does not wait for the kernel.
TEST_F(BusyQueue, AWriteTakesTheRoomOfAFinishedCopyAtOnce) {
    ASSERT_CL(Write(first));
    {
        std::atomic<bool> ranShort = false;
        const AllocationLimit limit(0, [&] { ranShort = true; });
        gates.Hold(0);
        ASSERT_TRUE(gates.AwaitStart(0));
        cl_int code = CL_SUCCESS;
        EXPECT_TRUE(ReturnsInTime([&] { return Write(second); }, [&] { gates.Open(0); }, code))
            << "waited for the kernel";
        EXPECT_CL(code);
        EXPECT_FALSE(ranShort);
    }
    EXPECT_EQ(ReadBuffer<uint8_t>(buffer), second);
}

// A write that runs short waits until the command that holds its room has completed, and not for the rest that is in
// flight: here kernels of another thread, which run until the write has returned.
TEST_F(BusyQueue, AWriteThatRunsShortWaitsOnlyForTheCommandThatHoldsItsRoom) {
    // The first copy cannot complete before gate 0 opens, which happens only once the second write has run short.
    gates.Hold(0);
    ASSERT_CL(Write(first));
    std::thread([&] {
        for (int i = 0; i < 3; ++i) gates.Hold(1);
    }).join();
    {
        const AllocationLimit limit(0, [&] { gates.Open(0); });
        cl_int code = CL_SUCCESS;
        EXPECT_TRUE(ReturnsInTime([&] { return Write(second); }, [&] { gates.Open(1); }, code))
            << "waited for the other thread's kernels";
        EXPECT_CL(code);
    }
    EXPECT_EQ(ReadBuffer<uint8_t>(buffer), second);
}

// While a write runs short, another thread retires the command that holds its room. The write tries again.
TEST_F(BusyQueue, AWriteFindsTheRoomThatAnotherThreadMadeWhileItRanShort) {
    gates.Hold(0);
    ASSERT_CL(Write(first));
    {
        bool retired = false;
        const AllocationLimit limit(0, [&] {
            if (std::exchange(retired, true)) return;
            gates.Open(0);
            std::thread([&] { EXPECT_CL(clFinish(queue)); }).join();
        });
        EXPECT_CL(Write(second));
        EXPECT_TRUE(retired);
    }
    EXPECT_EQ(ReadBuffer<uint8_t>(buffer), second);
}

// A write that runs short waits also for a command that another thread enqueues meanwhile, for that one may hold its
// room: here a kernel that holds the only allocation that the write may have, and that starts to run only once the
// kernel before it is done. The retirement of that one gives nothing back, so the write does not try again then; the
// second is let go only once it runs and the write has been seen to wait for it.
TEST_F(BusyQueue, AWriteWaitsAlsoForACommandEnqueuedAfterItsWaitBegan) {
    gates.Hold(0);
    Owned<cl_mem> room = MakeBuffer(64);
    std::atomic<int> refusals = 0;
    const AllocationLimit limit(0, [&] { ++refusals; });
    const int waiters = sim::win32::CountTimedWaiters();
    std::future<cl_int> code = std::async(std::launch::async, [&] { return Write(second); });
    const auto returnsOrWaits = [&] {
        return code.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
               sim::win32::CountTimedWaiters() > waiters;
    };
    EXPECT_TRUE(Eventually(returnsOrWaits));
    gates.Hold(1, room);
    room.Reset();
    gates.Open(0);
    EXPECT_TRUE(gates.AwaitStart(1));
    EXPECT_TRUE(Eventually(returnsOrWaits));
    gates.Open(1);
    EXPECT_CL(code.get());
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(ReadBuffer<uint8_t>(buffer), second);
}

// Each kernel before the write holds a buffer of its own, which goes as the kernel retires; the write tries again each
// time, and the driver refuses each of its allocations. The clock moves on 400 s at the second and at the third time:
// the time limit counts from the first shortfall, so the write gives up at the third, while the last kernel still runs.
TEST_F(BusyQueue, AWriteWaitsForItsRoomNoLongerThanTheTimeLimit) {
    for (int gate = 0; gate < 3; ++gate) gates.Hold(gate, MakeBuffer(64));
    static thread_local bool isWriter = false;
    int refusals = 0;
    const RefusedAllocations refused([&] {
        if (!isWriter) return false;
        if (++refusals > 1) sim::win32::AdvanceClock(400'000);
        if (refusals < 3) gates.Open(refusals - 1);
        return true;
    });
    cl_int code = CL_SUCCESS;
    EXPECT_TRUE(ReturnsInTime(
        [&] {
            isWriter = true;
            return Write(second);
        },
        [&] { gates.Open(2); }, code))
        << "waited past the time limit";
    EXPECT_EQ(code, CL_OUT_OF_RESOURCES);
    EXPECT_EQ(refusals, 3);
    EXPECT_EQ(TakeNotifications(), (Texts{"Out of device memory.", "Out of resources."}));
}

// Each time the write runs short, another thread retires a fill of another queue that gives back its buffer, so that
// each of the write's waits for room ends at once, but the driver refuses each of the write's allocations. The clock
// moves past the time limit at the fifth shortfall: the write gives up there, although give-backs would go on coming.
TEST_F(BusyQueue, AWriteThatRetirementsElsewhereKeepWakingGivesUpAtTheTimeLimit) {
    constexpr int kRetirements = 20;
    constexpr int kShortfallPastTheLimit = 5;
    const Owned<cl_command_queue> other = MakeQueue();
    std::vector<Owned<cl_event>> starts, fills;
    for (int i = 0; i < kRetirements; ++i) {
        const Owned<cl_event>& start = starts.emplace_back(MakeUserEvent());
        const cl_uint pattern = i;
        const Owned<cl_mem> target = MakeBuffer(sizeof(cl_uint));
        ASSERT_CL(clEnqueueFillBuffer(other, target, &pattern, sizeof(pattern), 0, sizeof(pattern), 1, start.List(),
                                      fills.emplace_back().Out()));
    }
    ASSERT_CL(clFlush(other));
    static thread_local bool isWriter = false;
    int refusals = 0;
    const RefusedAllocations refused([&] {
        if (!isWriter) return false;
        if (++refusals == kShortfallPastTheLimit) sim::win32::AdvanceClock(601'000);
        if (refusals > kRetirements) return true;
        std::thread([&] {
            EXPECT_CL(clSetUserEventStatus(starts[refusals - 1], CL_COMPLETE));
            EXPECT_CL(clWaitForEvents(1, fills[refusals - 1].List()));
        }).join();
        return true;
    });
    isWriter = true;
    const cl_int written = Write(second);
    isWriter = false;
    EXPECT_EQ(written, CL_OUT_OF_RESOURCES);
    EXPECT_EQ(refusals, kShortfallPastTheLimit);
    for (int i = refusals; i < kRetirements; ++i) ASSERT_CL(clSetUserEventStatus(starts[i], CL_COMPLETE));
    ASSERT_CL(clFinish(other));
}

// A destructor callback that a retirement on the same thread makes due runs once that thread has let go of the
// runtime's locks. So a write that it makes, and that runs short, can wait for the room of a command behind the
// retiring one, which nobody but the GPU holds up: it succeeds once that command completes.
TEST_F(BusyQueue, AWriteMadeByACallbackOfARetirementWaitsForTheRoomOfTheCommandBehind) {
    struct Inside {
        std::function<cl_int()> write;
        cl_int code = CL_INVALID_VALUE;
    } inside{[&] { return Write(second); }};
    {
        const Owned<cl_mem> carried = MakeBuffer(64);
        ASSERT_CL(clSetMemObjectDestructorCallback(
            carried,
            [](cl_mem, void* data) CL_CALLBACK {
                Inside& inside = *static_cast<Inside*>(data);
                inside.code = inside.write();
            },
            &inside));
        gates.Hold(0, carried);
    }
    const Owned<cl_event> between = Marker(queue);
    {
        const Owned<cl_mem> room = MakeBuffer(64);
        gates.Hold(1, room);
    }
    int refusals = 0;
    {
        const AllocationLimit limit(-1, [&] {
            if (++refusals == 1) gates.Open(1);
        });
        gates.Open(0);
        cl_int code = CL_SUCCESS;
        EXPECT_TRUE(ReturnsInTime([&] { return WaitFor(between); }, [&] { gates.Open(1); }, code))
            << "the write did not see the room come";
        EXPECT_CL(code);
    }
    EXPECT_GE(refusals, 1);
    EXPECT_CL(inside.code);
    EXPECT_EQ(ReadBuffer<uint8_t>(buffer), second);
    EXPECT_EQ(TakeNotifications(), Texts{});
}

// With a driver that sets its completion event once for each completion, which wakes one of those who wait on it, a
// write that runs short learns of the room that another thread's retirement makes from that thread. Here the one
// woken is a thread that finishes the queue, which waited first; the clock, held, ends no slice of the write's wait.
TEST_F(BusyQueue, AWriteThatRunsShortSeesAnotherThreadsRetirementAtOnce) {
    SKIP_IN_POLLING_MODE("nothing waits on a completion event");
    {
        const Owned<cl_mem> carried = MakeBuffer(64);
        gates.Hold(0, carried);
    }
    ASSERT_TRUE(gates.AwaitStart(0));
    const AllocationLimit limit(0);
    sim::driver::SignalEachCompletionOnce();
    sim::win32::HoldClock(true);
    const int waiters = sim::win32::CountTimedWaiters();
    std::future<cl_int> finished = std::async(std::launch::async, [&] { return clFinish(queue); });
    const bool finishing = Eventually([&] { return sim::win32::CountTimedWaiters() == waiters + 1; });
    std::future<cl_int> written = std::async(std::launch::async, [&] { return Write(second); });
    const bool writing = Eventually([&] { return sim::win32::CountTimedWaiters() == waiters + 2; });
    gates.Open(0);
    const bool seen =
        Eventually([&] { return written.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    // Ends the slice of a write that did not see it.
    sim::win32::HoldClock(false);
    sim::win32::AdvanceClock(2'000);
    sim::driver::SignalEachCompletionOnce(false);
    EXPECT_TRUE(finishing && writing);
    EXPECT_TRUE(seen) << "the write waited for its slice to end";
    EXPECT_CL(finished.get());
    EXPECT_CL(written.get());
    EXPECT_EQ(ReadBuffer<uint8_t>(buffer), second);
}

// A command that waits for a user event which nobody has set, itself, through a command of another queue, or through a
// command that waits for nothing but sits behind such a command in its queue, cannot complete until the application
// acts, so it holds no room that a wait could make: the write fails at once.
TEST_F(Transfer, AWriteThatOnlyTheApplicationCouldMakeRoomForFailsAtOnce) {
    constexpr size_t kSize = 4 << 20;
    const Bytes first = CountingBytes(kSize);
    const Bytes second(kSize, 7);
    enum class Held { Itself, ThroughOtherQueue, BehindInOtherQueue };
    for (const Held held : {Held::Itself, Held::ThroughOtherQueue, Held::BehindInOtherQueue}) {
        constexpr const char* kNames[] = {"itself", "through another queue", "behind in another queue"};
        SCOPED_TRACE(kNames[static_cast<int>(held)]);
        // A context of its own, so that no pages are kept that giving back would make room with.
        Harness own;
        const Owned<cl_command_queue> other = own.MakeQueue();
        const Owned<cl_mem> buffer = own.MakeBuffer(kSize);
        const Owned<cl_mem> filled = own.MakeBuffer(64);
        const Owned<cl_event> gate = own.MakeUserEvent();
        Owned<cl_event> marker, fill;
        if (held != Held::Itself) {
            ASSERT_CL(clEnqueueMarkerWithWaitList(other, 1, gate.List(), marker.Out()));
            const cl_uint pattern = 1;
            ASSERT_CL(clEnqueueFillBuffer(other, filled, &pattern, sizeof(pattern), 0, 64, 0, nullptr, fill.Out()));
            ASSERT_CL(clFlush(other));
        }
        {
            const auto limit = LimitAddressSpace(kSize + kSize / 2);
            const cl_event* waited = held == Held::Itself              ? gate.List()
                                     : held == Held::ThroughOtherQueue ? marker.List()
                                                                       : fill.List();
            ASSERT_CL(clEnqueueWriteBuffer(own.queue, buffer, CL_TRUE, 0, kSize, first.data(), 1, waited, nullptr));
            std::future<cl_int> code = std::async(std::launch::async, [&] {
                return clEnqueueWriteBuffer(own.queue, buffer, CL_TRUE, 0, kSize, second.data(), NO_EVENTS);
            });
            const bool returned = code.wait_for(Gates::kGenerousLimit) == std::future_status::ready;
            // Moving the clock past the time limit ends a wait that should not have begun.
            if (!returned) sim::win32::AdvanceClock(601'000);
            EXPECT_TRUE(returned);
            EXPECT_EQ(code.get(), CL_OUT_OF_HOST_MEMORY);
            EXPECT_EQ(own.TakeNotifications(), Texts{"Out of host memory."});
        }
        ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
        EXPECT_EQ(own.ReadBuffer<uint8_t>(buffer), first);
    }
}

// Whether `result` returns once another thread has seen it wait, without it returning first: a timed wait for room
// shows in the simulated system's count of timed waits.
bool WaitsUntil(std::future<cl_int>& result, int waitersBefore) {
    const auto returned = [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    return Eventually([&] { return returned() || sim::win32::CountTimedWaiters() > waitersBefore; }) && !returned();
}

// A command that waits only for commands, here a write that waits for a marker of another queue behind a kernel that
// runs until the test lets it go, holds room that comes back without the application. A write that runs short for want
// of it waits, and succeeds once the kernel is done.
TEST_F(Transfer, AWriteWaitsForTheRoomOfACommandThatWaitsOnlyForOtherCommands) {
    // A blocking call there submits its queue, and so waits for the events of its command itself.
    if (!IsPollingMode()) GTEST_SKIP() << "the GPU waits for the events of a command only in polling mode";
    constexpr size_t kSize = 4 << 20;
    const Bytes first = CountingBytes(kSize);
    const Bytes second(kSize, 7);
    Harness own;
    const Owned<cl_command_queue> other = own.MakeQueue();
    const Owned<cl_mem> buffer = own.MakeBuffer(kSize);
    Gates gates(own, other);
    gates.Hold(0);
    const Owned<cl_event> marker = Marker(other);
    {
        const auto limit = LimitAddressSpace(kSize + kSize / 2);
        ASSERT_CL(clEnqueueWriteBuffer(own.queue, buffer, CL_TRUE, 0, kSize, first.data(), 1, marker.List(), nullptr));
        const int waiters = sim::win32::CountTimedWaiters();
        std::future<cl_int> written = std::async(std::launch::async, [&] {
            return clEnqueueWriteBuffer(own.queue, buffer, CL_TRUE, 0, kSize, second.data(), NO_EVENTS);
        });
        EXPECT_TRUE(WaitsUntil(written, waiters)) << "the write did not wait";
        gates.Open(0);
        EXPECT_CL(written.get());
        EXPECT_EQ(own.TakeNotifications(), Texts{});
    }
    EXPECT_EQ(own.ReadBuffer<uint8_t>(buffer), second);
}

// The same with the driver's allocations: a fill on the write's queue holds the only one left, the last reference to
// its buffer, and waits for a marker of another queue behind a kernel that runs until the test lets it go. The write
// that runs short waits, and succeeds once the kernel is done. Nothing flushes the fill's queue but the wait.
TEST_F(Transfer, AWriteWaitsForTheRoomOfACommandOfItsQueueThatWaitsForAnotherQueue) {
    constexpr size_t kSize = 1 << 20;
    const Bytes second(kSize, 7);
    Harness own;
    const Owned<cl_command_queue> other = own.MakeQueue();
    const Owned<cl_mem> buffer = own.MakeBuffer(kSize);
    Gates gates(own, other);
    gates.Hold(0);
    const Owned<cl_event> marker = Marker(other);
    {
        const Owned<cl_mem> room = own.MakeBuffer(64);
        const cl_uint pattern = 2;
        ASSERT_CL(clEnqueueFillBuffer(own.queue, room, &pattern, sizeof(pattern), 0, 64, 1, marker.List(), nullptr));
    }
    {
        std::atomic<int> waitersAtShortfall = -1;
        const AllocationLimit limit(0, [&] {
            int none = -1;
            waitersAtShortfall.compare_exchange_strong(none, sim::win32::CountTimedWaiters());
        });
        std::future<cl_int> written = std::async(std::launch::async, [&] {
            return clEnqueueWriteBuffer(own.queue, buffer, CL_TRUE, 0, kSize, second.data(), NO_EVENTS);
        });
        const auto returned = [&] { return written.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
        EXPECT_TRUE(Eventually([&] {
            return returned() || (waitersAtShortfall >= 0 && sim::win32::CountTimedWaiters() > waitersAtShortfall);
        }));
        EXPECT_FALSE(returned()) << "the write did not wait";
        gates.Open(0);
        EXPECT_CL(written.get());
        EXPECT_EQ(own.TakeNotifications(), Texts{});
    }
    EXPECT_EQ(own.ReadBuffer<uint8_t>(buffer), second);
}

// A destructor callback that the retirement of one queue runs writes to another queue, where a copy that is in flight
// holds its room. The GPU completes that copy without the application, and this thread can retire it, so the write
// waits for it while the callback holds up the first queue's retirement.
TEST_F(Transfer, AWriteInsideOneQueuesRetirementWaitsForTheRoomOfAnother) {
    constexpr size_t kSize = 4 << 20;
    const Bytes first = CountingBytes(kSize);
    const Bytes second(kSize, 7);
    Harness own;
    const Owned<cl_command_queue> other = own.MakeQueue();
    const Owned<cl_mem> buffer = own.MakeBuffer(kSize);
    struct Inside {
        std::function<cl_int()> write;
        cl_int code = CL_INVALID_VALUE;
    } inside{[&] { return clEnqueueWriteBuffer(other, buffer, CL_TRUE, 0, kSize, second.data(), NO_EVENTS); }};
    {
        const Owned<cl_mem> carried = own.MakeBuffer(64);
        ASSERT_CL(clSetMemObjectDestructorCallback(
            carried,
            [](cl_mem, void* data) CL_CALLBACK {
                Inside& inside = *static_cast<Inside*>(data);
                inside.code = inside.write();
            },
            &inside));
        const cl_uint pattern = 1;
        ASSERT_CL(clEnqueueFillBuffer(own.queue, carried, &pattern, sizeof(pattern), 0, 64, NO_EVENTS));
        ASSERT_CL(clFlush(own.queue));
    }
    Gates gates(own, other);
    gates.Hold(0);
    ASSERT_TRUE(gates.AwaitStart(0));
    ASSERT_CL(clEnqueueWriteBuffer(other, buffer, CL_TRUE, 0, kSize, first.data(), NO_EVENTS));
    {
        const auto limit = LimitAddressSpace(kSize / 2);
        const int waiters = sim::win32::CountTimedWaiters();
        std::future<cl_int> finished = std::async(std::launch::async, [&] { return clFinish(own.queue); });
        EXPECT_TRUE(WaitsUntil(finished, waiters)) << "the write inside the callback did not wait";
        gates.Open(0);
        EXPECT_CL(finished.get());
    }
    EXPECT_CL(inside.code);
    EXPECT_EQ(own.TakeNotifications(), Texts{});
    ASSERT_CL(clFinish(other));
    EXPECT_EQ(own.ReadBuffer<uint8_t>(buffer), second);
}

TEST_F(Transfer, AnyNonZeroValueBlocks) {
    constexpr cl_bool kTrueEnough = 2;
    const Owned<cl_mem> image = Image2D(8, 8);
    const Xyz region{8, 8, 1};
    size_t pitch = 0;
    const auto isDone = [&](auto enqueue) {
        // Something slow goes first, so that a call which does not wait is caught.
        const Owned<cl_mem> large = MakeBuffer(16 << 20);
        Check(clEnqueueFillBuffer(queue, large, host, 1, 0, 16 << 20, NO_EVENTS));
        Owned<cl_event> event;
        enqueue(event.Out());
        return Info<cl_int>(clGetEventInfo, event, CL_EVENT_COMMAND_EXECUTION_STATUS) == CL_COMPLETE;
    };
    EXPECT_TRUE(isDone([&](cl_event* e) {
        clEnqueueReadBufferRect(queue, a, kTrueEnough, Xyz{}, Xyz{}, region, 0, 0, 0, 0, host, 0, nullptr, e);
    }));
    EXPECT_TRUE(isDone(
        [&](cl_event* e) { clEnqueueReadImage(queue, image, kTrueEnough, Xyz{}, region, 0, 0, host, 0, nullptr, e); }));
    EXPECT_TRUE(isDone(
        [&](cl_event* e) { clEnqueueMapBuffer(queue, a, kTrueEnough, CL_MAP_READ, 0, 8, 0, nullptr, e, nullptr); }));
    EXPECT_TRUE(isDone([&](cl_event* e) {
        clEnqueueMapImage(queue, image, kTrueEnough, CL_MAP_READ, Xyz{}, region, &pitch, nullptr, 0, nullptr, e,
                          nullptr);
    }));
}

TEST_F(Transfer, HostMemoryThatCannotBeWrappedIsCopiedForAWriteAndFailsARead) {
    sim::driver::FailCall(sim::driver::Call::CreateAllocation, 1);
    ASSERT_CL(clEnqueueWriteBuffer(queue, a, CL_FALSE, 0, sizeof(host), host, NO_EVENTS));
    EXPECT_EQ(ReadBuffer<uint8_t>(a), Bytes(sizeof(host), 0));
    EXPECT_TRUE(TakeNotifications().empty());

    sim::driver::FailCall(sim::driver::Call::CreateAllocation, 1);
    EXPECT_EQ(clEnqueueReadBuffer(queue, b, CL_TRUE, 0, sizeof(host), host, NO_EVENTS), CL_OUT_OF_RESOURCES);
    EXPECT_EQ(TakeNotifications().at(0), "Out of device memory.");
}

TEST_F(Transfer, BadBufferRangesAreRefusedAndTouchNothing) {
    const auto read = [&](cl_mem buffer, size_t offset, size_t size) {
        return clEnqueueReadBuffer(queue, buffer, CL_TRUE, offset, size, host, NO_EVENTS);
    };
    const auto write = [&](cl_mem buffer, size_t offset, size_t size) {
        return clEnqueueWriteBuffer(queue, buffer, CL_TRUE, offset, size, host, NO_EVENTS);
    };
    const auto copy = [&](cl_mem from, cl_mem to, size_t source, size_t target, size_t size) {
        return clEnqueueCopyBuffer(queue, from, to, source, target, size, NO_EVENTS);
    };
    const auto fill = [&](size_t pattern, size_t offset, size_t size) {
        return clEnqueueFillBuffer(queue, a, host, pattern, offset, size, NO_EVENTS);
    };
    const auto readRect = [&](Xyz origin, Xyz hostOrigin, Xyz region, size_t rowPitch, size_t hostRowPitch) {
        return clEnqueueReadBufferRect(queue, a, CL_TRUE, origin, hostOrigin, region, rowPitch, 0, hostRowPitch, 0,
                                       host, NO_EVENTS);
    };
    const auto copyRect = [&](cl_mem to, Xyz origin, Xyz region, size_t rowPitch, size_t slicePitch) {
        return clEnqueueCopyBufferRect(queue, a, to, Xyz{}, origin, region, rowPitch, slicePitch, rowPitch, slicePitch,
                                       NO_EVENTS);
    };

    EXPECT_EQ(read(a, 1, 4096), CL_INVALID_VALUE);
    EXPECT_EQ(read(a, kHuge, 32), CL_INVALID_VALUE);
    EXPECT_EQ(write(a, 32, kHuge), CL_INVALID_VALUE);
    EXPECT_EQ(copy(a, b, kHuge, 0, 32), CL_INVALID_VALUE);
    EXPECT_EQ(copy(a, b, 0, kHuge, 32), CL_INVALID_VALUE);
    EXPECT_EQ(fill(4, kHuge, 32), CL_INVALID_VALUE);
    EXPECT_EQ(fill(3, 0, 9), CL_INVALID_VALUE);
    EXPECT_EQ(fill(256, 0, 256), CL_INVALID_VALUE);
    EXPECT_EQ(fill(4, 2, 8), CL_INVALID_VALUE);
    EXPECT_EQ(readRect({0, 1 << 26}, {}, {8, 1, 1}, 64, 0), CL_INVALID_VALUE);
    EXPECT_EQ(readRect({}, {0, 1 << 26}, {8, 1, 1}, 0, 64), CL_INVALID_VALUE);
    EXPECT_EQ(readRect({}, {}, {8, 3, 1}, 0, 1u << 31), CL_INVALID_VALUE);
    EXPECT_EQ(readRect({}, {}, {8, 2, 1}, 7, 0), CL_INVALID_VALUE);
    EXPECT_EQ(copyRect(b, {}, {8, 3, 1}, 1u << 31, 0), CL_INVALID_VALUE);
    EXPECT_EQ(copyRect(b, {}, {8, 2, 2}, 8, 20), CL_INVALID_VALUE);

    EXPECT_EQ(copy(a, a, 0, 16, 17), CL_MEM_COPY_OVERLAP);
    EXPECT_EQ(copyRect(a, {0, 9}, {8, 10, 1}, 0, 0), CL_MEM_COPY_OVERLAP);
    EXPECT_EQ(copy(MakeSubBuffer(a, 0, 2048), MakeSubBuffer(a, 1024, 2048), 0, 2000, 8), CL_MEM_COPY_OVERLAP);

    EXPECT_EQ(read(MakeBuffer(64, CL_MEM_HOST_WRITE_ONLY), 0, 8), CL_INVALID_OPERATION);
    EXPECT_EQ(write(MakeBuffer(64, CL_MEM_HOST_READ_ONLY), 0, 8), CL_INVALID_OPERATION);
    EXPECT_EQ(read(Image2D(8, 8), 0, 8), CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(clEnqueueReadBuffer(nullptr, a, CL_TRUE, 0, 8, host, NO_EVENTS), CL_INVALID_CONTEXT);

    const Owned<cl_event> failed = MakeUserEvent();
    ASSERT_CL(clSetUserEventStatus(failed, -1));
    cl_event event = nullptr;
    EXPECT_EQ(clEnqueueReadBuffer(queue, a, CL_TRUE, 0, 8, host, 1, failed.List(), &event),
              CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST);
    EXPECT_EQ(event, nullptr);

    EXPECT_EQ(ReadBuffer<uint8_t>(a), contents);
    EXPECT_EQ(ReadBuffer<uint8_t>(b), contents);
    EXPECT_EQ(Bytes(host, std::end(host)), Bytes(sizeof(host), 0));
    EXPECT_CL(copy(a, a, 0, 16, 16));
    EXPECT_CL(copyRect(a, {0, 10}, {8, 10, 1}, 0, 0));
}

TEST_F(Transfer, BadImageRegionsAreRefused) {
    const Owned<cl_mem> image = Image2D(8, 8);
    const Owned<cl_mem> overBuffer =
        MakeImage(context, kRgba8, DescribeImage(CL_MEM_OBJECT_IMAGE1D_BUFFER, {64}, 0, a));
    const Owned<cl_mem> otherFormat =
        MakeImage(context, {CL_BGRA, CL_UNORM_INT8}, DescribeImage(CL_MEM_OBJECT_IMAGE2D, {8, 8}));
    const Xyz square{4, 4, 1};
    const auto read = [&](cl_mem from, Xyz origin, Xyz region, size_t rowPitch = 0, size_t slicePitch = 0) {
        return clEnqueueReadImage(queue, from, CL_TRUE, origin, region, rowPitch, slicePitch, host, NO_EVENTS);
    };

    EXPECT_EQ(read(image, {5}, square), CL_INVALID_VALUE);
    EXPECT_EQ(read(image, {SIZE_MAX}, square), CL_INVALID_VALUE);
    EXPECT_EQ(read(image, {0, 0, 1}, square), CL_INVALID_VALUE);
    EXPECT_EQ(read(image, {}, {4, 4, 2}), CL_INVALID_VALUE);
    EXPECT_EQ(read(image, {}, square, 15), CL_INVALID_VALUE);
    EXPECT_EQ(read(image, {}, square, 0, 64), CL_INVALID_VALUE);
    EXPECT_EQ(read(image, {}, {4, 3, 1}, 1u << 31), CL_INVALID_VALUE);
    EXPECT_EQ(read(Image2D(8, 8, CL_MEM_HOST_NO_ACCESS), {}, square), CL_INVALID_OPERATION);
    EXPECT_EQ(clEnqueueFillImage(queue, image, host, Xyz{0, SIZE_MAX}, square, NO_EVENTS), CL_INVALID_VALUE);
    EXPECT_EQ(clEnqueueCopyImage(queue, image, image, Xyz{}, Xyz{3, 3}, square, NO_EVENTS), CL_MEM_COPY_OVERLAP);
    EXPECT_EQ(clEnqueueCopyImage(queue, image, otherFormat, Xyz{}, Xyz{}, square, NO_EVENTS), CL_IMAGE_FORMAT_MISMATCH);
    EXPECT_EQ(clEnqueueCopyImageToBuffer(queue, image, a, Xyz{}, square, kHuge, NO_EVENTS), CL_INVALID_VALUE);
    EXPECT_EQ(clEnqueueCopyBufferToImage(queue, a, image, 4096 - 63, Xyz{}, square, NO_EVENTS), CL_INVALID_VALUE);
    EXPECT_EQ(clEnqueueCopyImageToBuffer(queue, overBuffer, a, Xyz{}, Xyz{4, 1, 1}, 1024, NO_EVENTS),
              CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(clEnqueueCopyImageToBuffer(queue, image, otherFormat, Xyz{}, square, 0, NO_EVENTS),
              CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(clEnqueueCopyBufferToImage(queue, otherFormat, image, 0, Xyz{}, square, NO_EVENTS),
              CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(TakeNotifications().size(), 16u);

    EXPECT_EQ(read(a, {}, square), CL_INVALID_VALUE);
    EXPECT_EQ(clEnqueueCopyImageToBuffer(queue, image, a, Xyz{5}, square, 0, NO_EVENTS), CL_INVALID_VALUE);
    EXPECT_EQ(clEnqueueCopyImage(queue, image, image, Xyz{5}, Xyz{}, square, NO_EVENTS), CL_INVALID_VALUE);
    EXPECT_TRUE(TakeNotifications().empty());
    EXPECT_EQ(clEnqueueCopyImage(queue, image, image, Xyz{}, Xyz{5}, square, NO_EVENTS), CL_INVALID_VALUE);
    EXPECT_EQ(TakeNotifications().size(), 1u);
}

// With a queue that names no context, so that a check which came later would answer otherwise.
TEST_F(Transfer, EntriesRefuseMissingArgumentsAheadOfTheQueue) {
    const Xyz zero{}, one{1, 1, 1}, flat{4, 0, 1};
    cl_int mapCodes[2] = {};
    clEnqueueMapBuffer(nullptr, a, CL_TRUE, 0, 0, 0, NO_EVENTS, &mapCodes[0]);
    clEnqueueMapImage(nullptr, a, CL_TRUE, 0, zero, one, nullptr, nullptr, NO_EVENTS, &mapCodes[1]);
    const std::vector<cl_int> codes = {
        clEnqueueReadBuffer(nullptr, a, CL_TRUE, 0, 8, nullptr, NO_EVENTS),
        clEnqueueWriteBuffer(nullptr, a, CL_TRUE, 0, 0, host, NO_EVENTS),
        clEnqueueReadBufferRect(nullptr, a, CL_TRUE, zero, nullptr, one, 0, 0, 0, 0, host, NO_EVENTS),
        clEnqueueWriteBufferRect(nullptr, a, CL_TRUE, zero, zero, flat, 0, 0, 0, 0, host, NO_EVENTS),
        clEnqueueCopyBuffer(nullptr, a, b, 0, 0, 0, NO_EVENTS),
        clEnqueueCopyBufferRect(nullptr, a, b, zero, zero, nullptr, 0, 0, 0, 0, NO_EVENTS),
        clEnqueueFillBuffer(nullptr, a, host, 0, 0, 8, NO_EVENTS),
        clEnqueueReadImage(nullptr, a, CL_TRUE, zero, flat, 0, 0, host, NO_EVENTS),
        clEnqueueWriteImage(nullptr, a, CL_TRUE, nullptr, one, 0, 0, host, NO_EVENTS),
        clEnqueueFillImage(nullptr, a, nullptr, zero, one, NO_EVENTS),
        clEnqueueCopyImage(nullptr, a, b, zero, nullptr, one, NO_EVENTS),
        clEnqueueCopyImageToBuffer(nullptr, a, b, zero, flat, 0, NO_EVENTS),
        clEnqueueCopyBufferToImage(nullptr, a, b, 0, nullptr, one, NO_EVENTS),
        clEnqueueUnmapMemObject(nullptr, a, nullptr, NO_EVENTS),
        mapCodes[0],
        mapCodes[1],
    };
    EXPECT_EQ(codes, std::vector(codes.size(), CL_INVALID_VALUE));
}

TEST_F(Transfer, AMissingMipLevelIsRefused) {
    REQUIRE_OPENCL_2_0();
    const Owned<cl_mem> volume = MakeImage(context, kRgba8, DescribeImage(CL_MEM_OBJECT_IMAGE3D, {8, 8, 8}, 3));
    const Xyz texel{1, 1, 1};
    EXPECT_EQ(clEnqueueFillImage(queue, volume, host, Xyz{.level = 3}, texel, NO_EVENTS), CL_INVALID_MIP_LEVEL);
    EXPECT_EQ(clEnqueueReadImage(queue, volume, CL_TRUE, Xyz{.level = 3}, texel, 0, 0, host, NO_EVENTS),
              CL_INVALID_MIP_LEVEL);
    EXPECT_EQ(clEnqueueReadImage(queue, volume, CL_TRUE, Xyz{.x = 2, .level = 2}, texel, 0, 0, host, NO_EVENTS),
              CL_INVALID_VALUE);
}

}  // namespace
}  // namespace quarn_test
