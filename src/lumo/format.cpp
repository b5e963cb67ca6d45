/*
 * Fills the table of format properties at start-up and answers questions about a format from it.
 * LumoInitFormats turns lists of format numbers into element sizes, block dimensions and flags,
 * then marks what the adapter supports by its generation, product and features. Lookups go through
 * LumoGetFormatEntry, which reads the shared context and so needs that table to be filled. The
 * planar and packed YUV tests compare numbers only and work without it.
 */
#include "lumo/format.h"

#include "lumo/global_context.h"

namespace QUARN {
namespace {

// The size counts a whole element, which is a block in a block-compressed format. Format 36 has 64
// bits for 4 x 4 pixels, or 4 bits per pixel. A format in no group, such as None, keeps a size of
// 0.
struct ElementSizeGroup {
    uint32_t bits;
    LumoRanges formats;
};

struct BlockGroup {
    LumoBlockDims block;
    LumoRanges formats;
};

// clang-format off
const ElementSizeGroup kElementSizes[] = {
    {1, {89, 102, 361, 369, 373}},
    {2, {{90, 91}}},
    {8, {{3, 5}, {64, 66}, {72, 75}, {92, 95}, {98, 101}, {103, 108}, 231, 235, 308, 310, 312, 314, 324, 330,
        {340, 355}, {358, 360}, 362, {367, 368}, 370}},
    {16, {{1, 2}, {6, 7}, {9, 10}, {15, 22}, {67, 68}, {76, 81}, {96, 97}, 109, {111, 117}, {150, 157}, 222, 236, 238,
        240, 242, 309, 311, 313, 315, 331, {356, 357}, {363, 364}, {371, 372}}},
    {24, {{118, 124}, 332}},
    {32, {8, {11, 13}, {23, 35}, {69, 70}, {82, 86}, 110, {125, 149}, {158, 164}, {181, 184}, {187, 193}, 232, 234,
        {306, 307}, 333, 365}},
    {48, {{165, 171}, 334}},
    {64, {14, {36, 37}, {42, 43}, {50, 52}, 54, 56, {59, 62}, 71, {87, 88}, {172, 180}, {185, 186}, {194, 202},
        {223, 224}, 233, 316, 319, 325, {327, 328}, 335, 366}},
    {96, {{203, 211}, 336}},
    {128, {{38, 41}, {44, 49}, 53, 55, {57, 58}, 63, {212, 221}, {225, 226}, {244, 305}, {317, 318}, {320, 323}, 326,
        329, 337}},
    {192, {{227, 228}, 338}},
    {256, {{229, 230}, 339}},
};

// Formats in no group keep the default of 1 x 1 x 1. The element size stays the same across the
// ASTC formats while the block grows: format 244 spends its 128 bits on 16 pixels, format 257 on
// 144.
const BlockGroup kBlockSizes[] = {
    {{4, 4, 1}, {{36, 62}, 244, {268, 269}, {316, 323}, {325, 329}}},
    {{8, 4, 1}, {63}},
    {{5, 4, 1}, {245, {270, 271}}},
    {{5, 5, 1}, {246, {272, 273}}},
    {{6, 5, 1}, {247, {274, 275}}},
    {{6, 6, 1}, {248, {276, 277}}},
    {{8, 5, 1}, {249, {278, 279}}},
    {{8, 6, 1}, {250, {280, 281}}},
    {{8, 8, 1}, {251, {282, 283}}},
    {{10, 5, 1}, {252, {284, 285}}},
    {{10, 6, 1}, {253, {286, 287}}},
    {{10, 8, 1}, {254, {288, 289}}},
    {{10, 10, 1}, {255, {290, 291}}},
    {{12, 10, 1}, {256, {292, 293}}},
    {{12, 12, 1}, {257, {294, 295}}},
    {{3, 3, 3}, {258, 296}},
    {{4, 3, 3}, {259, 297}},
    {{4, 4, 3}, {260, 298}},
    {{4, 4, 4}, {261, 299}},
    {{5, 4, 4}, {262, 300}},
    {{5, 5, 4}, {263, 301}},
    {{5, 5, 5}, {264, 302}},
    {{6, 5, 5}, {265, 303}},
    {{6, 6, 5}, {266, 304}},
    {{6, 6, 6}, {267, 305}},
};

// Shares no number with the block-compressed or ASTC lists. It also omits the Generic formats, so
// the elements that buffers are made of are not render-capable.
constexpr LumoRanges kRenderCapable = {{1, 35}, {64, 243}, {306, 315}, 324, {340, 360}, {366, 368}};
constexpr LumoRanges kBlockCompressed = {{36, 63}, {316, 323}, {325, 329}};
constexpr LumoRanges kAstc = {{244, 305}};
constexpr LumoRanges kPlanar = {324, {340, 345}, {347, 358}, 360, {367, 368}};

// The support lists from here to kAstcVolume must not overlap. Each is applied by assignment, so a
// number in two lists would take the result of the later condition, even if that is false. A
// number in none of them, such as 89, stays unsupported.
constexpr LumoRanges kAlwaysSupported = {{3, 4}, {6, 8}, {14, 27}, {32, 33}, {35, 45}, {50, 51}, 63, {66, 71},
    {74, 75}, {78, 88}, {92, 97}, {103, 109}, {111, 117}, {119, 120}, 122, {124, 139}, {143, 144}, 146, {148, 165},
    {167, 168}, {170, 186}, {188, 227}, 229, {232, 236}, 238, 240, 242, {306, 322}, {324, 326}, {330, 337}, {340, 346},
    {353, 360}, {366, 368}};
constexpr LumoRanges kSupportedFromKov7 = {5, {9, 13}, {46, 49}, 231, 323, {347, 352}};
constexpr LumoRanges kSupportedFromKov7_5 = {110, 123};
constexpr LumoRanges kSupportedFromKov8 = {2, {28, 31}, 34, 118, {140, 142}, 147, 166, 187, 228, 230, {338, 339},
    {361, 364}, {369, 373}};
// Support here does not grow steadily with the generation: the low-power Kov7 product has these
// formats, Kov7 and Kov7_5 adapters of other product families do not, and Kov8 has them again.
// R8G8B8Unorm, 121, is one of them.
constexpr LumoRanges kSupportedFromKov8AndOnKov7LowPower = {1, {52, 62}, 121, 169, {327, 329}};
constexpr LumoRanges kSupportedFromKov9 = {{64, 65}, {72, 73}, {76, 77}};
constexpr LumoRanges kSupportedAfterKov9 = {365};
constexpr LumoRanges kAstcLowRange = {{268, 295}};
constexpr LumoRanges kAstcHighRange = {{244, 257}};
constexpr LumoRanges kAstcVolume = {{258, 267}, {296, 305}};
// clang-format on

void MarkSupportedFormats(LumoPlatform& platform, const CSkuFeatureTable& skuFeatures) {
    const auto supportWhen = [&](bool condition, LumoRanges formats) {
        // Stores the condition whether true or false, so an entry's earlier value does not
        // survive.
        ForEachEntry(platform.formats, formats, [&](LumoFormatEntry& entry) { entry.supported = condition; });
    };
    const RenderCoreFamily family = platform.descriptor.renderCoreFamily;
    const bool kov7LowPower = platform.descriptor.productFamily == ProductFamily::Kov7LowPower;

    supportWhen(true, kAlwaysSupported);
    supportWhen(family >= RenderCoreFamily::Kov7, kSupportedFromKov7);
    supportWhen(family >= RenderCoreFamily::Kov7_5, kSupportedFromKov7_5);
    supportWhen(family >= RenderCoreFamily::Kov8, kSupportedFromKov8);
    supportWhen(family >= RenderCoreFamily::Kov8 || kov7LowPower, kSupportedFromKov8AndOnKov7LowPower);
    supportWhen(family >= RenderCoreFamily::Kov9, kSupportedFromKov9);
    // Strictly later than Kov9, unlike the tests above, which include the generation they name.
    supportWhen(family > RenderCoreFamily::Kov9, kSupportedAfterKov9);
    supportWhen(skuFeatures.Has(SkuFeature::LowRangeAstc), kAstcLowRange);
    supportWhen(skuFeatures.Has(SkuFeature::HighRangeAstc), kAstcHighRange);
    supportWhen(skuFeatures.Has(SkuFeature::VolumeAstc), kAstcVolume);
}

}  // namespace

// The platform's descriptor must be set already, because support is decided from its families. The
// flags below are only ever switched on, so the table must start from default entries, as it does
// when the context has just been reset.
void LumoInitFormats(LumoPlatform& platform, const CSkuFeatureTable& skuFeatures) {
    LumoFormatTable& table = platform.formats;
    for (const ElementSizeGroup& group : kElementSizes) {
        ForEachEntry(table, group.formats, [&](LumoFormatEntry& entry) { entry.bitsPerElement = group.bits; });
    }
    for (const BlockGroup& group : kBlockSizes) {
        ForEachEntry(table, group.formats, [&](LumoFormatEntry& entry) { entry.block = group.block; });
    }
    ForEachEntry(table, kRenderCapable, [](LumoFormatEntry& entry) { entry.renderCapable = true; });
    ForEachEntry(table, kBlockCompressed, [](LumoFormatEntry& entry) { entry.blockCompressed = true; });
    // Setting both flags here keeps the rule that an ASTC format also counts as block-compressed,
    // although kBlockCompressed does not list these numbers.
    ForEachEntry(table, kAstc, [](LumoFormatEntry& entry) { entry.astc = entry.blockCompressed = true; });
    MarkSupportedFormats(platform, skuFeatures);
}

const LumoFormatEntry& LumoGetFormatEntry(LumoFormat format) {
    const auto index = static_cast<uint32_t>(format);
    // A number of 374 or more gets the entry of None: 0 bits, a 1 x 1 x 1 block and no flags. The
    // reference points into the shared context, so its contents change if the context is
    // initialized again.
    return LumoContext().platform.formats[index < kLumoFormatCount ? index : 0];
}

LumoBlockDims LumoFormatGetBlockDims(LumoFormat format) { return LumoGetFormatEntry(format).block; }

bool LumoFormatIsBlockCompressed(LumoFormat format) { return LumoGetFormatEntry(format).blockCompressed; }

// Tests the number against the list directly, so a number beyond the table is simply not planar.
bool LumoFormatIsPlanar(LumoFormat format) { return IsAnyOf(format, kPlanar); }

bool LumoFormatIsPackedYuv(LumoFormat format) {
    return format == LumoFormat::Yuy2 || format == LumoFormat::Yvyu || format == LumoFormat::Vyuy ||
           format == LumoFormat::Uyvy;
}

}  // namespace QUARN
