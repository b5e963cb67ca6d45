// The built-in 2-D filters and reductions, against the same sums on the host.

#include <climits>
#include <cmath>

#include "support/media_test.h"

namespace quarn_test {
namespace {

constexpr int kWidth = 48, kHeight = 24;

// The lowest bit of a byte is its leftmost pixel: 0x05 unpacks to 1, 0, 1, 0, 0, 0, 0, 0. Rows are
// packed without gaps, so one running index serves the whole picture.
Picture<uint8_t> UnpackBits(const Picture<uint8_t>& bytes) {
    Picture<uint8_t> bits{bytes.width * 8, bytes.height};
    for (size_t i = 0; i < bits.pixels.size(); ++i) bits.pixels[i] = bytes.pixels[i / 8] >> i % 8 & 1;
    return bits;
}

// Calls `visit` with each position of the region that lies in the picture.
template <typename Pixel, typename Visit>
void ForRegion(const Picture<Pixel>& picture, const NDRange& region, Visit visit) {
    // The region is cut off at the right and bottom edges but not at the left and top, so its
    // offset has to lie in the picture. Both the size and the offset need at least two entries,
    // which is why the regions here spell out a zero offset.
    const auto& [size, local, origin] = region;
    for (int y = origin[1]; y < std::min<int>(origin[1] + size[1], picture.height); ++y) {
        for (int x = origin[0]; x < std::min<int>(origin[0] + size[0], picture.width); ++x) visit(x, y);
    }
}

// Not symmetric, and of even width.
constexpr cl_int kMask[] = {1, 0, 0, 7, 0, 1, 0, 0, 0, 0, -1, 0};
// Points at kMask without copying it. For filters that only pick pixels, any weight other than 0
// takes its pixel in, -1 and 7 alike.
constexpr cl_filter_desc_zorva kMaskFilter = {.width = 4, .height = 3, .weights = kMask};

// The mask is anchored at column 2, row 1. Its entries 0, 3, 5 and 10 therefore cover the offsets
// (-2, -1), (1, -1), (-1, 0) and (0, 1). Near an edge these positions fall outside the picture and
// go to At() as they are.
template <typename Pixel>
int Extreme(const Picture<Pixel>& picture, int x, int y, bool greatest) {
    std::vector<int> covered;
    for (int i = 0; i < 12; ++i) {
        if (kMask[i]) covered.push_back(picture.At(x + i % 4 - 2, y + i / 4 - 1));
    }
    return greatest ? std::ranges::max(covered) : std::ranges::min(covered);
}

// Runs a built-in kernel on the device, works out the same result on the host and compares the
// two. The check methods are templates over the pixel type, and the channel type passed along has
// to describe that same pixel.
class ImageKernels : public MediaTest {
protected:
    void SetUp() override {
        if (!HasImageKernels()) GTEST_SKIP() << "needs the 2-D kernels";
        // The width of 37 and the odd offsets do not divide into even groups, which takes OpenCL
        // 2.0. The fixture is made anew for each test, so the region is not added twice.
        if (SupportsOpenCL20()) regions.push_back({.global = {37, 10}, .offset = {3, 13}});
    }

    // `destination` is both the image's first content and, being a copy, the place for the result.
    // The whole image is read back, so pixels outside the region return as they were and a stray
    // write shows up in the comparison.
    template <typename Pixel>
    Picture<Pixel> Filter(const char* name, const Accelerator& accelerator, cl_mem source, Picture<Pixel> destination,
                          cl_channel_type type, const NDRange& region) {
        const auto kernel = MakeBuiltInKernel(name);
        const auto image = MakeImage(destination, type);
        SetArgs(kernel, source, accelerator, image);
        Launch(kernel, region);
        const size_t origin[3] = {}, size[3] = {size_t(destination.width), size_t(destination.height), 1};
        Check(clEnqueueReadImage(queue, image, CL_TRUE, origin, size, 0, 0, destination.pixels.data(), NO_EVENTS));
        return destination;
    }

    // The kernel finds `start` in its buffer and works on from there. As many elements come back
    // as went in.
    template <typename T>
    std::vector<T> Reduce(const char* name, cl_accelerator_type_zorva type, cl_mem source, const std::vector<T>& start,
                          const NDRange& region) {
        const auto kernel = MakeBuiltInKernel(name);
        const auto accelerator = MakeAccelerator(type, cl_uint{0});
        const auto results = MakeBuffer(start);
        SetArgs(kernel, source, accelerator, results);
        Launch(kernel, region);
        return ReadBuffer<T>(results);
    }

    template <typename Pixel>
    void CheckGreyKernels(cl_channel_type type) {
        const auto source = Picture<Pixel>::Noise(kWidth, kHeight, type);
        const auto image = MakeImage(source, type);
        for (const NDRange& region : regions) {
            // The index comes from the element's address, so the loop has to go by reference.
            SCOPED_TRACE(testing::Message() << "type " << type << ", region " << &region - regions.data());
            CheckMinMaxFilters(source, image, type, region);
            CheckConvolution(source, image, region);
            CheckReductions(source, image, region);
        }
    }

    template <typename Pixel>
    void CheckMinMaxFilters(const Picture<Pixel>& source, cl_mem image, cl_channel_type type, const NDRange& region) {
        const auto accelerator = MakeAccelerator(CL_ACCELERATOR_TYPE_MINMAX_FILTER_ZORVA, kMaskFilter);
        // The expected picture starts as a copy of this noise and changes only inside the region.
        const auto before = Picture<Pixel>::Noise(kWidth, kHeight, 0);
        for (const bool greatest : {false, true}) {
            auto expected = before;
            ForRegion(source, region,
                      [&](int x, int y) { expected.pixels[y * kWidth + x] = Extreme(source, x, y, greatest); });
            const char* name = greatest ? "max_filter_2d_zorva" : "min_filter_2d_zorva";
            EXPECT_EQ(Filter(name, accelerator, image, before, type, region).pixels, expected.pixels) << name;
        }
    }

    template <typename Pixel>
    void CheckConvolution(const Picture<Pixel>& source, cl_mem image, const NDRange& region) {
        // Each weight is a multiple of 1/16, so the host's sum is exact and ties in rounding are
        // real ties.
        const float weights[] = {0.5f, -1, 0, 0.125f, 0.25f, 1, -0.75f, 0, 0, 0.0625f};  // 5 by 2
        const auto before = Picture<int16_t>::Noise(kWidth, kHeight, 0);
        for (const cl_uint mode : {CL_CONVOLVE_MODE_CLAMP_ZORVA, CL_CONVOLVE_MODE_MIRROR_ZORVA}) {
            // Mirroring repeats the edge pixel: -1 becomes 0 and -2 becomes 1, while in a width of
            // 48, position 48 becomes 95 - 48 = 47. In mode 0 the position passes unchanged.
            const auto inside = [&](int i, int size) {
                return mode == 0 ? i : i < 0 ? -1 - i : std::min(i, 2 * size - 1 - i);
            };
            auto expected = before;
            ForRegion(source, region, [&](int x, int y) {
                double sum = 0;
                // A convolution turns the mask round: weight 0 meets the pixel at (x + 2, y + 1),
                // and weight 9 the one at (x - 2, y).
                for (int i = 0; i < 10; ++i)
                    sum += weights[i] * source.At(inside(x + 2 - i % 5, kWidth), inside(y + 1 - i / 5, kHeight));
                // Halves round up, so 2.5 becomes 3 and -2.5 becomes -2. Sums beyond 16 bits stop
                // at the limits, which unsigned 16-bit sources can reach.
                expected.pixels[y * kWidth + x] = std::clamp<double>(std::floor(sum + 0.5), INT16_MIN, INT16_MAX);
            });
            const auto accelerator =
                MakeAccelerator(CL_ACCELERATOR_TYPE_CONVOLVE_ZORVA,
                                cl_filter_desc_zorva{.mode = mode, .width = 5, .height = 2, .weights = weights});
            EXPECT_EQ(Filter("convolve_2d_zorva", accelerator, image, before, CL_SNORM_INT16, region).pixels,
                      expected.pixels)
                << "mode " << mode;
        }
    }

    template <typename Pixel>
    void CheckReductions(const Picture<Pixel>& source, cl_mem image, const NDRange& region) {
        // The first two give way to any pixel, being the largest value for the minimum and the
        // smallest for the maximum. The 77 behind them has to come back untouched.
        const std::vector<Pixel> start = {std::numeric_limits<Pixel>::max(), std::numeric_limits<Pixel>::min(), 77};
        std::vector<Pixel> extremes = start;
        // The sums start at 5 and 6, the same numbers that the kernel's buffer gets below, to show
        // that it adds to what is there.
        std::vector<cl_uint> moments = {5, 6};
        ForRegion(source, region, [&](int x, int y) {
            extremes[0] = std::min(extremes[0], source.At(x, y));
            extremes[1] = std::max(extremes[1], source.At(x, y));
            // Positions count from the picture's corner, not from the region's. Negative pixels
            // wrap modulo 2 to the 32nd, and the comparison holds in the same arithmetic.
            moments[0] += x * source.At(x, y);
            moments[1] += y * source.At(x, y);
        });
        EXPECT_EQ(Reduce("minmax_2d_zorva", CL_ACCELERATOR_TYPE_MINMAX_ZORVA, image, start, region), extremes);
        EXPECT_EQ(Reduce<cl_uint>("centroid_2d_zorva", CL_ACCELERATOR_TYPE_CENTROID_ZORVA, image, {5, 6}, region),
                  moments);
    }

    // The whole picture, a part, and less than a work-group.
    std::vector<NDRange> regions = {{.global = {kWidth, kHeight}, .offset = {0, 0}},
                                    {.global = {32, 8}, .offset = {5, 3}},
                                    {.global = {4, 2}, .offset = {43, 21}}};
};

TEST_F(ImageKernels, GreyKernelsMatchTheHost) {
    CheckGreyKernels<uint8_t>(CL_UNORM_INT8);
    CheckGreyKernels<uint16_t>(CL_UNSIGNED_INT16);
    CheckGreyKernels<int16_t>(CL_SNORM_INT16);
}

TEST_F(ImageKernels, OneBitKernelsMatchTheHost) {
    const auto bytes = Picture<uint8_t>::Noise(20, kHeight, 1), before = Picture<uint8_t>::Noise(20, kHeight, 2);
    const auto bits = UnpackBits(bytes);
    const auto image = MakeImage(bytes, CL_UNSIGNED_INT8);
    regions.push_back({.global = {136, 28}, .offset = {30, 1}});  // reaches over two edges
    for (const NDRange& region : regions) {
        SCOPED_TRACE(&region - regions.data());
        for (const bool dilate : {false, true}) {
            auto expected = UnpackBits(before);
            // The region is given in bits, but the kernel writes whole bytes. A region from bit 43
            // to bit 46 therefore changes bits 40 to 47, each with its own result. On single bits
            // the smallest covered pixel is an erosion and the largest a dilation.
            ForRegion(bits, region, [&](int x, int y) {
                for (int bit = x & ~7; bit <= (x | 7); ++bit)
                    expected.pixels[y * bits.width + bit] = Extreme(bits, bit, y, dilate);
            });
            const auto accelerator = MakeAccelerator(
                dilate ? CL_ACCELERATOR_TYPE_DILATE_ZORVA : CL_ACCELERATOR_TYPE_ERODE_ZORVA, kMaskFilter);
            const char* name = dilate ? "dilate_2d_zorva" : "erode_2d_zorva";
            EXPECT_EQ(UnpackBits(Filter(name, accelerator, image, before, CL_UNSIGNED_INT8, region)).pixels,
                      expected.pixels)
                << name;
        }

        std::vector<cl_uint> count = {0}, moments = {0, 0};
        // Unlike the filters, the sums take in exactly the bits of the region and do not widen it
        // to whole bytes.
        ForRegion(bits, region, [&](int x, int y) {
            count[0] += bits.At(x, y);
            moments[0] += x * bits.At(x, y);
            moments[1] += y * bits.At(x, y);
        });
        EXPECT_EQ(Reduce<cl_uint>("bool_sum_2d_zorva", CL_ACCELERATOR_TYPE_BOOL_SUM_ZORVA, image, {0}, region), count);
        EXPECT_EQ(
            Reduce<cl_uint>("bool_centroid_2d_zorva", CL_ACCELERATOR_TYPE_BOOL_CENTROID_ZORVA, image, {0, 0}, region),
            moments);
    }
}

TEST_F(ImageKernels, DefaultWeightsAreOnes) {
    const auto image = MakeImage(Picture<uint8_t>{4, 1, {1, 2, 4, 8}}, CL_UNSIGNED_INT8);
    // `weights` is left out and so is null, which has to mean a weight of 1 for each of the three
    // pixels.
    const cl_filter_desc_zorva box = {.width = 3, .height = 1};
    const auto filter = [&](const char* name, cl_accelerator_type_zorva type, auto destination,
                            cl_channel_type channelType) {
        return Filter(name, MakeAccelerator(type, box), image, destination, channelType, {{4, 1}}).pixels;
    };
    // The edge pixels are repeated. The sums are 1 + 1 + 2 = 4, 1 + 2 + 4 = 7, 2 + 4 + 8 = 14 and
    // 4 + 8 + 8 = 20.
    EXPECT_EQ(filter("convolve_2d_zorva", CL_ACCELERATOR_TYPE_CONVOLVE_ZORVA, Picture<int16_t>{4, 1}, CL_SIGNED_INT16),
              (std::vector<int16_t>{4, 7, 14, 20}));
    EXPECT_EQ(
        filter("max_filter_2d_zorva", CL_ACCELERATOR_TYPE_MINMAX_FILTER_ZORVA, Picture<uint8_t>{4, 1}, CL_UNORM_INT8),
        (std::vector<uint8_t>{2, 4, 8, 8}));
}

TEST_F(ImageKernels, RefuseBadFormatsSizesAndRegions) {
    // The pixels take four bytes whatever `type` says, as much as the largest format used here.
    // Their contents do not matter, because the tests look at the return code alone.
    const auto image = [&](cl_channel_type type, int width = 8, cl_channel_order order = CL_R) {
        return MakeImage(Picture<uint32_t>{width, 4}, type, order);
    };
    // A null `target` leaves argument 2 unset, which is how the missing argument is tested. The
    // code of the enqueue is returned and not checked, since most callers expect a refusal.
    const auto enqueue = [&](const char* name, const Accelerator& accelerator, cl_mem source, cl_mem target,
                             const NDRange& region = {{4, 4}}) {
        const auto kernel = MakeBuiltInKernel(name);
        SetArgs(kernel, source, accelerator);
        if (target) Check(SetArg(kernel, 2, target));
        return EnqueueKernel(queue, kernel, region);
    };
    constexpr cl_int kFormat = CL_INVALID_IMAGE_FORMAT_DESCRIPTOR, kSize = CL_INVALID_IMAGE_SIZE;
    const auto u8 = image(CL_UNSIGNED_INT8), u16 = image(CL_UNSIGNED_INT16), s16 = image(CL_SIGNED_INT16);

    const auto erode = MakeAccelerator(CL_ACCELERATOR_TYPE_ERODE_ZORVA, kMaskFilter);
    EXPECT_EQ(enqueue("erode_2d_zorva", erode, u8, nullptr), CL_INVALID_KERNEL_ARGS);
    EXPECT_EQ(enqueue("erode_2d_zorva", erode, u8, image(CL_UNORM_INT8)), kFormat);
    EXPECT_EQ(enqueue("erode_2d_zorva", erode, image(CL_UNSIGNED_INT8, 8, CL_RG), u8), kFormat);
    EXPECT_EQ(enqueue("erode_2d_zorva", erode, image(CL_UNSIGNED_INT8, 6), u8), kSize);

    const auto extreme = MakeAccelerator(CL_ACCELERATOR_TYPE_MINMAX_FILTER_ZORVA, kMaskFilter);
    // Both images have 16 bits, but they differ in sign, and that is enough to refuse the pair.
    EXPECT_EQ(enqueue("min_filter_2d_zorva", extreme, u16, s16), kFormat);
    EXPECT_EQ(enqueue("min_filter_2d_zorva", extreme, image(CL_UNORM_INT8, 6), u8), kSize);
    EXPECT_EQ(enqueue("min_filter_2d_zorva", extreme, image(CL_UNORM_INT16, 7), u16), kSize);
    // A width of 7 passes for signed 16-bit pixels, although the line above refuses it for
    // normalized unsigned ones.
    EXPECT_EQ(enqueue("min_filter_2d_zorva", extreme, image(CL_SIGNED_INT16, 7), s16), CL_SUCCESS);

    const auto mirror =
        MakeAccelerator(CL_ACCELERATOR_TYPE_CONVOLVE_ZORVA, cl_filter_desc_zorva{.mode = 2, .width = 1, .height = 1});
    EXPECT_EQ(enqueue("convolve_2d_zorva", mirror, u8, u16), kFormat);
    EXPECT_EQ(enqueue("convolve_2d_zorva", mirror, image(CL_FLOAT), s16), kFormat);
    EXPECT_EQ(enqueue("convolve_2d_zorva", mirror, image(CL_SIGNED_INT16, 6), s16), kSize);

    const auto minMax = MakeAccelerator(CL_ACCELERATOR_TYPE_MINMAX_ZORVA, cl_uint{0});
    EXPECT_EQ(enqueue("minmax_2d_zorva", minMax, u8, nullptr), CL_INVALID_KERNEL_ARGS);
    // The result is a minimum and a maximum of the source's pixel type: two bytes do for 8-bit
    // pixels, while 16-bit ones need four, so three are refused.
    EXPECT_EQ(enqueue("minmax_2d_zorva", minMax, u8, MakeBuffer(2)), CL_SUCCESS);
    EXPECT_EQ(enqueue("minmax_2d_zorva", minMax, u16, MakeBuffer(3)), CL_INVALID_BUFFER_SIZE);
    EXPECT_EQ(enqueue("minmax_2d_zorva", minMax, u8, MakeBuffer(2), {.global = {4, 4}, .offset = {0, 1}}), kSize)
        << "the surface would be made to reach past the image";

    const auto centroid = MakeAccelerator(CL_ACCELERATOR_TYPE_BOOL_CENTROID_ZORVA, cl_uint{0});
    EXPECT_EQ(enqueue("bool_centroid_2d_zorva", centroid, u16, MakeBuffer(8)), kFormat);
    // Two sums of four bytes each need 8 bytes, and 7 is one short.
    EXPECT_EQ(enqueue("bool_centroid_2d_zorva", centroid, u8, MakeBuffer(7)), CL_INVALID_BUFFER_SIZE);
}

}  // namespace
}  // namespace quarn_test
