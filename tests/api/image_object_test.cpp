// Images: creation, formats, queries and views.

#include <CL/cl_dx9_media_sharing.h>
#include <CL/opencl.h>

#include "api/vendor_entries.h"
#include "sim/driver/control.h"
#include "support/creation.h"
#include "support/memory_objects.h"

namespace quarn_test {
namespace {

using sim::driver::Call;

// Exercises image creation, format lists, mapping, mip levels and images laid over buffers or
// other images, through the OpenCL entry points and one vendor pitch query. The tests share a
// fixture whose CodeFor yields the error code of a creation attempt, while its Read pulls texels
// back through the queue for comparison with bytes worked out by hand. Expected results often
// depend on whether the device supports OpenCL 2.0. One test makes driver calls fail through an
// interceptor and must remove it again before it touches the image.
constexpr cl_mem_object_type k1D = CL_MEM_OBJECT_IMAGE1D, k1DArray = CL_MEM_OBJECT_IMAGE1D_ARRAY,
                             k1DBuffer = CL_MEM_OBJECT_IMAGE1D_BUFFER, k2D = CL_MEM_OBJECT_IMAGE2D,
                             k2DArray = CL_MEM_OBJECT_IMAGE2D_ARRAY, k3D = CL_MEM_OBJECT_IMAGE3D;

size_t SizeInfo(cl_mem image, cl_image_info param) { return Info<size_t>(clGetImageInfo, image, param); }

// Takes the descriptor by value, so a caller can derive several variants from one description
// without changing it. A slice pitch left out becomes 0, even if the descriptor carried one.
cl_image_desc WithPitches(cl_image_desc desc, size_t rowPitch, size_t slicePitch = 0) {
    desc.image_row_pitch = rowPitch;
    desc.image_slice_pitch = slicePitch;
    return desc;
}

class Image : public ApiTest {
protected:
    // CodeOf makes the call and yields the error code, so a test can state the expected outcome on
    // one line. The host pointer follows the flags here, whereas clCreateImage takes it last.
    cl_int CodeFor(const cl_image_desc& desc, cl_mem_flags flags = 0, void* host = nullptr,
                   cl_image_format format = kRgba8) {
        return CodeOf(clCreateImage, context, flags, &format, &desc, host);
    }

    // Reads from origin zero at mip level 0. Tests that need another level call ReadTexels or the
    // enqueue function themselves.
    Bytes Read(cl_mem image, Xyz region) { return ReadTexels(queue, image, {}, region); }
};

// Rows are 5 texels of 4 bytes, 20 in all, but lie 32 bytes apart in host memory. The 12 bytes
// between them must not show up in the image.
TEST_F(Image, EachTypeCopiesPaddedHostDataInAndAnswersForItsShape) {
    const struct {
        cl_mem_object_type type;
        Xyz extent;
        size_t slicePitch;
        // What the height, depth and array size queries must return, in that order. A dimension
        // that the type does not have reads as 0, not 1.
        std::array<size_t, 3> heightDepthLayers;
    } cases[] = {{k1D, {5, 1, 1}, 0, {0, 0, 0}},
                 {k1DArray, {5, 3, 1}, 64, {0, 0, 3}},
                 {k2D, {5, 3, 1}, 0, {3, 0, 0}},
                 {k2DArray, {5, 3, 2}, 160, {3, 0, 2}},
                 {k3D, {5, 3, 2}, 160, {3, 2, 0}}};
    // 320 bytes cover the largest case, two slices of 160. A slice holds only three rows of 32, so
    // 64 bytes of padding follow them as well.
    Bytes host = CountingBytes(320);
    for (const auto& [type, extent, slicePitch, heightDepthLayers] : cases) {
        SCOPED_TRACE(type);
        Bytes expected;
        for (size_t z = 0; z < extent.z; ++z) {
            for (size_t y = 0; y < extent.y; ++y) {
                // In a 1D array y counts layers, which lie a slice pitch apart: layer 2 starts at
                // byte 128. For the other types y counts rows, so row 2 of slice 1 in the 3D case
                // starts at 160 + 64 = 224.
                const auto row = host.begin() + z * slicePitch + y * (type == k1DArray ? slicePitch : 32);
                expected.insert(expected.end(), row, row + 20);
            }
        }
        const cl_image_desc desc = WithPitches(DescribeImage(type, extent), 32, slicePitch);
        EXPECT_EQ(Read(MakeImage(context, kRgba8, desc, CL_MEM_COPY_HOST_PTR, host.data()), extent), expected);

        // With CL_MEM_USE_HOST_PTR the pitches reported afterwards are the ones the application
        // gave, not those of the driver's allocation.
        const Owned<cl_mem> image = MakeImage(context, kRgba8, desc, CL_MEM_USE_HOST_PTR, host.data());
        EXPECT_EQ(Read(image, extent), expected);
        EXPECT_EQ(SizeInfo(image, CL_IMAGE_ROW_PITCH), 32u);
        EXPECT_EQ(SizeInfo(image, CL_IMAGE_SLICE_PITCH), slicePitch);
        EXPECT_EQ(SizeInfo(image, CL_IMAGE_ELEMENT_SIZE), 4u);
        EXPECT_EQ(SizeInfo(image, CL_IMAGE_WIDTH), 5u);
        EXPECT_EQ((std::array{SizeInfo(image, CL_IMAGE_HEIGHT), SizeInfo(image, CL_IMAGE_DEPTH),
                              SizeInfo(image, CL_IMAGE_ARRAY_SIZE)}),
                  heightDepthLayers);
        // No access flag was passed at creation, yet the query reports read-write, the default.
        EXPECT_EQ(Info<cl_mem_flags>(clGetMemObjectInfo, image, CL_MEM_FLAGS),
                  cl_mem_flags{CL_MEM_USE_HOST_PTR | CL_MEM_READ_WRITE});
        // The image was not made from a DX9 media surface, so asking for its plane is an error
        // even with no room given for an answer.
        EXPECT_EQ(clGetImageInfo(image, CL_IMAGE_DX9_MEDIA_PLANE_KHR, 0, nullptr, nullptr), -1011);
    }
}

// Both shapes are one texel wide with a row pitch of 8 and a slice pitch of 16. Stepping by the
// row pitch would put the second texel at byte 8 instead of byte 16, in what is padding.
TEST_F(Image, AMappingStepsByTheApplicationsSlicePitch) {
    for (const auto& [type, extent] : {std::pair{k1DArray, Xyz{1, 3, 1}}, {k3D, {1, 1, 3}}}) {
        SCOPED_TRACE(type);
        const std::vector<cl_uint> padded = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
        std::vector<cl_uint> host = padded;
        const Owned<cl_mem> image = MakeImage(context, kRgba8, WithPitches(DescribeImage(type, extent), 8, 16),
                                              CL_MEM_USE_HOST_PTR, host.data());
        // Wiping the host memory proves that the mapping writes the texels back into it; otherwise
        // the old values would pass the comparison below.
        std::ranges::fill(host, 0);

        size_t rowPitch = 0, slicePitch = 0;
        // CL_MAP_WRITE, unlike the invalidating flag, promises the current contents, so the texels
        // must be there after the call.
        void* mapped = clEnqueueMapImage(queue, image, CL_TRUE, CL_MAP_WRITE, Xyz{}, extent, &rowPitch, &slicePitch,
                                         NO_EVENTS, nullptr);
        EXPECT_EQ(std::pair(rowPitch, slicePitch), std::pair(8u, 16u));
        EXPECT_EQ(host, padded);
        // Element 8 is byte 32, the start of the third slice. The unmap has to carry the change
        // into the image, where the read finds it as the last texel.
        host[8] = 9;
        ASSERT_CL(clEnqueueUnmapMemObject(queue, image, mapped, NO_EVENTS));
        EXPECT_EQ(Read(image, extent), (Bytes{1, 0, 0, 0, 2, 0, 0, 0, 9, 0, 0, 0}));
    }
}

// Many rows break more than one rule, and the expected code shows which check comes first.
// Changing the order of the checks changes what an application sees, even if the same descriptors
// are refused.
TEST_F(Image, BadDescriptorsAreRefusedInOrderAndNotReported) {
    char host[1024] = {};
    constexpr cl_int kDescriptor = CL_INVALID_IMAGE_DESCRIPTOR, kSize = CL_INVALID_IMAGE_SIZE;
    constexpr cl_mem_flags kCopy = CL_MEM_COPY_HOST_PTR;
    // Mip levels need OpenCL 2.0. Without it the descriptor itself is refused, whatever else is
    // wrong or right with the call.
    const auto mipmapped = [](cl_int code) { return SupportsOpenCL20() ? code : kDescriptor; };
    // In the row {k2D, 16385, 0} the missing height wins over the excessive width. Pitches are
    // tested just below and just off the valid steps: for 4 texels of 4 bytes, 12 is too short and
    // 18 is no multiple of 4; for slices of four such rows, 48 is under 64 and 72 is no multiple
    // of 16. The last three rows overflow 32 bits: 4 rows of 0x40000000 come to 2^32, which would
    // wrap to 0 and seem to fit. A slice pitch on a plain 2D image is ignored.
    const struct {
        cl_image_desc desc;
        cl_int code;
        cl_mem_flags flags = 0;
        void* host = nullptr;
        cl_image_format format = kRgba8;
    } cases[] = {
        {{k2D, 0, 0}, CL_INVALID_IMAGE_FORMAT_DESCRIPTOR, 0, nullptr, {CL_DEPTH_STENCIL, CL_FLOAT}},
        {DescribeImage(k2D, {0, 4}, 2), mipmapped(CL_INVALID_VALUE), kCopy, host},
        {DescribeImage(k2D, {0, 4}, 2), mipmapped(CL_INVALID_HOST_PTR), 0, host},
        {DescribeImage(k2D, {4, 4}, 2), mipmapped(CL_SUCCESS)},
        {{.image_type = k1D, .image_width = 4, .num_samples = 1}, kDescriptor},
        {{CL_MEM_OBJECT_BUFFER, 4, 4}, kDescriptor},
        {{k1D, 0}, kDescriptor},
        {{k1D, 16385}, kSize},
        {{k1D, 16384}, CL_SUCCESS},
        {{k1DBuffer, 4}, kDescriptor},
        {{k1DArray, 4, 0, 0, 2049}, kSize},
        {{k2D, 16385, 0}, kDescriptor},
        {{k2D, 1, 16385}, kSize},
        {{k2DArray, 4, 4, 0, 0}, kDescriptor},
        {{k3D, 4, 4, 0}, kDescriptor},
        {{k3D, 4, 4, 2049}, kSize, 0x40},
        {{k2D, 4, 4, 0, 0, 16}, kDescriptor, 0x40},
        {{k2D, 4, 4}, CL_INVALID_VALUE, CL_MEM_SVM_FINE_GRAIN_BUFFER, host},
        {{k2D, 4, 4}, CL_INVALID_HOST_PTR, 0, host, {CL_sRGB, CL_UNORM_INT8}},
        {{k2D, 4, 4, 0, 0, 1}, CL_INVALID_IMAGE_FORMAT_DESCRIPTOR, kCopy, host, {CL_sRGB, CL_UNORM_INT8}},
        {{k3D, 4, 4, 2}, CL_INVALID_IMAGE_FORMAT_DESCRIPTOR, 0, nullptr, {CL_YUYV_ZORVA, CL_UNORM_INT8}},
        {{k2D, 4, 4}, CL_IMAGE_FORMAT_NOT_SUPPORTED, 0, nullptr, {CL_RGB, CL_UNORM_SHORT_565}},
        {{k2D, 4, 4}, CL_IMAGE_FORMAT_NOT_SUPPORTED, 0, nullptr, {CL_INTENSITY, CL_FLOAT}},
        {{k2D, 4, 4}, CL_SUCCESS, CL_MEM_READ_ONLY, nullptr, {CL_INTENSITY, CL_FLOAT}},
        {{k2D, 4, 4, 0, 0, 12}, kDescriptor, kCopy, host},
        {{k2D, 4, 4, 0, 0, 18}, kDescriptor, kCopy, host},
        {{k2D, 4, 4, 0, 0, 0, 1}, CL_SUCCESS, kCopy, host},
        {{k3D, 4, 4, 2, 0, 0, 48}, kDescriptor, kCopy, host},
        {{k3D, 4, 4, 2, 0, 0, 72}, kDescriptor, kCopy, host},
        {{k3D, 4, 4, 2, 0, 0x40000000, 0x40000000}, kDescriptor, kCopy, host},
        {{k2D, 4, 3, 0, 0, 0x80000000}, kDescriptor, CL_MEM_USE_HOST_PTR, host},
        {{k1DArray, 4, 0, 0, 3, 0, 0x80000000}, kDescriptor, kCopy, host},
    };
    // The pointer difference prints the index of the failing row.
    for (const auto& row : cases)
        EXPECT_EQ(CodeFor(row.desc, row.flags, row.host, row.format), row.code) << &row - cases;

    // With both pointers null, the format is the one complained about.
    EXPECT_EQ(CodeOf(clCreateImage, context, 0, nullptr, nullptr, nullptr), CL_INVALID_IMAGE_FORMAT_DESCRIPTOR);
    EXPECT_EQ(CodeOf(clCreateImage, context, 0, &kRgba8, nullptr, nullptr), kDescriptor);
    // The older entry points answer a zero height with a size error, where clCreateImage gives a
    // descriptor error.
    EXPECT_EQ(CodeOf(clCreateImage2D, context, 0, &kRgba8, 4, 0, 0, nullptr), kSize);
    // A depth of 1 is too small for this entry point, and that is found before the null context
    // is. The next call differs in depth and context and succeeds.
    EXPECT_EQ(CodeOf(clCreateImage3D, nullptr, 0, &kRgba8, 4, 4, 1, 0, 0, nullptr), kSize);
    EXPECT_CL(CodeOf(clCreateImage3D, context, 0, &kRgba8, 4, 4, 2, 0, 0, nullptr));
    EXPECT_EQ(TakeNotifications(), Texts{});
}

// The number is how many matching driver calls fail before the rest go through. One failed
// allocation or 201 failed locks are survived; one more of either makes the creation fail, with
// its messages reported to the context.
TEST_F(Image, AnAllocationOrLockThatFailsIsTriedAgainLinearly) {
    Bytes host = CountingBytes(16 * 8 * 4);
    const cl_image_desc desc = DescribeImage(k2D, {16, 8});
    const sim::driver::LiveCounts before = sim::driver::CountLive();
    const std::tuple<Call, int, cl_int, Texts> cases[] = {
        {Call::CreateAllocation, 1, CL_SUCCESS, {}},
        {Call::CreateAllocation, 2, CL_OUT_OF_RESOURCES, {"Out of device memory.", "Out of resources."}},
        {Call::Lock, 201, CL_SUCCESS, {}},
        {Call::Lock,
         202,
         CL_MEM_OBJECT_ALLOCATION_FAILURE,
         {"Resource lock failed.", "Memory object allocation failure."}},
    };
    for (auto [failing, count, expected, reported] : cases) {
        // The lambda keeps its own countdown, so it must be mutable. The count drops only on calls
        // of the chosen kind, because the comparison comes first; other calls proceed untouched.
        sim::driver::Intercept([&, failing = failing, left = count](Call call, void*, const auto& proceed) mutable {
            return call == failing && left-- > 0 ? -1 : proceed();
        });
        cl_int code = CL_SUCCESS;
        const Owned image(clCreateImage(context, CL_MEM_COPY_HOST_PTR, &kRgba8, &desc, host.data(), &code));
        // Has to come before the read below, whose own driver calls would otherwise pass through
        // the interceptor.
        sim::driver::Intercept({});
        EXPECT_EQ(code, expected);
        EXPECT_EQ(TakeNotifications(), reported);
        if (image) {
            EXPECT_EQ(Read(image, {16, 8, 1}), host);
        }
    }
    // Whether creation succeeded, was retried or gave up, the driver objects made on the way are
    // gone once the image is released.
    EXPECT_EQ(sim::driver::CountLive(), before);
}

TEST_F(Image, RegionsMustLieWithinTheirMipLevel) {
    const cl_uint levels = SupportsOpenCL20() ? 4 : 0;
    const Owned<cl_mem> image = MakeImage(context, kRgba8, DescribeImage(k3D, {16, 8, 2}, levels));
    EXPECT_EQ(Info<cl_uint>(clGetImageInfo, image, CL_IMAGE_NUM_MIP_LEVELS), levels);
    char host[64];
    // For a 3D image the fourth origin coordinate is the mip level, 0 when left out.
    const auto read = [&](Xyz origin, Xyz region) {
        return clEnqueueReadImage(queue, image, CL_TRUE, origin, region, 0, 0, host, NO_EVENTS);
    };
    // 0xFFFFFFFF + 2 wraps to 1 in 32 bits, so a check that adds origin and region first would let
    // it pass. The last origin misses without wrapping: 15 + 2 is 17, over a width of 16.
    for (const Xyz origin : {Xyz{0xFFFFFFFF, 0, 0}, {0, 0xFFFFFFFF, 0}, {0, 0, 0xFFFFFFFF}, {15, 0, 0}}) {
        EXPECT_EQ(read(origin, {2, 2, 2}), CL_INVALID_VALUE);
    }
    if (levels == 0) return;
    // Level 3 of 16 x 8 x 2 measures 2 x 1 x 1, since dimensions halve per level but stop at 1. A
    // width of 3 is thus too much there, and level 4 does not exist.
    EXPECT_CL(read({0, 0, 0, 3}, {2, 1, 1}));
    EXPECT_EQ(read({0, 0, 0, 3}, {3, 1, 1}), CL_INVALID_VALUE);
    EXPECT_EQ(read({0, 0, 0, 4}, {1, 1, 1}), CL_INVALID_MIP_LEVEL);
}

TEST_F(Image, OneOverABufferShowsItsBytesAndOutlivesIt) {
    const Bytes bytes = CountingBytes(4096);
    Owned<cl_mem> buffer = MakeBuffer(bytes);
    const Owned<cl_mem> part = MakeSubBuffer(buffer, 2048, 2048);
    // 512 texels of 4 bytes fill the 2048-byte sub-buffer exactly, and start at its offset in the
    // parent.
    const Owned<cl_mem> row = MakeImage(context, kRgba8, DescribeImage(k1DBuffer, {512}, 0, part), 0);
    // Two rows of one texel, 2048 bytes apart, so the second row shows the first bytes of the
    // sub-buffer's range.
    const Owned<cl_mem> grid = MakeImage(context, kRgba8, WithPitches(DescribeImage(k2D, {1, 2}, 0, buffer), 2048), 0);
    EXPECT_EQ(Info<cl_mem>(clGetImageInfo, grid, CL_IMAGE_BUFFER), buffer.Get());
    // Created with flags of 0, the image takes over the buffer's access and host pointer flags.
    EXPECT_EQ(Info<cl_mem_flags>(clGetMemObjectInfo, grid, CL_MEM_FLAGS),
              cl_mem_flags{CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR});
    // Drops the test's own reference. The images must keep the storage alive for the reads that
    // follow; the buffer query above has to come before this, while the handle is still held.
    buffer.Reset();
    EXPECT_EQ(Read(row, {512, 1, 1}), Bytes(bytes.begin() + 2048, bytes.end()));
    EXPECT_EQ(Read(grid, {1, 2, 1}),
              (Bytes{bytes[0], bytes[1], bytes[2], bytes[3], bytes[2048], bytes[2049], bytes[2050], bytes[2051]}));
}

TEST_F(Image, OneOverABufferMustFitIt) {
    alignas(64) static char host[8192];
    const Owned<cl_mem> buffer = MakeBuffer(4096, CL_MEM_READ_ONLY);
    // The device gives the alignment in pixels; times 4 bytes per texel it becomes the smallest
    // step for a row pitch in bytes.
    const size_t unit = 4 * Info<cl_uint>(clGetDeviceInfo, device, CL_DEVICE_IMAGE_PITCH_ALIGNMENT);
    const auto over = [](cl_mem parent, Xyz extent, size_t pitch) {
        return WithPitches(DescribeImage(k2D, extent, 0, parent), pitch);
    };

    // Rows of one unit fill the 4096 bytes exactly, so a single further row must be refused.
    EXPECT_CL(CodeFor(over(buffer, {4, 4096 / unit}, unit)));
    EXPECT_EQ(CodeFor(over(buffer, {4, 4096 / unit + 1}, unit)), CL_INVALID_IMAGE_DESCRIPTOR);
    // Four rows of 2^30 bytes make 2^32, which wraps to 0 in 32 bits and would then fit any
    // buffer.
    EXPECT_EQ(CodeFor(over(buffer, {4, 4}, 0x40000000)), CL_INVALID_IMAGE_DESCRIPTOR);
    // The widest rows of the widest format, as many as there can be: 2^18 bytes times 2^14 is 2^32.
    EXPECT_EQ(CodeFor(over(buffer, {16384, 16384}, 0), 0, nullptr, {CL_RGBA, CL_FLOAT}), CL_INVALID_IMAGE_DESCRIPTOR);
    // The temporary buffer lives until the whole statement ends, after the creation attempt. Two
    // rows of 2^18 bytes take only half of its 2^20, so the refusal on the next line concerns the
    // pitch limit and not the room.
    EXPECT_CL(CodeFor(over(MakeBuffer(1 << 20), {4, 2}, 1 << 18)));
    EXPECT_EQ(CodeFor(over(MakeBuffer(1 << 20), {4, 2}, (1 << 18) + unit)), CL_INVALID_IMAGE_DESCRIPTOR);
    EXPECT_EQ(CodeFor(over(buffer, {4, 1}, unit + 4)), CL_INVALID_IMAGE_FORMAT_DESCRIPTOR);
    // The buffer is read-only, and an image over it may not widen that to writing.
    EXPECT_EQ(CodeFor(over(buffer, {4, 1}, unit), CL_MEM_WRITE_ONLY), CL_INVALID_VALUE);
    EXPECT_EQ(CodeFor(over(buffer, {4, 1}, unit), 0, host), CL_INVALID_HOST_PTR);
    // The host array is aligned to 64 bytes, so starting 4 bytes in gives a base address that is
    // misaligned for an image.
    EXPECT_EQ(CodeFor(over(MakeBuffer(4096, CL_MEM_USE_HOST_PTR, host + 4), {4, 1}, unit)),
              CL_INVALID_IMAGE_FORMAT_DESCRIPTOR);
    // This buffer belongs to another harness, and so to another context.
    EXPECT_EQ(CodeFor(over(Harness().MakeBuffer(4096), {4, 1}, unit)), CL_INVALID_IMAGE_DESCRIPTOR);
    EXPECT_EQ(CodeFor(DescribeImage(k1DBuffer, {1025}, 0, buffer)), CL_INVALID_IMAGE_DESCRIPTOR);
    EXPECT_EQ(CodeFor(DescribeImage(k1DBuffer, {0x40000001}, 0, buffer)), CL_INVALID_IMAGE_SIZE);
    EXPECT_EQ(CodeFor(DescribeImage(k1DBuffer, {4}, 2, buffer)), CL_INVALID_IMAGE_DESCRIPTOR);
    EXPECT_EQ(CodeFor(DescribeImage(k3D, {4, 4, 4}, 0, buffer)), CL_INVALID_IMAGE_DESCRIPTOR);
}

TEST_F(Image, AnSrgbViewSharesItsParentsTexelsAndHostPitch) {
    constexpr cl_image_format kLinear{CL_RGBA, CL_UNORM_INT8}, kSrgb{CL_sRGBA, CL_UNORM_INT8};
    // The image covers 16 bytes at a row pitch of 8. The 256 bytes after them expose a write that
    // steps by a wider pitch.
    Bytes host(2 * 2 * 4 + 256, 188);
    const Owned<cl_mem> parent =
        MakeImage(context, kLinear, DescribeImage(k2D, {2, 2}), CL_MEM_USE_HOST_PTR, host.data());
    // The descriptor has to name the pitch of the allocation, which an image without host memory reports.
    const size_t pitch = SizeInfo(MakeImage(context, kLinear, DescribeImage(k2D, {2, 2})), CL_IMAGE_ROW_PITCH);
    const cl_image_desc desc = WithPitches(DescribeImage(k2D, {2, 2}, 0, parent), pitch);
    if (!SupportsOpenCL20()) {
        EXPECT_EQ(CodeFor(desc, 0, nullptr, kLinear), CL_INVALID_IMAGE_DESCRIPTOR);
        return;
    }
    // Each attempt departs from the valid view in one respect: pitch, height, channel order, or a
    // format that is not the sRGB counterpart of the parent's.
    const auto refuses = [&](const cl_image_desc& other, cl_image_format format) {
        return CodeFor(other, CL_MEM_READ_ONLY, nullptr, format) == CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;
    };
    EXPECT_TRUE(refuses(WithPitches(desc, 0), kSrgb));
    EXPECT_TRUE(refuses(WithPitches(DescribeImage(k2D, {2, 1}, 0, parent), pitch), kSrgb));
    EXPECT_TRUE(refuses(desc, {CL_sBGRA, CL_UNORM_INT8}));
    EXPECT_TRUE(refuses(desc, kLinear));

    const Owned<cl_mem> view = MakeImage(context, kSrgb, desc, CL_MEM_READ_ONLY);
    const Owned<cl_mem> out = MakeBuffer(sizeof(float));
    const Owned<cl_kernel> kernel = BuildKernel(
        "kernel void get(read_only image2d_t image, global float* out) { *out = read_imagef(image, (int2)(1, 1)).x; }",
        "get");
    SetArgs(kernel, view, out);
    Launch(kernel, {{1}});
    // The stored 188 is 0.737 of full scale, which sRGB decoding turns into about 0.503. A view
    // that ignored its own format would yield 0.737.
    EXPECT_NEAR(ReadBuffer<float>(out)[0], 0.503f, 0.002f);

    std::ranges::fill(host, 0);
    size_t mappedPitch = 0;
    // Mapping the view hands out the parent's host memory, at the parent's host pitch of 8 rather
    // than the allocation's pitch named in the descriptor.
    EXPECT_EQ(clEnqueueMapImage(queue, view, CL_TRUE, CL_MAP_READ, Xyz{}, Xyz{2, 2, 1}, &mappedPitch, nullptr,
                                NO_EVENTS, nullptr),
              host.data());
    EXPECT_EQ(mappedPitch, 8u);
    // Only the two packed rows come back as 188; the resize appends zeros for the tail, which must
    // stay as the fill left it.
    Bytes expected(16, 188);
    expected.resize(host.size());
    EXPECT_EQ(host, expected);
}

TEST_F(Image, AViewHasItsParentsMipLevels) {
    REQUIRE_OPENCL_2_0();
    const Owned<cl_mem> parent = MakeImage(context, {CL_RGBA, CL_UNORM_INT8}, DescribeImage(k2D, {8, 8}, 3));
    const cl_image_desc desc = WithPitches(DescribeImage(k2D, {8, 8}, 3, parent), SizeInfo(parent, CL_IMAGE_ROW_PITCH));
    const Owned<cl_mem> view = MakeImage(context, {CL_sRGBA, CL_UNORM_INT8}, desc, CL_MEM_READ_ONLY);
    EXPECT_EQ(Info<cl_uint>(clGetImageInfo, view, CL_IMAGE_NUM_MIP_LEVELS), 3u);

    // For a 2D image the third origin coordinate is the level. Level 2 of 8 x 8 is 2 x 2, which is
    // 16 bytes. Reading through the sRGB view returns them unconverted, as image reads copy raw
    // texels.
    const Xyz level2{0, 0, 2}, region{2, 2, 1};
    const Bytes written = CountingBytes(16);
    ASSERT_CL(clEnqueueWriteImage(queue, parent, CL_TRUE, level2, region, 0, 0, written.data(), NO_EVENTS));
    EXPECT_EQ(ReadTexels(queue, view, level2, region), written);
}

TEST_F(Image, EveryListedFormatCanBeCreated) {
    // Asks for the count first and then for that many entries, with the same flags and type both
    // times.
    const auto list = [&](cl_mem_flags flags, cl_mem_object_type type) {
        cl_uint count = 0;
        Check(clGetSupportedImageFormats(context, flags, type, 0, nullptr, &count));
        std::vector<cl_image_format> formats(count);
        Check(clGetSupportedImageFormats(context, flags, type, count, formats.data(), nullptr));
        return formats;
    };
    const size_t srgb = SupportsOpenCL20() ? 2 : 0;
    EXPECT_EQ(list(CL_MEM_READ_ONLY, k2DArray).size(), 53 + srgb);
    EXPECT_EQ(list(CL_MEM_WRITE_ONLY, k2D).size(), 44u);
    for (const auto& [flags, count] : {std::pair<cl_mem_flags, size_t>{CL_MEM_READ_ONLY, 49 + srgb}, {0, 42}}) {
        const std::vector<cl_image_format> formats = list(flags, k3D);
        EXPECT_EQ(formats.size(), count);
        for (const cl_image_format& format : formats) EXPECT_CL(CodeFor({k3D, 2, 2, 2}, flags, nullptr, format));
    }

    cl_image_format two[2] = {};
    cl_uint count = 0;
    // Room for one entry limits what is written but not the count, which still gives the total of
    // 42. The second element must stay zero.
    ASSERT_CL(clGetSupportedImageFormats(context, 0, k1D, 1, two, &count));
    EXPECT_EQ(std::tuple(two[0].image_channel_order, two[1].image_channel_order, count),
              std::tuple(cl_uint{CL_RGBA}, 0u, 42u));
    // An array with no room for entries is an error, unlike a null array with 0 entries.
    EXPECT_EQ(clGetSupportedImageFormats(context, 0, k1D, 0, two, &count), CL_INVALID_VALUE);
    EXPECT_EQ(clGetSupportedImageFormats(context, 0, CL_MEM_OBJECT_PIPE, 0, nullptr, &count), CL_INVALID_VALUE);
    EXPECT_EQ(clGetSupportedImageFormats(context, CL_MEM_KERNEL_READ_AND_WRITE, k2D, 0, nullptr, &count),
              SupportsOpenCL20() ? CL_SUCCESS : CL_INVALID_VALUE);
}

TEST_F(Image, ThePitchQueryTreatsOneLayerAsTwo) {
    const auto query = [&](const cl_image_desc& desc, size_t* row, size_t* slice) {
        return QUARN::QueryImagePitches(context, &kRgba8, &desc, row, slice);
    };
    size_t row = 0, slice = 0, sliceOfTwo = 0;
    // 100 texels of 4 bytes need at least 400 bytes a row, and a slice at least 30 such rows. The
    // slice pitch must be the same for one layer as for two.
    ASSERT_CL(query({k2DArray, 100, 30, 1, 1}, &row, &slice));
    ASSERT_CL(query({k2DArray, 100, 30, 1, 2}, nullptr, &sliceOfTwo));
    EXPECT_GE(row, 400u);
    EXPECT_GE(slice, 30 * row);
    EXPECT_EQ(slice, sliceOfTwo);
    // Either output may be null here, as the call before shows for the row.
    EXPECT_CL(query({k2D, 100, 30, 1, 1}, &row, nullptr));
    EXPECT_EQ(query({k1D, 100, 0}, &row, &slice), CL_INVALID_IMAGE_SIZE);
    EXPECT_EQ(query({k1DBuffer, 100, 1}, &row, &slice), CL_INVALID_VALUE);
    // A width beyond what can be made is reported as a lack of resources here, not as a bad image
    // size.
    EXPECT_EQ(query({k2D, 1 << 20, 1, 1, 1}, &row, &slice), CL_OUT_OF_RESOURCES);
}

}  // namespace
}  // namespace quarn_test
