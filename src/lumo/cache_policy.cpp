/*
 * Keeps one cache-control value per usage and looks values up in that table. LumoCachePolicyInit
 * picks the routine of the adapter's generation, which fills the whole table with a default,
 * writes the generation's groups over it and, before Kov9, adjusts single usages for the product,
 * its features or its workarounds. The two getters take a usage from the resource or the caller
 * and read its entry from the shared context, so the table must be built before they are called.
 */
#include "lumo/cache_policy.h"

#include <span>

#include "lumo/global_context.h"

namespace QUARN {
namespace {

// The usages that share a cache-control value.
struct PolicyGroup {
    uint32_t value;
    // The list only refers to its ranges, whose storage lasts as long as the PolicyGroup that was
    // initialized with them. A copy of a temporary group must not outlive the statement that made
    // it.
    LumoRanges usages;
};

// clang-format off
constexpr uint32_t kDefaultValueKov7 = 0x0;
const PolicyGroup kPoliciesKov7[] = {
    {0x3, {9, 14, 20, 23, 28, {30, 31}, {33, 56}, 61, 64, 70, 80, {85, 87}, {238, 241}, 261, {263, 267}, 269,
        {271, 272}}},
    {0x2, {{225, 226}, {233, 234}, 262, 268, 270, {273, 274}}},
};

constexpr uint32_t kDefaultValueKov7_5 = 0x2;
const PolicyGroup kPoliciesKov7_5[] = {
    {0x5, {9, 14, 20, 23, 28, {30, 31}, {33, 56}, {61, 62}, 64, 66, {85, 90}, {96, 100}, {110, 117}, {135, 136}, 138,
        {140, 217}, {238, 243}, {248, 256}, 261, {263, 267}, 269, {271, 272}}},
    {0x3, {18, 32, 247}},
    {0x4, {{70, 72}, {225, 226}, {233, 234}, 262, 268, 270, {273, 274}}},
};

constexpr uint32_t kDefaultValueKov8 = 0x20;
const PolicyGroup kPoliciesKov8[] = {
    {0x79, {9, 14, 20, 23, 40, {46, 47}, {53, 54}, 56, {59, 62}, 66, {85, 108}, {110, 138}, {140, 217}, {238, 246},
        261, {263, 269}, {271, 273}}},
    {0x59, {18}},
    {0x7B, {28, 30, {34, 39}, 44}},
    {0x69, {31, 41, 64}},
    {0x21, {{32, 33}, {42, 43}, 45, {48, 52}, 55}},
    {0x71, {{70, 72}, {225, 226}, {233, 234}, 262, 270, 274}},
    {0x61, {{73, 76}, {220, 224}, {227, 232}, {235, 237}, {257, 259}}},
};

// On Kov9 a value is twice an index into the control registers that the kernel-mode driver programs.
constexpr uint32_t kDefaultValueKov9 = 0x0;
const PolicyGroup kPoliciesKov9[] = {
    {0x2, {9, 14, 20, 23, 28, {30, 55}, 261, {263, 269}, {271, 273}}},
    {0x4, {262, 270}},
};
// clang-format on

void Assign(LumoCachePolicyTable& table, const PolicyGroup& group) {
    ForEachEntry(table, group.usages, [&](uint32_t& entry) { entry = group.value; });
}

// The default has to come first because it overwrites every entry; a usage that no group lists
// keeps it. Where two groups share a usage, the later one wins.
void Fill(LumoCachePolicyTable& table, uint32_t defaultValue, std::span<const PolicyGroup> groups) {
    table.fill(defaultValue);
    for (const PolicyGroup& group : groups) Assign(table, group);
}

void LumoCachePolicyInitKov7(LumoGlobalContext& context) {
    Fill(context.cachePolicy, kDefaultValueKov7, kPoliciesKov7);
    if (context.platform.descriptor.productFamily == ProductFamily::Kov7LowPower) {
        constexpr uint32_t kLastLevelCacheable = 0x2;  // a cache that this product lacks
        // Clears bit 1 throughout the finished table: 0x3 becomes 0x1 and 0x2 becomes 0.
        for (uint32_t& value : context.cachePolicy) value &= ~kLastLevelCacheable;
    }
}

void LumoCachePolicyInitKov7_5(LumoGlobalContext& context) {
    LumoCachePolicyTable& table = context.cachePolicy;
    Fill(table, kDefaultValueKov7_5, kPoliciesKov7_5);
    // These usages all hold 0x5 after Fill, so the step must follow it.
    if (context.skuFeatures.Has(SkuFeature::ReducedCachePolicy)) {
        Assign(table, {0x3, {20, 28, {30, 31}, {33, 39}, {41, 45}, {48, 50}, 52, 55}});
    }
    if (context.skuFeatures.Has(SkuFeature::ReducedCachePolicyKov7_5)) Assign(table, {0x3, {64}});
    // Takes both usages from 0x3 back to this generation's default.
    if (context.workarounds.Has(Workaround::UncachedUsagesKov7_5)) Assign(table, {0x2, {18, 32}});
}

void LumoCachePolicyInitKov8(LumoGlobalContext& context) {
    LumoCachePolicyTable& table = context.cachePolicy;
    Fill(table, kDefaultValueKov8, kPoliciesKov8);
    if (context.skuFeatures.Has(SkuFeature::ReducedCachePolicy)) Assign(table, {0x61, {20}});
    if (context.skuFeatures.Has(SkuFeature::AlternateCachePolicyKov8)) {
        Assign(table, {0x61, {31, 33, {41, 43}, 45, {48, 52}, 55}});
        Assign(table, {0x41, {32}});
    }
}

void LumoCachePolicyInitKov9(LumoGlobalContext& context) {
    Fill(context.cachePolicy, kDefaultValueKov9, kPoliciesKov9);
}

// The usage may come from another driver's description, so it is not trusted to lie within the table.
uint32_t ValueOf(LumoUsage usage) {
    const auto index = static_cast<uint32_t>(usage);
    // A usage of 276 or more reads entry 0, which no group lists and which therefore holds the
    // default, for example 0x20 on Kov8.
    return LumoContext().cachePolicy[index < kLumoUsageCount ? index : 0];
}

}  // namespace

void LumoCachePolicyInit(LumoGlobalContext& context) {
    const RenderCoreFamily family = context.platform.descriptor.renderCoreFamily;
    if (family >= RenderCoreFamily::Kov9) {
        LumoCachePolicyInitKov9(context);
    } else if (family == RenderCoreFamily::Kov8) {
        LumoCachePolicyInitKov8(context);
    } else if (family == RenderCoreFamily::Kov7_5) {
        LumoCachePolicyInitKov7_5(context);
    } else {
        LumoCachePolicyInitKov7(context);
    }
}

uint32_t LumoCachePolicyGetMemoryObject(const LumoResourceInfo* resource, LumoUsage usage) {
    // An override recorded in the resource beats the usage that the caller names.
    return ValueOf(resource && resource->main.hasUsageOverride ? resource->main.usageOverride : usage);
}

uint32_t LumoCachePolicyGetResourceMemoryObject(const LumoResourceInfo* resource) {
    // Reads the recorded usage itself and does not consult usageOverride.
    return ValueOf(resource ? resource->main.usage : LumoUsage::None);
}

}  // namespace QUARN
