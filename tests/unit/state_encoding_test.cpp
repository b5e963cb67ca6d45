// Surface, sampler and accelerator states, dword by dword. Encoding over a template of zeros shows what a field gets,
// and over one of ones which bits keep their value.

#include <gtest/gtest.h>

#include <cmath>

#include "kernel/accelerator.h"
#include "kernel/sampler_state.h"
#include "kernel/surface_state_kov7.h"
#include "kernel/surface_state_kov8.h"
#include "memory/sampler.h"

using namespace QUARN;

namespace {

using Dwords = std::vector<uint32_t>;
constexpr uint32_t kOnes = 0xFFFFFFFF;

template <typename View, typename Encode>
Dwords Encoded(size_t dwordCount, uint32_t fill, Encode&& encode) {
    Dwords state(dwordCount, fill);
    encode(View(reinterpret_cast<std::byte*>(state.data())));
    return state;
}

Dwords Kov8(uint32_t fill, auto encode) { return Encoded<CSurfaceStateKov8>(12, fill, encode); }
Dwords Kov7(uint32_t fill, auto encode) { return Encoded<CSurfaceStateKov7>(8, fill, encode); }

// Its size less one has bits in each of the three fields.
const CSurfaceStateRequest kBuffer{
    .format = kRawByteFormat, .surfaceType = SurfaceType::Buffer, .cacheControl = 0x5B, .width = 0x00600104};

const CSurfaceStateRequest kImage{
    .format = {.channelOrder = CL_RGBA, .surfaceFormat = 199, .elementSize = 4},
    .surfaceType = SurfaceType::Image2D,
    .cacheControl = 0x35,
    .width = 100,
    .height = 50,
    .depth = 6,
    .rowPitch = 512,
    .xOffset = 8,
    .yOffset = 12,
    .mipCount = 3,
    .minLod = 1,
    .surfaceArray = true,
    .minArrayElement = 2,
    .renderTargetViewExtent = 6,
    .arraySpacing = 0,
    .qPitch = 64,
    .tiled = true,
    .tileWalk = 1,
    .tileMode = 3,
    .verticalAlignment = 1,
    .horizontalAlignment = 1,
};

const CSurfaceStateRequest kImageBuffer{.format = {.surfaceFormat = 199, .elementSize = 4},
                                        .surfaceType = SurfaceType::Buffer,
                                        .totalSize = 4 * 40000,
                                        .cacheControl = 0x35,
                                        .width = 40000};

CSurfaceStateRequest Multisampled(uint32_t samples, bool isDepth) {
    CSurfaceStateRequest image = kImage;
    image.sampleCount = samples;
    image.depthMultisample = isDepth;
    if (!isDepth) std::tie(image.mcsSize, image.mcsPitch, image.mcsQPitch) = std::tuple(4096, 3, 32);
    return image;
}

TEST(Kov8State, Buffers) {
    const auto raw = [](CSurfaceStateKov8 state) { state.EncodeRawBufferSurfaceStateKov8(10, 0x5B); };
    EXPECT_EQ(Kov8(0, raw), (Dwords{0x87FC0000, 0x5B000000, 11, 0, 0, 0x4000, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Kov8(kOnes, raw), (Dwords{0x8FFC03C0, 0xDBFF8000, 0xC000C00B, 0x001FFFFF, 0xE003FFFF, 0x011FFF00, kOnes,
                                        kOnes, kOnes, kOnes, 0, 0}));

    const Dwords typed = Kov8(kOnes, [](CSurfaceStateKov8 state) { state.EncodeBufferSurfaceStateKov8(kBuffer); });
    EXPECT_EQ(Dwords(&typed[0], &typed[4]), (Dwords{0x8FFC03C0, 0xDBFF8000, 0xC002C003, 0x007C0000}));

    const Dwords structured = Kov8(0, [](CSurfaceStateKov8 state) { state.SelectStructuredView(kBuffer); });
    EXPECT_EQ(Dwords(&structured[0], &structured[4]), (Dwords{0xA7FC0000, 0, 0x30000040, 3}));
}

TEST(Kov8State, Images) {
    const auto image = [](CSurfaceStateKov8 state) { state.EncodeImageSurfaceStateKov8(kImage); };
    EXPECT_EQ(Kov8(0, image), (Dwords{0x331D7000, 0x35000010, 0x00310063, 0x00A001FF, 0x00080280, 0x04600012, 0,
                                      0x09770000, 0, 0, 0, 0}));
    EXPECT_EQ(Kov8(kOnes, image), (Dwords{0x3B1D73C0, 0xB5FF8010, 0xC031C063, 0x00BC01FF, 0xE00802FF, 0x057FBF12, kOnes,
                                          0xF977FFFF, kOnes, kOnes, kOnes, kOnes}));
    EXPECT_EQ(Kov8(0, [](CSurfaceStateKov8 state) { state.SelectChannels(CL_LUMINANCE); })[7], 0x09270000u);

    const Dwords colour =
        Kov8(0, [](CSurfaceStateKov8 state) { state.EncodeImageSurfaceStateKov8(Multisampled(2, false)); });
    EXPECT_EQ(std::tie(colour[4], colour[6]), std::tuple(0x00080288u, 0x00080011u));
    const Dwords depth =
        Kov8(kOnes, [](CSurfaceStateKov8 state) { state.EncodeImageSurfaceStateKov8(Multisampled(16, true)); });
    EXPECT_EQ(std::tie(depth[4], depth[6]), std::tuple(0xE00802E7u, 0x8000F004u));

    EXPECT_EQ(Kov8(0, [](CSurfaceStateKov8 state) { state.EncodeImageBuffer(kImageBuffer); }),
              (Dwords{0x831C0000, 0x35000000, 0x0138003F, 3, 0, 0, 0, 0x09770000, 0, 0, 0, 0}));
    const Dwords pitched =
        Kov8(kOnes, [](CSurfaceStateKov8 state) { state.EncodePitchedBufferSurfaceStateKov8(kImageBuffer, 16); });
    EXPECT_EQ(Dwords(&pitched[0], &pitched[6]),
              (Dwords{0x8B1C03C0, 0xB5FFFFFF, 0xC04EC00F, 0x001C000F, 0xE000007F, 0xFFFFBF00}));
}

TEST(Kov8State, MediaImagesTakeTheFormatOfTheirKernel) {
    CSurfaceStateRequest image = kImage;
    const auto encode = [&](uint32_t fill, uint32_t format, BuiltInKernelKind kind) {
        image.format.surfaceFormat = format;
        return Encoded<CMediaSurfaceStateKov8>(8, fill, [&](auto state) { state.Encode(image, kind); });
    };
    EXPECT_EQ(encode(kOnes, 323, BuiltInKernelKind::Convolve),
              (Dwords{0, 0x00C40630, 0x2BE00FFB, 0xC000C000, 0xC0008000, 0x3FFFFFB5, 0, 0xFFFF0000}));
    EXPECT_EQ(encode(0, 323, BuiltInKernelKind::Erode), (Dwords{0, 0x00C431F0, 0x80000FFB, 0, 0, 0x35, 0, 0}));
    EXPECT_EQ(encode(0, 266, BuiltInKernelKind::Erode)[2] >> 27, 7u);
    EXPECT_EQ(encode(0, 268, BuiltInKernelKind::MinMax)[2] >> 27, 6u);
}

TEST(Kov7State, Buffers) {
    EXPECT_EQ(Kov7(kOnes, [](CSurfaceStateKov7 state) { state.EncodeInternalBuffer(5, 0x15); }),
              (Dwords{0x9FFF87C0, 0, 0xC000C007, 0x001C0000, kOnes, 0xFFF5FF00, kOnes, kOnes}));
    EXPECT_EQ(Kov7(0, [](CSurfaceStateKov7 state) { state.EncodeBufferArgument(kBuffer); }),
              (Dwords{0x87FC0000, 0, 0x00020003, 0x00600000, 0, 0x000B0000, 0, 0}));
    EXPECT_EQ(Kov7(kOnes, [](CSurfaceStateKov7 state) { state.EncodeRawBufferSurfaceStateKov7(5, 0x15); }),
              (Dwords{0x9FFC7FFF, kOnes, 0xC000C007, 0x001C0000, 0xFFFC007F, 0xFFF5FF00, kOnes, kOnes}));
    EXPECT_EQ(Kov7(kOnes, [](CSurfaceStateKov7 state) { state.EncodeBufferSurfaceStateKov7(kBuffer); }),
              (Dwords{0x9FFC07C0, kOnes, 0xC002C003, 0x007C0000, 0xFFFC007F, 0xFFFBFF00, kOnes, kOnes}));
}

TEST(Kov7State, Images) {
    EXPECT_EQ(Kov7(0, [](CSurfaceStateKov7 state) { state.EncodeImageSurfaceStateKov7(kImage); }),
              (Dwords{0x331DE000, 0, 0x00310063, 0x00A001FF, 0x00080280, 0x04654012, 0, 0x09770000}));

    // Two samples are coded as four.
    const Dwords colour =
        Kov7(kOnes, [](CSurfaceStateKov7 state) { state.EncodeImageSurfaceStateKov7(Multisampled(2, false)); });
    EXPECT_EQ(std::tuple(colour[0] >> 10 & 1, colour[4] & 0x78, colour[6]), std::tuple(1u, 0x10u, 0x11u));
    const Dwords depth =
        Kov7(kOnes, [](CSurfaceStateKov7 state) { state.EncodeImageSurfaceStateKov7(Multisampled(8, true)); });
    EXPECT_EQ(std::tuple(depth[0] >> 10 & 1, depth[4] & 0x78, depth[6]), std::tuple(0u, 0x58u, ~0xFF9u));

    EXPECT_EQ(Kov7(0, [](CSurfaceStateKov7 state) { state.EncodeImageBuffer(kImageBuffer); }),
              (Dwords{0x831C0000, 0, 0x0138003F, 3, 0, 0x00054000, 0, 0x09770000}));
    EXPECT_EQ(Encoded<CMediaSurfaceStateKov7>(5, kOnes, [](auto state) { state.Encode(kImage); }),
              (Dwords{0, 0x00C40632, 0x4D600FFB, 0xC000C032, 0xC000C000}));
}

TEST(TransferView, KeepsItsWidthWithinTheFields) {
    const auto viewOf = [](CSurfaceStateRequest image, uint32_t width, uint32_t elementSize, uint32_t extra) {
        image.width = width;
        return Kov7(0, [&](CSurfaceStateKov7 state) { state.SetWidthInElements(image, elementSize, extra); })[2];
    };
    EXPECT_EQ(viewOf(kImage, 100, 1, 0), 399u);
    EXPECT_EQ(viewOf(kImage, 101, 16, 1), 25u);
    EXPECT_EQ(viewOf(kImage, 4100, 1, 0), 16383u);
    // 160000 bytes, less one, are 0x4E1 times 128 plus 0x7F.
    EXPECT_EQ(viewOf(kImageBuffer, 40000, 1, 0), 0x04E1007Fu);
}

TEST(SamplerState, ModesAndLevelsOfDetail) {
    const auto encode = [](uint32_t fill, const SamplerDescription& sampler) {
        return Encoded<std::byte*>(4, fill, [&](std::byte* state) { EncodeSamplerState(state, sampler); });
    };
    EXPECT_EQ(encode(0, {CL_TRUE, CL_ADDRESS_CLAMP_TO_EDGE, CL_FILTER_LINEAR, CL_FILTER_LINEAR, 1.5f, 100.0f}),
              (Dwords{0x00324000, 0x180E0000, 0, 0x0007E092}));
    EXPECT_EQ(encode(0, {CL_FALSE, CL_ADDRESS_CLAMP, CL_FILTER_NEAREST, CL_FILTER_NEAREST, 99.0f, -1.0f}),
              (Dwords{0x00100000, 0xFFF00000, 0, 0x00000524}));
    EXPECT_EQ(encode(kOnes, {CL_TRUE, CL_ADDRESS_REPEAT, CL_FILTER_NEAREST, 0, NAN, 0.0f}),
              (Dwords{0xFFC03FFF, 0x000000FF, kOnes, 0xFFFFFA00}));
    EXPECT_EQ(encode(0, {.addressingMode = CL_ADDRESS_MIRRORED_REPEAT})[3], 0x49u);
}

TEST(AcceleratorState, MasksWeightsAndSearchPaths) {
    const auto encode = [](size_t dwordCount, const AcceleratorDescriptor& accelerator) {
        return Encoded<std::byte*>(dwordCount, kOnes, [&](std::byte* state) { EncodeFilterState(state, accelerator); });
    };
    const uint32_t mask[] = {1, 0, 7, 0, 1, 0};
    EXPECT_EQ(encode(9, {.type = AcceleratorType::Erode, .width = 3, .height = 2, .weights = mask}),
              (Dwords{0x0005FF32, 2, 0, 0, 0, 0, 0, 0, kOnes}));

    // Stored transposed and mirrored, and saturated.
    const float weights[] = {1.0f, -0.5f, 9.0f, 0.25f, -9.0f, 0.0f};
    Dwords expected(145);
    std::fill_n(expected.begin(), 16, kOnes);
    expected[0] = 0xFFFFF032;
    expected[16] = 0x7FFF0000;
    expected[24] = 0xF8008000;
    expected[32] = 0x10000400;
    expected[144] = kOnes;
    EXPECT_EQ(encode(145, {.type = AcceleratorType::Convolve, .width = 3, .height = 2, .weights = weights}), expected);

    for (const auto& [searchPath, word] : {std::pair{0u, 7u}, {1u, 0xF1001u}, {5u, 7u}}) {
        const AcceleratorDescriptor motion{.searchPathType = searchPath};
        EXPECT_EQ(Encoded<std::byte*>(1, 7, [&](std::byte* state) { EncodeMotionEstimationState(state, motion); })[0],
                  word);
    }
}

}  // namespace
