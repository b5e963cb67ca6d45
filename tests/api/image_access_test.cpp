// What kernels and fills make of each image format, and what samplers give.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string_view>

#include "support/memory_objects.h"

namespace quarn_test {
namespace {

using Color = std::array<double, 4>;

enum class Kind { Unorm, Snorm, Signed, Unsigned, Float };

// The host's idea of a format.
class Codec {
public:
    // The order gives the channel letters in the order they lie in memory and the type gives the
    // kind and byte size of each channel. Both lookups use at(), so a format missing from either
    // table throws instead of being decoded wrongly. A packed type or a new order needs a table
    // entry first.
    explicit Codec(cl_image_format format) : m_order(format.image_channel_order) {
        static const std::map<cl_channel_order, std::string_view> kChannels = {
            {CL_R, "r"},         {CL_A, "a"},         {CL_RG, "rg"},   {CL_RGBA, "rgba"},  {CL_BGRA, "bgra"},
            {CL_INTENSITY, "r"}, {CL_LUMINANCE, "r"}, {CL_DEPTH, "r"}, {CL_sRGBA, "rgba"}, {CL_sBGRA, "bgra"}};
        static const std::map<cl_channel_type, std::pair<Kind, size_t>> kTypes = {
            {CL_UNORM_INT8, {Kind::Unorm, 1}},        {CL_UNORM_INT16, {Kind::Unorm, 2}},
            {CL_SNORM_INT8, {Kind::Snorm, 1}},        {CL_SNORM_INT16, {Kind::Snorm, 2}},
            {CL_SIGNED_INT8, {Kind::Signed, 1}},      {CL_SIGNED_INT16, {Kind::Signed, 2}},
            {CL_SIGNED_INT32, {Kind::Signed, 4}},     {CL_UNSIGNED_INT8, {Kind::Unsigned, 1}},
            {CL_UNSIGNED_INT16, {Kind::Unsigned, 2}}, {CL_UNSIGNED_INT32, {Kind::Unsigned, 4}},
            {CL_HALF_FLOAT, {Kind::Float, 2}},        {CL_FLOAT, {Kind::Float, 4}}};
        m_channels = kChannels.at(m_order);
        std::tie(m_kind, m_size) = kTypes.at(format.image_channel_data_type);
    }

    size_t TexelSize() const { return m_channels.size() * m_size; }
    std::string KernelSuffix() const {
        return m_order == CL_DEPTH ? "depth" : m_kind == Kind::Signed ? "i" : m_kind == Kind::Unsigned ? "ui" : "f";
    }

    // A colour that the format can hold, and how closely.
    Color Sample() const {
        // The values must survive storage in the narrowest type of their kind: -100 and 120 fit 8
        // signed bits, 200 fits 8 unsigned bits but not signed ones, and the Unorm values stay
        // within 0 to 1. Snorm and Float share the default and get negative values to exercise the
        // sign. The channels differ within each colour, so swapped channels show up.
        switch (m_kind) {
        case Kind::Signed: return {-100, 7, -1, 120};
        case Kind::Unsigned: return {200, 7, 1, 120};
        case Kind::Unorm: return {0.25, 0.9, 0.6, 0.125};
        default: return {-0.25, 0.9, 0.6, -0.125};
        }
    }
    // Zero also marks the integer kinds for ToVector and FromVector, so it must stay exactly zero
    // for them and nonzero for the others. The rest is room for rounding: half a step of an 8-bit
    // Snorm channel is 0.5 / 127, about 0.0039, which fits under 0.005.
    double Tolerance() const {
        return m_kind == Kind::Signed || m_kind == Kind::Unsigned ? 0 : m_size == 1 ? 0.005 : 0.0005;
    }

    // What a kernel reads where `color` was stored.
    Color AsRead(const Color& color) const {
        // Intensity spreads its single stored channel over all four components, while luminance
        // leaves alpha at 1.
        if (m_order == CL_INTENSITY) return {color[0], color[0], color[0], color[0]};
        if (m_order == CL_LUMINANCE) return {color[0], color[0], color[0], 1};
        // Channels that the format lacks read as 0, except alpha, which reads as 1. CL_RG turns
        // {0.25, 0.9, 0.6, 0.125} into {0.25, 0.9, 0, 1}, and CL_A keeps just its alpha.
        Color result{0, 0, 0, 1};
        for (const char channel : m_channels) result[IndexOf(channel)] = color[IndexOf(channel)];
        return result;
    }

    Color Decode(const uint8_t* texel) const {
        Color color{};
        for (const char channel : m_channels) {
            // The exchange hands over the current channel and steps the pointer to the next, so
            // the loop follows memory order. For CL_BGRA the first bytes belong to 'b' and land in
            // component 2.
            double value = DecodeChannel(std::exchange(texel, texel + m_size));
            // Kernels see sRGB colours as linear values, so the stored value is linearised here to
            // be comparable with them. Alpha is stored linearly and is left alone. A stored 188 is
            // 0.737 before this step and about 0.503 after it.
            if ((m_order == CL_sRGBA || m_order == CL_sBGRA) && channel != 'a') {
                value = value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
            }
            color[IndexOf(channel)] = value;
        }
        return AsRead(color);
    }

    // To and from the vector type that kernels and fills use for the format.
    cl_uint4 ToVector(const Color& color) const {
        // The four words carry either integers or the bits of floats, so one 16-byte type serves
        // as fill colour and as kernel argument for int4, uint4 and float4 alike. For -100 the
        // word holds 0xFFFFFF9C, which FromVector turns back into -100.
        cl_uint4 vector;
        for (size_t i = 0; i < 4; ++i) {
            vector.s[i] =
                Tolerance() == 0 ? static_cast<cl_int>(color[i]) : std::bit_cast<cl_uint>(static_cast<float>(color[i]));
        }
        return vector;
    }
    Color FromVector(const cl_uint4& vector) const {
        Color color;
        // Unsigned formats also go through cl_int. That is exact for values below 2^31, which the
        // unsigned sample values are.
        for (size_t i = 0; i < 4; ++i)
            color[i] = Tolerance() == 0 ? static_cast<cl_int>(vector.s[i]) : std::bit_cast<float>(vector.s[i]);
        return color;
    }

private:
    static size_t IndexOf(char channel) { return std::string_view("rgba").find(channel); }

    double DecodeChannel(const uint8_t* bytes) const {
        // Clearing all 32 bits first matters because the copy fills just m_size bytes. The copied
        // bytes become the low ones on a little-endian host, which the shifts below rely on.
        uint32_t bits = 0;
        std::memcpy(&bits, bytes, m_size);
        const int unused = 32 - 8 * m_size;
        // Moving the channel's top bit up to bit 31 and shifting back extends the sign. For 8 bits
        // unused is 24, so 0x9C becomes 0x9C000000 and then -100. The same shift gives the
        // divisors below: 255 for Unorm and 127 for Snorm.
        const int32_t signedValue = static_cast<int32_t>(bits << unused) >> unused;
        switch (m_kind) {
        case Kind::Unorm: return bits / static_cast<double>(UINT32_MAX >> unused);
        case Kind::Snorm: return signedValue / static_cast<double>(INT32_MAX >> unused);
        case Kind::Signed: return signedValue;
        case Kind::Unsigned: return bits;
        case Kind::Float: break;
        }
        if (m_size == 4) return std::bit_cast<float>(bits);
        // A half has 10 mantissa bits and an exponent biased by 15. Adding 1024 restores the
        // implicit leading one, and 25 is the bias plus those 10 bits. For 0xB400 the exponent
        // field is 13, so the magnitude is 1024 * 2^-12 = 0.25 and the sign bit makes it -0.25.
        // This holds for normal numbers, which the sample values are.
        const double magnitude = std::ldexp(1024 + (bits & 0x3FF), static_cast<int>(bits >> 10 & 0x1F) - 25);
        return bits & 0x8000 ? -magnitude : magnitude;
    }

    cl_channel_order m_order;
    std::string_view m_channels;
    Kind m_kind;
    size_t m_size;
};

void ExpectNear(const Color& actual, const Color& expected, double tolerance) {
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

class ImageFormats : public ApiTest {
protected:
    static constexpr Xyz kExtent{5, 3, 1};
    // The texel has neighbours on every side, so a write that strays in any direction hits another
    // texel. AT in the kernel source repeats these coordinates and must change with them.
    static constexpr Xyz kTexel{3, 1, 0};

    // Depth-stencil images can only come from a graphics API.
    template <typename Visit>
    void ForEachFormat(cl_mem_flags access, Visit visit) {
        cl_image_format formats[64];
        cl_uint count = 0;
        Check(clGetSupportedImageFormats(context, access, CL_MEM_OBJECT_IMAGE2D, std::size(formats), formats, &count));
        // In this void function a failed ASSERT returns before the first visit, so a short format
        // list fails the test instead of quietly testing less.
        ASSERT_GE(count, 44u);
        for (const cl_image_format& format : std::span(formats, count)) {
            if (format.image_channel_order == CL_DEPTH_STENCIL) continue;
            SCOPED_TRACE(testing::Message()
                         << std::hex << format.image_channel_order << '/' << format.image_channel_data_type);
            const Codec codec(format);
            // Every image starts out zeroed, because StoredTexel recognises untouched neighbours
            // by their zeros. The image passed to the visitor is a temporary that is released once
            // the visit returns, so a visitor must finish its work on it before then.
            Bytes zeros(kExtent.x * kExtent.y * codec.TexelSize());
            visit(MakeImage(context, format, DescribeImage(CL_MEM_OBJECT_IMAGE2D, kExtent),
                            access | CL_MEM_COPY_HOST_PTR, zeros.data()),
                  codec);
        }
    }

    // Also checks that the neighbours are untouched.
    Color StoredTexel(cl_mem image, const Codec& codec) {
        Bytes texels(kExtent.x * kExtent.y * codec.TexelSize());
        Check(clEnqueueReadImage(queue, image, CL_TRUE, Xyz{}, kExtent, 0, 0, texels.data(), NO_EVENTS));
        // Rows are tightly packed because the read passes zero pitches. The texel is number 1 * 5
        // + 3 = 8, which starts at byte 32 when a texel takes 4 bytes.
        uint8_t* texel = &texels[(kTexel.y * kExtent.x + kTexel.x) * codec.TexelSize()];
        const Color color = codec.Decode(texel);
        // The colour is decoded before its bytes are cleared. After that the whole image must be
        // zero again, so one comparison covers all the other texels.
        std::memset(texel, 0, codec.TexelSize());
        EXPECT_EQ(texels, Bytes(texels.size()));
        return color;
    }

    // The suffix is pasted into both the kernel name and the built-in's name, and KernelSuffix
    // returns the same spellings. Depth images need their own kernels because read_imagef gives a
    // single float for them and write_imagef takes one. read_depth widens it to (d, 0, 0, 1), the
    // shape that AsRead gives for one channel.
    const Owned<cl_program> program = BuildProgram(R"(
        #pragma OPENCL EXTENSION cl_khr_depth_images : enable
        #define AT (int2)(3, 1)
        #define ACCESS(suffix, type) \
            kernel void read_##suffix(read_only image2d_t image, global type* out) { *out = read_image##suffix(image, AT); } \
            kernel void write_##suffix(write_only image2d_t image, type color) { write_image##suffix(image, AT, color); }
        ACCESS(f, float4)
        ACCESS(i, int4)
        ACCESS(ui, uint4)
        kernel void read_depth(read_only image2d_depth_t image, global float4* out) {
            *out = (float4)(read_imagef(image, AT), 0, 0, 1);
        }
        kernel void write_depth(write_only image2d_depth_t image, float4 color) { write_imagef(image, AT, color.x); })");
};

TEST_F(ImageFormats, AreFilledAndThenReadByAKernel) {
    const Owned<cl_mem> out = MakeBuffer(sizeof(cl_uint4));
    ForEachFormat(CL_MEM_READ_ONLY, [&](const Owned<cl_mem>& image, const Codec& codec) {
        const cl_uint4 color = codec.ToVector(codec.Sample());
        Check(clEnqueueFillImage(queue, image, &color, kTexel, Xyz{1, 1, 1}, NO_EVENTS));
        const Color stored = StoredTexel(image, codec);
        ExpectNear(stored, codec.AsRead(codec.Sample()), codec.Tolerance());

        const Owned<cl_kernel> kernel = MakeKernel(program, ("read_" + codec.KernelSuffix()).c_str());
        SetArgs(kernel, image, out);
        Launch(kernel, {{1}});
        // The kernel's result is held against what was stored, not against the sample. Rounding on
        // storage was already allowed for above, so this tolerance can be much tighter.
        ExpectNear(codec.FromVector(ReadBuffer<cl_uint4>(out)[0]), stored, 1e-5);
    });
}

TEST_F(ImageFormats, AreWrittenByAKernel) {
    ForEachFormat(CL_MEM_WRITE_ONLY, [&](const Owned<cl_mem>& image, const Codec& codec) {
        const Owned<cl_kernel> kernel = MakeKernel(program, ("write_" + codec.KernelSuffix()).c_str());
        // The colour is passed as cl_uint4 whatever the kernel's parameter type, since float4,
        // int4 and uint4 have the same size and the words already hold the right bits.
        SetArgs(kernel, image, codec.ToVector(codec.Sample()));
        Launch(kernel, {{1}});
        ExpectNear(StoredTexel(image, codec), codec.AsRead(codec.Sample()), codec.Tolerance());
    });
}

using Images = ApiTest;

TEST_F(Images, AnSrgbFillClampsAndRounds) {
    REQUIRE_OPENCL_2_0();
    const Owned<cl_mem> image =
        MakeImage(context, {CL_sRGBA, CL_UNORM_INT8}, DescribeImage(CL_MEM_OBJECT_IMAGE1D, {1}), CL_MEM_READ_ONLY);
    const float color[] = {7.0f, 0.5f, NAN, 0.5f};
    Bytes texel(4);
    ASSERT_CL(clEnqueueFillImage(queue, image, color, Xyz{}, Xyz{1, 1, 1}, NO_EVENTS));
    ASSERT_CL(clEnqueueReadImage(queue, image, CL_TRUE, Xyz{}, Xyz{1, 1, 1}, 0, 0, texel.data(), NO_EVENTS));
    // The 7 is clamped to 1 and stored as 255, and NaN becomes 0. A linear 0.5 encodes to 0.73536,
    // times 255 is 187.52, so 188 shows rounding where truncation would give 187. Alpha skips the
    // sRGB curve: 0.5 * 255 = 127.5 becomes 128.
    EXPECT_EQ(texel, (Bytes{255, 188, 0, 128}));
}

TEST_F(Images, KernelsReadAndWriteTheMipLevelsThatTransfersName) {
    REQUIRE_OPENCL_2_0();
    // The kernel samples with normalised coordinates, so it divides by the global size, which must
    // therefore equal the extent of the level. The added half aims at texel centres, where nearest
    // filtering picks exactly the texel that is written.
    const Owned<cl_kernel> kernel = BuildKernel(R"(
        #pragma OPENCL EXTENSION cl_khr_mipmap_image : enable
        #pragma OPENCL EXTENSION cl_khr_mipmap_image_writes : enable
        constant sampler_t nearest = CLK_NORMALIZED_COORDS_TRUE | CLK_ADDRESS_CLAMP_TO_EDGE | CLK_FILTER_NEAREST;
        kernel void copy_level(read_only image2d_t from, write_only image2d_t to, int level) {
            const int2 at = (int2)(get_global_id(0), get_global_id(1));
            const float2 centre = (convert_float2(at) + 0.5f) / (float2)(get_global_size(0), get_global_size(1));
            write_imageui(to, at, level, read_imageui(from, nearest, centre, level));
        })",
                                                "copy_level", "-cl-std=CL2.0");
    const cl_image_desc desc = DescribeImage(CL_MEM_OBJECT_IMAGE2D, {75, 41}, 5);
    const Owned<cl_mem> from = MakeImage(context, kRgba8, desc);
    const Owned<cl_mem> to = MakeImage(context, kRgba8, desc);
    for (size_t level = 0; level < desc.num_mip_levels; ++level) {
        // For a 2D image with mip levels the third origin component names the level. Each extent
        // is halved and rounded down, so the sizes run 75x41, 37x20, 18x10, 9x5 and 4x2. The odd
        // sizes would expose a level whose size was rounded differently.
        const Xyz origin{0, 0, level};
        const Xyz extent{desc.image_width >> level, desc.image_height >> level, 1};
        const Bytes texels = CountingBytes(4 * extent.x * extent.y);
        Bytes copied(texels.size());
        ASSERT_CL(clEnqueueWriteImage(queue, from, CL_TRUE, origin, extent, 0, 0, texels.data(), NO_EVENTS));
        // The kernel takes an int, so the size_t must be narrowed: an argument of the wrong size
        // is rejected.
        SetArgs(kernel, from, to, static_cast<cl_int>(level));
        Launch(kernel, {{extent.x, extent.y}});
        ASSERT_CL(clEnqueueReadImage(queue, to, CL_TRUE, origin, extent, 0, 0, copied.data(), NO_EVENTS));
        EXPECT_EQ(copied, texels) << "level " << level;
    }
}

struct SamplerMode {
    cl_bool normalized;
    cl_addressing_mode addressing;
    cl_filter_mode filter;
};

// A texel along one axis and its weight. The border has no index.
struct Tap {
    std::optional<int> index;
    double weight;
};

// Returns the texels that one axis contributes, one for nearest and two for linear, with weights
// that sum to 1. The caller multiplies the weights of the axes. Both repeat modes wrap in units of
// the whole image, so they need normalised coordinates.
std::vector<Tap> TapsAlong(double coordinate, int size, const SamplerMode& mode) {
    // Repeat keeps the fraction, so -0.25 becomes 0.75. Mirrored repeat takes the distance to the
    // nearest even number, so 1.25 becomes |1.25 - 2| = 0.75 and 2.25 becomes 0.25.
    if (mode.addressing == CL_ADDRESS_REPEAT) coordinate -= std::floor(coordinate);
    if (mode.addressing == CL_ADDRESS_MIRRORED_REPEAT)
        coordinate = std::abs(coordinate - 2 * std::rint(coordinate / 2));
    const double u = mode.normalized ? coordinate * size : coordinate;
    const auto address = [&](double position) -> std::optional<int> {
        const int index = static_cast<int>(position);
        // After wrapping, a linear tap can still fall one texel outside, at -1 or at size. Adding
        // size first keeps the remainder from being negative, so -1 gives the last texel and size
        // gives the first.
        if (mode.addressing == CL_ADDRESS_REPEAT) return (index + size) % size;
        if (mode.addressing == CL_ADDRESS_CLAMP && (index < 0 || index >= size)) return std::nullopt;
        return std::clamp(index, 0, size - 1);
    };
    if (mode.filter == CL_FILTER_NEAREST) return {{address(std::floor(u)), 1}};
    // Texel centres lie at half positions, so the left tap is the last centre at or before u. For
    // u = 3.2 it is floor(2.7) = 2, with weight 0.3, and texel 3 gets 0.7.
    const double left = std::floor(u - 0.5);
    return {{address(left), 1 - (u - 0.5 - left)}, {address(left + 1), u - 0.5 - left}};
}

TEST_F(Images, AreSampledAsOpenCLDefinesIt) {
    const Owned<cl_program> program = BuildProgram(R"(
        #define SAMPLE(type, axes) \
            kernel void sample_##type(read_only type image, sampler_t sampler, global float4* at, global float* out) { \
                out[get_global_id(0)] = read_imagef(image, sampler, at[get_global_id(0)].axes).x; \
            }
        SAMPLE(image1d_t, x)
        SAMPLE(image1d_array_t, xy)
        SAMPLE(image2d_t, xy)
        SAMPLE(image2d_array_t, xyzw)
        SAMPLE(image3d_t, xyzw))");
    struct Shape {
        const char* kernel;
        cl_mem_object_type type;
        Xyz extent;
        // Axes from this number on are not filtered: they select an array layer or do not exist
        // and have extent 1.
        int sampledAxes;
    };
    const Shape shapes[] = {{"sample_image1d_t", CL_MEM_OBJECT_IMAGE1D, {5, 1, 1}, 1},
                            {"sample_image1d_array_t", CL_MEM_OBJECT_IMAGE1D_ARRAY, {5, 4, 1}, 1},
                            {"sample_image2d_t", CL_MEM_OBJECT_IMAGE2D, {5, 4, 1}, 2},
                            {"sample_image2d_array_t", CL_MEM_OBJECT_IMAGE2D_ARRAY, {5, 4, 3}, 2},
                            {"sample_image3d_t", CL_MEM_OBJECT_IMAGE3D, {5, 4, 3}, 3}};
    std::vector<SamplerMode> modes;
    for (const cl_filter_mode filter : {CL_FILTER_NEAREST, CL_FILTER_LINEAR}) {
        // Without normalised coordinates just the two clamping modes are used, since OpenCL
        // defines the repeat modes for normalised ones alone.
        for (const cl_addressing_mode addressing : {CL_ADDRESS_CLAMP_TO_EDGE, CL_ADDRESS_CLAMP})
            modes.push_back({CL_FALSE, addressing, filter});
        // This counts through the addressing constants, which have consecutive values from
        // clamp-to-edge to mirrored repeat.
        for (cl_addressing_mode addressing = CL_ADDRESS_CLAMP_TO_EDGE; addressing <= CL_ADDRESS_MIRRORED_REPEAT;
             ++addressing) {
            modes.push_back({CL_TRUE, addressing, filter});
        }
    }
    std::vector<float> texels(5 * 4 * 3);
    // The values run from 1 to 17 and are never 0, so a texel cannot be mistaken for the border.
    // Shapes with fewer than 60 texels use the front of the array.
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = 1 + i * i % 17;

    for (const Shape& shape : shapes) {
        const Owned<cl_mem> image = MakeImage(context, {CL_R, CL_FLOAT}, DescribeImage(shape.type, shape.extent),
                                              CL_MEM_COPY_HOST_PTR, texels.data());
        const Owned<cl_kernel> kernel = MakeKernel(program, shape.kernel);
        for (const SamplerMode& mode : modes) {
            // From well before the image to well beyond it, and never on the edge of a texel.
            std::vector<cl_float4> points(200);
            std::vector<double> expected(points.size());
            for (size_t i = 0; i < points.size(); ++i) {
                std::vector<Tap> taps[3];
                for (int axis = 0; axis < 3; ++axis) {
                    const int size = shape.extent[axis];
                    // Positions run in quarter steps from -size to 2 * size, shifted by 1/16. For
                    // size 5 that is -4.9375 to 10.0625. The fractions stay 1/16 or more away from
                    // 0 and 0.5, where nearest and linear sampling switch texels, so small
                    // rounding errors cannot change the choice. The strides 7, 13 and 19 make the
                    // axes move differently.
                    const float position = (i * (7 + 6 * axis) % (12 * size + 1)) / 4.0f - size + 0.0625f;
                    const bool sampled = axis < shape.sampledAxes;
                    points[i].s[axis] = sampled && mode.normalized ? position / size : position;
                    // The stored float is passed on, so the host starts from the same rounded
                    // coordinate as the kernel. A layer coordinate is never normalised: it is
                    // rounded to the nearest integer and clamped to the existing layers, whatever
                    // the sampler says.
                    taps[axis] = sampled ? TapsAlong(points[i].s[axis], size, mode)
                                         : std::vector<Tap>{{std::clamp<int>(std::lrint(position), 0, size - 1), 1}};
                }
                for (const Tap& z : taps[2]) {
                    for (const Tap& y : taps[1]) {
                        for (const Tap& x : taps[0]) {
                            // One axis outside the image is enough to make the whole tap border.
                            // The border's first component is 0 for CL_R, so skipping it adds the
                            // right amount, and a point entirely in the border keeps its initial
                            // 0.
                            if (!x.index || !y.index || !z.index) continue;
                            expected[i] += x.weight * y.weight * z.weight *
                                           texels[(*z.index * shape.extent.y + *y.index) * shape.extent.x + *x.index];
                        }
                    }
                }
            }

            const auto sampler = MakeSampler(context, mode.normalized, mode.addressing, mode.filter);
            const Owned<cl_mem> at = MakeBuffer(points);
            const Owned<cl_mem> out = MakeBuffer(points.size() * sizeof(float));
            SetArgs(kernel, image, sampler, at, out);
            Launch(kernel, {{points.size()}});
            const std::vector<float> actual = ReadBuffer<float>(out);
            for (size_t i = 0; i < points.size(); ++i) {
                ASSERT_NEAR(actual[i], expected[i], 1e-3)
                    << shape.kernel << std::hex << " addressing " << mode.addressing << " filter " << mode.filter
                    << " normalized " << mode.normalized << " point " << i;
            }
        }
    }
}

}  // namespace
}  // namespace quarn_test
