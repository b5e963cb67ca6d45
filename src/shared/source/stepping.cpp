/*
 * Translates between revision ids and stepping names by linear search in a constant table chosen
 * by product family. Both directions share the tables, but only the lookup by name accepts alias
 * entries. Returned names point at string literals, so they stay valid.
 */
#include "shared/source/stepping.h"

#include <algorithm>
#include <span>

#include "windows/headers/adapter_info.h"

namespace QUARN {
namespace {

struct Stepping {
    std::string_view name;
    uint16_t revisionId;
    // Understood as a name, but never given as one.
    bool aliasOnly = false;
};

// Ids may have gaps: 3 has no entry here, so it yields an empty name.
constexpr Stepping kKov7Steppings[] = {{"a0", 0}, {"a1", 1}, {"b0", 2}, {"c0", 4}, {"k0", 5}, {"d0", 6}};
constexpr Stepping kKov7_5Steppings[] = {{"a0", 0}, {"a1", 1}, {"b0", 2}, {"c0", 3}, {"c1", 4},
                                         {"d0", 5}, {"d1", 6}, {"e0", 7}, {"e1", 8}};
// On this family "a1" gives 1, yet revision 1 gives no name back.
constexpr Stepping kKov8Steppings[] = {
    {"a0", 0}, {.name = "a1", .revisionId = 1, .aliasOnly = true},
    {"b0", 3}, {"d0", 4},
    {"e0", 5}, {"f0", 6},
    {"g0", 7}, {"g1", 8},
};
constexpr Stepping kKov8LowPowerSteppings[] = {{"a0", 0}};
constexpr Stepping kKov9Steppings[] = {{"a0", 0}, {"b0", 1}};

std::span<const Stepping> SteppingsOf(ProductFamily product) {
    switch (product) {
    case ProductFamily::Kov7:
    case ProductFamily::Kov7LowPower: return kKov7Steppings;
    case ProductFamily::Kov7_5: return kKov7_5Steppings;
    case ProductFamily::Kov8: return kKov8Steppings;
    case ProductFamily::Kov8LowPower: return kKov8LowPowerSteppings;
    case ProductFamily::Kov9:
    case ProductFamily::Kov9LowPower: return kKov9Steppings;
    // An empty span makes both lookups fall through to their not-found results.
    default: return {};
    }
}

}  // namespace

std::string_view RevisionIdToSteppingName(const CPlatformInfo& platform) {
    // Only the low eight bits take part in the match: 0x0103 is looked up as 3, which is "b0" on
    // Kov8.
    const auto revisionId = static_cast<uint8_t>(platform.revisionId);
    for (const Stepping& stepping : SteppingsOf(platform.productFamily)) {
        if (stepping.revisionId == revisionId && !stepping.aliasOnly) return stepping.name;
    }
    return {};
}

uint16_t SteppingNameToRevisionId(const CPlatformInfo& platform, std::string_view name) {
    const std::span<const Stepping> steppings = SteppingsOf(platform.productFamily);
    const auto stepping = std::ranges::find(steppings, name, &Stepping::name);
    // A result of 0 does not tell an unknown name from "a0".
    return stepping == steppings.end() ? 0 : stepping->revisionId;
}

}  // namespace QUARN
