/*
 * Checks how a kernel's global size becomes work-groups: the choice of local size, the split into
 * regions, the masks for partly filled threads, and the local ids written for each thread. Most
 * tests go through the fixture, which describes a device, lets ChooseLocalWorkSize pick a size and
 * perhaps split the range, and then completes the range with group counts and masks. The debug
 * settings are one global object that steers the choice, so tests change it in place and the
 * fixture resets it first.
 */
#include "command/nd_range.h"

#include <gtest/gtest.h>

#include <cstring>

#include "command/event.h"
#include "command/local_ids.h"
#include "instrumentation/debug_settings.h"
#include "shared/source/device.h"

using namespace QUARN;

namespace {

class NDRangeTest : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so resetting the global settings here keeps a
    // switch set by one test from reaching the next. Tests that need another device change these
    // fields before they call Choose.
    NDRangeTest() {
        DebugSettingsInstance.SetDefaults();
        device.kind = DeviceKind::Kov8;
        device.eusPerSubslice = 8;
        device.threadsPerEu = 7;
        device.maxWorkGroupSize = 256;
    }

    CNDRange Choose(Size3 global, const KernelTraits& kernel = {}, Size3 offset = {}) const {
        // The dimension count follows from the second size alone, so a one-dimensional case has to
        // pass 1 there. The third size is not looked at.
        CNDRange range{
            .workDim = global[1] > 1 ? 2u : 1u, .globalSize = global, .globalOffset = offset, .simdSize = 16};
        ChooseLocalWorkSize(range, kernel, device, splitPermitted);
        return Completed(range);
    }

    CNDRange Completed(CNDRange range) const {
        // Counts come before masks, and a failed count is reported without stopping the test. A
        // test that expects a refusal must therefore call ComputeRegionGroupCounts itself.
        EXPECT_EQ(ComputeRegionGroupCounts(range), CL_SUCCESS);
        ComputeLastThreadMasks(range, device.kind);
        return range;
    }

    DeviceProperties device;
    bool splitPermitted = true;
};

TEST_F(NDRangeTest, ChoosesTheKnownLocalSizes) {
    const KernelTraits image{.hasImage = true};
    const KernelTraits barrierAndImage{.usesBarrier = true, .hasImage = true, .hasXMajorImage = true};
    const struct {
        Size3 global;
        KernelTraits kernel;
        Size3 local;
    } cases[] = {
        {{1024, 1, 1}, {}, {128, 1, 1}},
        {{1000, 1, 1}, {}, {250, 1, 1}},
        {{10, 10, 1}, {}, {10, 10, 1}},
        {{1920, 1080, 1}, {}, {128, 1, 1}},
        {{1000, 1000, 1}, image, {8, 4, 1}},
        {{1000, 1000, 1}, {}, {40, 4, 1}},
        {{1000, 1000, 1}, barrierAndImage, {25, 10, 1}},
        {{1000, 1000, 1}, {.hasYMajorImage = true}, {20, 5, 1}},
        {{1024, 256, 1}, {.staticLocalMemory = 1024}, {32, 8, 1}},
        {{65536, 65536, 1}, {}, {128, 1, 1}},
        {{1024, 1, 1}, {.staticLocalMemory = 0x10001}, {256, 1, 1}},
    };
    // Each expected size divides its global size, which is why no case is split even though
    // splitting is permitted: 1000 takes 250, its largest divisor within the limit of 256, and
    // 1920 x 1080 takes 128, as 1920 / 128 = 15.
    for (const auto& [global, kernel, local] : cases) {
        const CNDRange range = Choose(global, kernel);
        EXPECT_EQ(range.localSize, local) << global[0] << " x " << global[1];
        EXPECT_FALSE(range.IsSplit());
    }

    device.kind = DeviceKind::Kov7;
    // The same kernel and range give {25, 10, 1} on Kov8. Both shapes hold 250 items, so it is the
    // shape and not the item count that depends on the family.
    EXPECT_EQ(Choose({1000, 1000, 1}, barrierAndImage).localSize, (Size3{5, 50, 1}));
    // Only the older families give up the minimum group size.
    EXPECT_EQ(Choose({2 * 997, 1, 1}, {.usesBarrier = true}).localSize[0], 2u);
}

TEST_F(NDRangeTest, APrimeSizeIsSplitOnlyWhereThatIsAllowed) {
    // 997 is prime, so a uniform group could hold only one item. Split, it becomes 15 groups of
    // 64, which is 960 items, and a last group of 37.
    const CNDRange range = Choose({997, 1, 1});
    ASSERT_EQ(range.regions.size(), 2u);
    EXPECT_EQ(range.groupCount[0], 16u);
    EXPECT_EQ(range.regions[0].groupEnd[0], 15u);
    EXPECT_EQ(range.regions[0].rightMask, 0xFFFFFFFF);
    EXPECT_EQ(range.regions[1].localSize[0], 37u);
    // 37 items at 16 lanes a thread need three threads: 16 + 16 + 5. The last one runs five lanes,
    // hence the mask 0x1F below, while 64 fills its threads and keeps a full mask.
    EXPECT_EQ(range.regions[1].threadsPerGroup, 3u);
    EXPECT_EQ(range.regions[1].rightMask, 0x1Fu);

    splitPermitted = false;
    // Without a split the prime falls back to groups of one item, so there are as many groups as
    // items. The switch set below has the same effect even with splitting permitted again.
    EXPECT_EQ(Choose({997, 1, 1}).groupCount[0], 997u);
    splitPermitted = true;
    DebugSettingsInstance.LocalWorkSizeSwitchA = 1;
    EXPECT_EQ(Choose({997, 1, 1}).groupCount[0], 997u);
}

TEST_F(NDRangeTest, NoChoiceExceedsASmallGroupLimit) {
    device.maxWorkGroupSize = 64;
    // Both sides are prime, so nothing divides them and the range is split. The 16 x 4 group holds
    // exactly the 64 items allowed.
    EXPECT_EQ(Choose({997, 991, 1}).localSize, (Size3{16, 4, 1}));
    EXPECT_EQ(Choose({1024, 1, 1}).localSize, (Size3{64, 1, 1}));
}

TEST_F(NDRangeTest, SettingsSwitchRulesOff) {
    const auto chooseWith = [&](uint32_t flags, Size3 global, KernelTraits kernel = {}) {
        // Each call replaces the whole flag word, so flags do not pile up from one expectation to
        // the next. LocalWorkSizeSwitchB, set further down, is not touched here and stays in
        // force.
        DebugSettingsInstance.LocalWorkSizeFlags = flags;
        return Choose(global, kernel).localSize;
    };
    // With the flags at 0 the same range gets 128, as the table of known sizes shows.
    EXPECT_EQ(chooseWith(1, {1024, 1, 1}), (Size3{256, 1, 1}));
    // Flag 2 makes the Y-major image count for nothing: the result is the one for a kernel without
    // images, not {20, 5, 1}.
    EXPECT_EQ(chooseWith(2, {1000, 1000, 1}, {.hasYMajorImage = true}), (Size3{40, 4, 1}));
    // 64 does not divide 23 * 997, so a split happens here in spite of the barrier. Flag 4 brings
    // back a uniform size, and 23 is the largest divisor within 256.
    EXPECT_EQ(chooseWith(0, {23 * 997, 1, 1}, {.usesBarrier = true}), (Size3{64, 1, 1}));
    EXPECT_EQ(chooseWith(4, {23 * 997, 1, 1}, {.usesBarrier = true}), (Size3{23, 1, 1}));
    EXPECT_EQ(chooseWith(8, {1000, 1000, 1}), (Size3{16, 16, 1}));
    DebugSettingsInstance.LocalWorkSizeSwitchB = 0;
    EXPECT_EQ(chooseWith(0, {1024, 1024, 1}, {.hasImage = true}), (Size3{128, 1, 1}));
}

TEST_F(NDRangeTest, ANonUniformRangeHasARegionForEachRemainder) {
    CNDRange range{.workDim = 2, .globalSize = {100, 50, 1}, .simdSize = 16};
    SplitNonUniformNDRange(range, {16, 16, 1});
    range = Completed(range);

    // Each row holds a region's local size, first group and end group, the end being exclusive.
    // 100 = 6 * 16 + 4 and 50 = 3 * 16 + 2, so the full groups come first, then the right edge,
    // the bottom edge and the corner, together 7 x 4 groups.
    const Size3 expected[][3] = {{{16, 16, 1}, {0, 0, 0}, {6, 3, 1}},
                                 {{4, 16, 1}, {6, 0, 0}, {7, 3, 1}},
                                 {{16, 2, 1}, {0, 3, 0}, {6, 4, 1}},
                                 {{4, 2, 1}, {6, 3, 0}, {7, 4, 1}}};
    ASSERT_EQ(range.regions.size(), 4u);
    EXPECT_EQ(range.groupCount, (Size3{7, 4, 1}));
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(range.regions[i].localSize, expected[i][0]);
        EXPECT_EQ(range.regions[i].groupStart, expected[i][1]);
        EXPECT_EQ(range.regions[i].groupEnd, expected[i][2]);
    }
}

TEST_F(NDRangeTest, AnUnalignedOffsetGivesHeadMiddleAndTail) {
    // The items run from 3 to 102 in x. The head takes 3 to 15, which is 13 items, up to the next
    // multiple of 16; the middle takes 16 to 95 in five groups; the tail takes the 7 from 96 on.
    // One head, five middle groups and one tail make seven.
    const CNDRange range = Choose({100, 600, 1}, {}, {3, 0, 0});
    ASSERT_EQ(range.regions.size(), 3u);
    const uint32_t rows = range.localSize[1];
    EXPECT_EQ(range.regions[0].localSize, (Size3{13, rows, 1}));
    EXPECT_EQ(range.regions[1].globalOffset[0], 16u);
    EXPECT_EQ(range.regions[1].groupEnd, (Size3{5, 600 / rows, 1}));
    EXPECT_EQ(range.regions[2].localSize, (Size3{7, rows, 1}));
    EXPECT_EQ(range.regions[2].groupStart[0], 6u);
    EXPECT_EQ(range.groupCount[0], 7u);

    // 19 is as far from a multiple of 16 as 3 is, yet this range stays whole, and so does one
    // whose kernel sees its groups.
    EXPECT_FALSE(Choose({100, 600, 1}, {}, {19, 0, 0}).IsSplit());
    EXPECT_FALSE(Choose({100, 600, 1}, {.seesItsGroups = true}, {3, 0, 0}).IsSplit());
}

TEST_F(NDRangeTest, AnUnknownFamilyChoosesNothingAndMasksTheEdges) {
    device.kind = DeviceKind::Unknown;
    EXPECT_EQ(Choose({1024, 1, 1}).localSize, kUnitSize);

    const auto masks = [&](Size3 global) {
        const CNDRange range = Completed({.workDim = 2, .globalSize = global, .localSize = {4, 4, 1}, .simdSize = 16});
        return std::pair(range.regions[0].rightMask, range.regions[0].bottomMask);
    };
    // 10 % 4 leaves two columns, so each row of four lanes keeps its low two bits: 0x3333. 7 % 4
    // leaves three rows of four lanes, twelve bits: 0xFFF. Sizes that divide evenly leave the
    // masks full.
    EXPECT_EQ(masks({10, 7, 1}), std::pair(0x3333u, 0xFFFu));
    EXPECT_EQ(masks({8, 8, 1}), std::pair(0xFFFFFFFFu, 0xFFFFFFFFu));
}

TEST_F(NDRangeTest, TooManyGroupsAreRefused) {
    CNDRange range{.globalSize = {0xFFFFFFFF, 1, 1}, .simdSize = 16};
    EXPECT_EQ(ComputeRegionGroupCounts(range), CL_INVALID_GLOBAL_WORK_SIZE);
}

TEST_F(NDRangeTest, LocalIdsFollowTheWalkOrder) {
    uint16_t ids[16][3][16];
    const auto write = [&](Size3 localSize, WalkOrder order) {
        std::memset(ids, 0xFF, sizeof(ids));
        // One thread's block is 96 bytes: three axes of 16 lanes with two bytes each. The fill
        // with 0xFF beforehand lets a lane that was not written show up as 0xFFFF, and 16 threads
        // are just enough for the 16 x 16 group below.
        WriteThreadLocalIds(reinterpret_cast<std::byte*>(ids), 96, 96, {.localSize = localSize}, 16, order);
    };
    const auto lane = [&](int thread, int index) {
        return Size3{ids[thread][0][index], ids[thread][1][index], ids[thread][2][index]};
    };

    write({5, 2, 2}, WalkOrder::Linear);
    EXPECT_EQ(lane(0, 7), (Size3{2, 1, 0}));
    // Thread 1, lane 3 is item 19, the last of 20: x = 19 % 5 = 4, and 19 / 5 = 3 gives y = 1 and
    // z = 1. Lane 4 has no item and keeps the fill.
    EXPECT_EQ(lane(1, 3), (Size3{4, 1, 1}));
    EXPECT_EQ(lane(1, 4), (Size3{0xFFFF, 0xFFFF, 0xFFFF}));

    write({5, 2, 2}, WalkOrder::YMajor);
    EXPECT_EQ(lane(0, 7), (Size3{3, 1, 0}));
    // Here y runs fastest. Item 12 has y = 12 % 2 = 0 and 12 / 2 = 6, which is x = 6 % 5 = 1 in
    // the second slice.
    EXPECT_EQ(lane(0, 12), (Size3{1, 0, 1}));

    // A thread covers a 4 x 4 tile. Four tiles span the width of 16, so thread 4 starts the second
    // row of tiles at y = 4, and its lane 5 is one step right and one down: {1, 5, 0}.
    write({16, 16, 1}, WalkOrder::Tiled);
    EXPECT_EQ(lane(0, 15), (Size3{3, 3, 0}));
    EXPECT_EQ(lane(1, 0), (Size3{4, 0, 0}));
    EXPECT_EQ(lane(4, 5), (Size3{1, 5, 0}));
}

TEST(Timestamps, AWrappedClockCountsOneTickShort) {
    // 0xF ticks lead up to the largest 36-bit value and 0x10 follow the wrap, which gives 0x1F;
    // the step across the wrap itself is not counted.
    EXPECT_EQ(TimestampDelta36(0xFFFFFFFF0, 0x10), 0x1Fu);
    EXPECT_EQ(TimestampDelta36(5, 9), 4u);
}

}  // namespace
