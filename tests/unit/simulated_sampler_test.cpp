// The simulated GPU's surfaces and sampler, against values worked out by hand.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "sim/gpu/fault.h"
#include "sim/gpu/sampler.h"

namespace {

using namespace sim::gpu;
using Colour = std::array<float, 4>;

constexpr uint32_t kR32Float = 0x0D8, kR32Uint = 0x0D7;

struct Shape {
    uint32_t type = 1, format = kR32Float, width = 1, height = 1, depth = 1, pitch = 16, levels = 1;
    uint32_t samplesLog2 = 0;
    bool interleaved = false;
};

class SimulatedSampler : public testing::Test {
protected:
    SimulatedSampler() { map.Map(AddressOf(words.data()), words.size() * sizeof(uint32_t)); }

    // On Kov7, with alignment units of 4 by 4.
    Surface Make(const Shape& shape) {
        const uint32_t state[8] = {shape.type << 29 | shape.format << 18 | 1 << 16,
                                   AddressOf(words.data()),
                                   (shape.height - 1) << 16 | (shape.width - 1),
                                   (shape.depth - 1) << 21 | (shape.pitch - 1),
                                   shape.interleaved << 6 | shape.samplesLog2 << 3,
                                   shape.levels - 1,
                                   0,
                                   0x977 << 16};
        return Surface(state, Generation::Kov7, AddressSpace(map));
    }

    void Put(size_t index, std::initializer_list<float> values) {
        for (const float value : values) words[index++] = std::bit_cast<uint32_t>(value);
    }

    std::vector<uint32_t> words = std::vector<uint32_t>(65536);
    MemoryMap map;
};

TEST_F(SimulatedSampler, AddressesAndFiltersAsOpenCLSays) {
    enum { kRepeat = 0, kMirror = 1, kEdge = 2, kBorder = 4 };
    Put(0, {10, 20, 30, 40, 50, 60, 70, 80});
    const Surface surface = Make({.width = 4, .height = 2});
    const struct {
        uint32_t addressing;
        bool linear, normalized;
        float x, y, expected;
    } cases[] = {
        {kEdge, false, false, 1.99f, 1, 60},      {kEdge, false, false, -7, 1e30f, 50},
        {kEdge, false, false, NAN, 0, 10},        {kBorder, false, false, -0.01f, 0, 0},
        {kBorder, false, true, 1, 0, 0},          {kRepeat, false, true, -0.2f, 2.1f, 40},
        {kMirror, false, true, 1.3f, -0.1f, 30},  {kMirror, false, true, 1, 0, 40},
        {kEdge, true, false, 1.25f, 1, 37.5f},    {kEdge, true, false, 9, 0, 40},
        {kBorder, true, false, 0, 0.5f, 5},       {kBorder, true, false, 4.25f, 2, 10},
        {kRepeat, true, true, 0, 0.25f, 25},      {kRepeat, true, true, 1, 1, 45},
        {kMirror, true, true, -0.25f, 0.25f, 15},
    };
    for (const auto& c : cases) {
        const uint32_t sampler[4] = {c.linear ? 9u << 14 : 0, 0, 0, c.addressing * 0111 | !c.normalized << 10};
        const float coordinate[4] = {c.x, c.y};
        EXPECT_EQ(std::bit_cast<Colour>(Sample(surface, sampler, coordinate)), (Colour{c.expected, 0, 0, 1}))
            << "case " << &c - cases;
    }
}

TEST_F(SimulatedSampler, ChoosesAndBlendsLevels) {
    Put(0, {100});
    Put(16, {200});  // level 1 starts in row 4
    const Surface surface = Make({.width = 2, .height = 2, .levels = 2});
    const auto sample = [&](uint32_t mipFilter, float maxLod, float lod) {
        const uint32_t sampler[4] = {mipFilter << 20, static_cast<uint32_t>(maxLod * 256) << 8, 0, 0222};
        return std::bit_cast<Colour>(Sample(surface, sampler, Colour{0, 0, 0, lod}.data()))[0];
    };
    EXPECT_EQ(sample(0, 14, 1), 100);
    EXPECT_EQ(sample(1, 14, 0.75f), 200);
    EXPECT_EQ(sample(3, 14, 0.25f), 125);
    EXPECT_EQ(sample(3, 14, 9), 200);
    EXPECT_EQ(sample(3, 0.5f, 9), 150);
}

TEST_F(SimulatedSampler, FindsLevelsLayersSlicesAndSamples) {
    for (size_t index = 0; index < words.size(); ++index) words[index] = index * sizeof(uint32_t);
    const auto offsetOf = [](const Surface& surface, std::array<int32_t, 4> coordinate) {
        Texel texel;
        surface.Read(coordinate.data(), texel.data());
        return texel[0];
    };
    const Surface array = Make({.format = kR32Uint, .width = 100, .height = 50, .depth = 4, .pitch = 512, .levels = 4});
    EXPECT_EQ(offsetOf(array, {0, 0, 1, 0}), 65536u);
    EXPECT_EQ(offsetOf(array, {0, 0, 0, 1}), 26624u);
    EXPECT_EQ(offsetOf(array, {0, 0, 0, 2}), 26832u);
    EXPECT_EQ(offsetOf(array, {1, 1, 3, 3}), 3 * 65536 + 32976 + 512 + 4u);
    EXPECT_EQ(offsetOf(array, {12, 0, 0, 3}), 0u) << "outside the level";

    const Surface volume =
        Make({.type = 2, .format = kR32Uint, .width = 64, .height = 32, .depth = 8, .pitch = 256, .levels = 3});
    EXPECT_EQ(offsetOf(volume, {0, 0, 1, 0}), 8192u);
    EXPECT_EQ(offsetOf(volume, {0, 0, 1, 1}), 65664u);
    EXPECT_EQ(offsetOf(volume, {0, 0, 2, 1}), 69632u);
    EXPECT_EQ(offsetOf(volume, {0, 0, 0, 2}), 73728u);

    // Four samples: a colour surface keeps them as layers of 56 rows, a depth surface in blocks of 2 x 2.
    Shape multisampled = {.format = kR32Uint, .width = 4, .height = 4, .depth = 2, .pitch = 32, .samplesLog2 = 2};
    EXPECT_EQ(offsetOf(Make(multisampled), {1, 2, 1, 3}), (7 * 56 + 2) * 32 + 4u);
    multisampled.interleaved = true;
    EXPECT_EQ(offsetOf(Make(multisampled), {1, 2, 0, 3}), 5 * 32 + 12u);

    EXPECT_THROW(Make({.width = 128, .height = 513, .pitch = 512}), Fault) << "one row more than is mapped";
    EXPECT_THROW(Make({.format = 0x1FE}), Fault);
}

TEST_F(SimulatedSampler, ConvertsChannels) {
    const auto read = [&](uint32_t format, uint32_t stored, int32_t x = 0) {
        words[0] = stored;
        return std::bit_cast<Colour>(Make({.format = format, .width = 2}).Fetch(0, {x, 0, 0}));
    };
    EXPECT_EQ(read(0x0C9, 0x007F8180), (Colour{-1, -1, 1, 0})) << "signed normalised";
    EXPECT_EQ(read(0x0D0, 0x0001C100), (Colour{-2.5f, 0x1p-24f, 0, 1})) << "half";
    EXPECT_EQ(read(0x0D9, 0x12FFFFFF), (Colour{1, 0, 0, 1})) << "depth and stencil";
    EXPECT_EQ(read(0x182, 0xFF330000, 1), (Colour{1, 0.2f, 0, 1})) << "Y U Y V";
    EXPECT_NEAR(read(0x0C1, 0x00BC0000)[0], 0.50289, 1e-5) << "sBGRA";

    const auto written = [&](uint32_t format, const auto& texel) {
        Make({.format = format}).Write(std::array<int32_t, 4>{}.data(), std::bit_cast<Texel>(texel).data());
        return words[0];
    };
    EXPECT_EQ(written(0x0C0, Colour{2, 0.5f, NAN, -1}), 0x00FF8000u) << "BGRA";
    EXPECT_EQ(written(0x0CA, std::array{-200, 200, -1, 5}), 0x05FF7F80u) << "signed bytes";
    EXPECT_EQ(written(0x0D0, Colour{1e6f, 1 + 0x1p-11f}), 0x3C007C00u) << "half: overflow, and a tie";
}

}  // namespace
