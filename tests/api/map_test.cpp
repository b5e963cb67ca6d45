/*
 * Maps buffers and images into host memory and checks the pointers, the bytes that are copied, the
 * error codes and the count of mappings. The tests share a fixture whose helpers enqueue on its
 * queue and leave the error code and the pitches in its fields, where the next map call overwrites
 * them. Some objects are reached directly through the pointer, while others are copied in when
 * mapped and copied back when unmapped if the flags allow writing. Counted, failed or watched
 * driver work shows which of these took place.
 */
#include <algorithm>
#include <cstring>

#include "sim/driver/control.h"
#include "support/memory_objects.h"
#include "support/transfer_spy.h"

namespace quarn_test {
namespace {

class Map : public ApiTest {
protected:
    // Returns null on failure, and `code` tells why. The call blocks unless told otherwise, so the
    // bytes can be read at once.
    uint8_t* MapBuffer(cl_mem buffer, cl_map_flags flags, size_t offset, size_t size, cl_bool blocking = CL_TRUE) {
        return static_cast<uint8_t*>(
            clEnqueueMapBuffer(queue, buffer, blocking, flags, offset, size, NO_EVENTS, &code));
    }
    // `origin` is a bare pointer, so a caller decides how many elements stand behind it: an image
    // with mip levels needs one more than its dimensions. Both pitches are set anew by a
    // successful call.
    uint8_t* MapImage(cl_mem image, cl_map_flags flags, const size_t* origin, Xyz region) {
        return static_cast<uint8_t*>(
            clEnqueueMapImage(queue, image, CL_TRUE, flags, origin, region, &rowPitch, &slicePitch, NO_EVENTS, &code));
    }
    cl_int Unmap(cl_mem object, void* pointer) { return clEnqueueUnmapMemObject(queue, object, pointer, NO_EVENTS); }
    static cl_uint MapCount(cl_mem object) { return Info<cl_uint>(clGetMemObjectInfo, object, CL_MEM_MAP_COUNT); }

    cl_int code = CL_SUCCESS;
    size_t rowPitch = 0;
    size_t slicePitch = 0;
};

TEST_F(Map, OfAZeroCopyBufferNeedsNoCommand) {
    const Owned<cl_mem> buffer = MakeBuffer(CountingBytes(4096));
    // Taken after the buffer is made, so that the calls for its creation do not count.
    const uint64_t callsBefore = sim::driver::CountCalls();
    uint8_t* mapped = MapBuffer(buffer, CL_MAP_WRITE, 100, 8, CL_FALSE);
    // The map does not block, yet the pointer is used at once. That works here because nothing is
    // queued that touches the buffer.
    EXPECT_EQ(std::exchange(mapped[0], 0), 100);
    ASSERT_CL(Unmap(buffer, mapped));
    ASSERT_CL(clFinish(queue));
    // Compared before ReadBuffer, which may call the driver itself.
    EXPECT_EQ(sim::driver::CountCalls(), callsBefore);
    EXPECT_EQ(ReadBuffer<uint8_t>(buffer)[100], 0);
}

TEST_F(Map, OfAZeroCopyBufferMayStillBeQueuedWhenTheBufferGoes) {
    const Owned<cl_event> gate = MakeUserEvent();
    Owned<cl_mem> buffer = MakeBuffer(4096);
    // The pointer comes back at once, although the map itself waits for the gate.
    void* mapped = clEnqueueMapBuffer(queue, buffer, CL_FALSE, CL_MAP_READ, 0, 8, 1, gate.List(), nullptr, &code);
    ASSERT_CL(code);
    ASSERT_CL(clEnqueueUnmapMemObject(queue, buffer, mapped, 1, gate.List(), nullptr));
    // Drops the test's handle while the map and the unmap are both still waiting, so the queue has
    // to keep the buffer alive for them.
    buffer.Reset();
    ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    EXPECT_CL(clFinish(queue));
}

TEST_F(Map, OfAStagedBufferCopiesInTheDirectionsThatItsFlagsName) {
    Bytes application(101, 1);
    // One byte into the vector's storage, so the pointer is not aligned and the buffer has to keep
    // a copy of its own.
    uint8_t* const odd = &application[1];
    const Owned<cl_mem> buffer = MakeBuffer(100, CL_MEM_USE_HOST_PTR, odd);
    const uint8_t two = 2;
    // Changes the buffer's copy alone. The application's bytes stay 1, which tells the two apart
    // below.
    ASSERT_CL(clEnqueueFillBuffer(queue, buffer, &two, 1, 0, 100, NO_EVENTS));

    // Flags of 0 act like a read: mapping copies in, and unmapping copies nothing back.
    for (const cl_map_flags flags : {cl_map_flags{CL_MAP_READ}, cl_map_flags{0}}) {
        ASSERT_EQ(MapBuffer(buffer, flags, 10, 5), odd + 10);
        // Five bytes from offset 10 become 2, and their neighbours at 9 and 15 stay 1. In the
        // second round, mapping again overwrites the 3 left by the first.
        EXPECT_EQ(Bytes(odd + 9, odd + 16), (Bytes{1, 2, 2, 2, 2, 2, 1}));
        odd[10] = 3;
        ASSERT_CL(Unmap(buffer, odd + 10));
        EXPECT_EQ(ReadBuffer<uint8_t>(buffer)[10], 2);
    }

    // An invalidating map copies nothing in, so the application's byte is still 1. Unmapping
    // carries that 1 into the buffer, over the 2 from the fill.
    ASSERT_EQ(MapBuffer(buffer, CL_MAP_WRITE_INVALIDATE_REGION, 50, 1, CL_FALSE), odd + 50);
    ASSERT_CL(Unmap(buffer, odd + 50));
    EXPECT_EQ(ReadBuffer<uint8_t>(buffer)[50], 1);

    // The copy reaches the application's last byte and no further, although the buffer's own block is rounded up.
    const auto pieces = TransferSpy(queue).Watch([&] {
        MapBuffer(buffer, CL_MAP_READ, 0, 100);
        return code;
    });
    // The staging memory starts as far past a multiple of four as the application's pointer does.
    // With a remainder of 1 it takes 101 bytes.
    EXPECT_EQ(pieces.at(0).stagingSize, reinterpret_cast<uintptr_t>(odd) % 4 + 100);
    ASSERT_CL(Unmap(buffer, odd));
    // The application's memory has to outlast what the queue still does with it.
    ASSERT_CL(clFinish(queue));
}

TEST_F(Map, FlagsMustSuitEachOtherAndTheObject) {
    constexpr cl_map_flags kInvalidate = CL_MAP_WRITE_INVALIDATE_REGION;
    // Flags that contradict each other give CL_INVALID_VALUE even when the object's host access
    // would forbid the map too. Flags of 0 pass on an object without host access.
    const std::tuple<cl_mem_flags, cl_map_flags, cl_int> cases[] = {
        {0, 8, CL_INVALID_VALUE},
        {CL_MEM_HOST_NO_ACCESS, kInvalidate | CL_MAP_READ, CL_INVALID_VALUE},
        {0, kInvalidate | CL_MAP_WRITE, CL_INVALID_VALUE},
        {CL_MEM_HOST_READ_ONLY, kInvalidate, CL_INVALID_OPERATION},
        {CL_MEM_HOST_READ_ONLY, CL_MAP_READ, CL_SUCCESS},
        {CL_MEM_HOST_WRITE_ONLY, CL_MAP_READ | CL_MAP_WRITE, CL_INVALID_OPERATION},
        {CL_MEM_HOST_WRITE_ONLY, CL_MAP_WRITE, CL_SUCCESS},
        {CL_MEM_HOST_NO_ACCESS, CL_MAP_WRITE, CL_INVALID_OPERATION},
        {CL_MEM_HOST_NO_ACCESS, 0, CL_SUCCESS},
    };
    for (const auto& [objectFlags, mapFlags, expected] : cases) {
        MapBuffer(MakeBuffer(64, objectFlags), mapFlags, 0, 64);
        EXPECT_EQ(code, expected) << std::hex << objectFlags << " mapped with " << mapFlags;
    }
}

TEST_F(Map, IsCountedAndExcludesWriters) {
    const Owned<cl_mem> buffer = MakeBuffer(4096);
    uint8_t* mapped = MapBuffer(buffer, CL_MAP_READ, 0, 64);
    EXPECT_EQ(MapBuffer(buffer, CL_MAP_READ, 0, 64), mapped);
    // Bytes 63 to 70 share only byte 63 with the mapped range, which is enough to refuse a writer.
    EXPECT_EQ(MapBuffer(buffer, CL_MAP_WRITE, 63, 8), nullptr);
    EXPECT_EQ(code, CL_INVALID_OPERATION);
    // The end, SIZE_MAX - 3 + 8, wraps round to 4, so a check of the sum alone would let it
    // through.
    EXPECT_EQ(MapBuffer(buffer, CL_MAP_READ, SIZE_MAX - 3, 8), nullptr);
    EXPECT_EQ(code, CL_INVALID_VALUE);
    EXPECT_EQ(MapCount(buffer), 2u);

    Owned<cl_event> event;
    // Two maps returned the same pointer, so it can be unmapped twice, and a third time is an
    // error.
    ASSERT_CL(clEnqueueUnmapMemObject(queue, buffer, mapped, 0, nullptr, event.Out()));
    EXPECT_EQ(Info<cl_command_type>(clGetEventInfo, event, CL_EVENT_COMMAND_TYPE),
              cl_command_type{CL_COMMAND_UNMAP_MEM_OBJECT});
    EXPECT_CL(clWaitForEvents(1, event.List()));
    EXPECT_CL(Unmap(buffer, mapped));
    EXPECT_EQ(Unmap(buffer, mapped), CL_INVALID_VALUE);
    EXPECT_EQ(MapCount(buffer), 0u);

    ASSERT_EQ(MapBuffer(buffer, CL_MAP_WRITE, 0, 64), mapped);
    EXPECT_EQ(MapBuffer(buffer, CL_MAP_READ, 8, 8), mapped + 8) << "readers are never excluded";
}

// The application's rows are narrower than the GPU's in one case and wider in the other.
TEST_F(Map, OfAnImageOverApplicationMemoryUsesItsPitches) {
    for (const size_t pitch : {20, 5000}) {
        Bytes application(pitch * 7 * 3, 0);
        cl_image_desc desc = DescribeImage(CL_MEM_OBJECT_IMAGE3D, {5, 7, 3});
        desc.image_row_pitch = pitch;
        const Owned<cl_mem> image = MakeImage(context, kRgba8, desc, CL_MEM_USE_HOST_PTR, application.data());
        const cl_uint color[] = {1, 2, 3, 4};
        ASSERT_CL(clEnqueueFillImage(queue, image, color, Xyz{}, Xyz{5, 7, 3}, NO_EVENTS));

        const Xyz corner{4, 6, 2};
        uint8_t* mapped = MapImage(image, CL_MAP_WRITE, corner, {1, 1, 1});
        // Texel (4, 6, 2) lies in row 2 * 7 + 6 = 20, at byte 4 * 4 = 16 of that row.
        ASSERT_EQ(mapped, &application[20 * pitch + 16]);
        EXPECT_EQ(std::pair(rowPitch, slicePitch), std::pair(pitch, 7 * pitch));
        // The fill went to the image's own memory. Mapping one texel brings four bytes over and
        // leaves the rest of the application's memory at zero.
        EXPECT_EQ(std::ranges::count(application, 0), std::ssize(application) - 4);
        mapped[3] = 9;
        ASSERT_CL(Unmap(image, mapped));
        // The first three bytes survive because a plain write map copies the texel in first.
        EXPECT_EQ(ReadTexels(queue, image, corner, {1, 1, 1}), (Bytes{1, 2, 3, 9}));
    }
}

// The buffer keeps a copy that is rounded up and may be padded. The application's memory is neither.
TEST_F(Map, OfAViewOfAnImageOverABufferStaysWithinTheApplicationsMemory) {
    REQUIRE_OPENCL_2_0();
    // The buffer begins 16 bytes in and ends with the array's last byte, so a longer copy would
    // leave the array.
    alignas(64) static uint8_t application[16 + 32];
    const Owned<cl_mem> buffer = MakeBuffer(32, CL_MEM_USE_HOST_PTR, application + 16);
    cl_image_desc desc = DescribeImage(CL_MEM_OBJECT_IMAGE2D, {4, 2}, 0, buffer);
    desc.image_row_pitch = 16;
    const Owned<cl_mem> image = MakeImage(context, {CL_RGBA, CL_UNORM_INT8}, desc);
    // The descriptor is used again with the image as its parent, which makes a view of a view of
    // the buffer.
    desc.mem_object = image;
    const Owned<cl_mem> view = MakeImage(context, {CL_sRGBA, CL_UNORM_INT8}, desc, CL_MEM_READ_ONLY);

    const auto pieces = TransferSpy(queue).Watch([&] {
        MapImage(view, CL_MAP_READ, Xyz{}, {4, 2, 1});
        return code;
    });
    EXPECT_EQ(pieces.at(0).stagingSize, 32u);
}

TEST_F(Map, ThatFailsToCopyBackStaysMapped) {
    const Owned<cl_mem> image = MakeImage(context, kRgba8, DescribeImage(CL_MEM_OBJECT_IMAGE2D, {8, 8}));
    uint8_t* mapped = MapImage(image, CL_MAP_WRITE, Xyz{}, {4, 4, 1});
    EXPECT_EQ(slicePitch, 0u);
    // The two regions share the single texel (3, 3).
    EXPECT_EQ(MapImage(image, CL_MAP_WRITE, Xyz{3, 3}, {4, 4, 1}), nullptr);
    EXPECT_EQ(code, CL_INVALID_OPERATION);

    // Copying back needs an allocation. When that fails the mapping has to survive, so that the
    // same pointer can be unmapped again.
    sim::driver::FailCall(sim::driver::Call::CreateAllocation, 1);
    EXPECT_EQ(Unmap(image, mapped), CL_OUT_OF_RESOURCES);
    EXPECT_CL(Unmap(image, mapped));
}

TEST_F(Map, KeepsTheSlicesOfAMipLevelApart) {
    REQUIRE_OPENCL_2_0();
    const Owned<cl_mem> volume = MakeImage(context, kRgba8, DescribeImage(CL_MEM_OBJECT_IMAGE3D, {64, 8, 4}, 2));
    // Level 1 of a 64 by 8 by 4 volume measures 32 by 4 by 2, so this is one whole slice of it.
    const Xyz slice{32, 4, 1};
    uint8_t* mapped[2];
    // The fourth element of the origin is the mip level. Both slices stay mapped for writing at
    // once, which is allowed because they do not overlap.
    for (const size_t z : {0, 1}) mapped[z] = MapImage(volume, CL_MAP_WRITE, Xyz{0, 0, z, 1}, slice);
    for (const size_t z : {0, 1}) std::memset(mapped[z], z + 1, slicePitch);
    for (const size_t z : {0, 1}) {
        ASSERT_CL(Unmap(volume, mapped[z]));
        EXPECT_EQ(ReadTexels(queue, volume, {0, 0, z, 1}, slice), Bytes(4 * 32 * 4, z + 1));
    }

    // Its own allocation, so that a sanitizer sees a read of a fourth element.
    const std::vector<size_t> level1{0, 0, 1};
    const Owned<cl_mem> flat = MakeImage(context, kRgba8, DescribeImage(CL_MEM_OBJECT_IMAGE2D, {8, 8}, 2));
    // For a 2-D image the level is the third element, so the vector ends right behind it.
    EXPECT_CL(Unmap(flat, MapImage(flat, CL_MAP_WRITE, level1.data(), {4, 4, 1})));
}

TEST_F(Map, RefusesObjectsOfAnotherKind) {
    REQUIRE_OPENCL_2_0();
    const Owned<cl_mem> pipe(clCreatePipe(context, 0, 4, 4, nullptr, nullptr));
    // `&code` is just some pointer that is not null. The kind of object is refused before the
    // pointer matters.
    EXPECT_EQ(Unmap(pipe, &code), CL_INVALID_MEM_OBJECT);
    MapBuffer(pipe, CL_MAP_READ, 0, 4);
    EXPECT_EQ(code, CL_INVALID_MEM_OBJECT);
    MapImage(MakeBuffer(64), CL_MAP_READ, Xyz{}, {1, 1, 1});
    EXPECT_EQ(code, CL_INVALID_MEM_OBJECT);
}

}  // namespace
}  // namespace quarn_test
