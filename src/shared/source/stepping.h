// The names of the GPU's steppings ("a0", "b0", ...), which differ by product family.
#pragma once

#include <cstdint>
#include <string_view>

namespace QUARN {

struct CPlatformInfo;

// Empty when the adapter's revision has no name.
std::string_view RevisionIdToSteppingName(const CPlatformInfo& platform);

// 0, the first stepping, for a name that the product family does not have.
uint16_t SteppingNameToRevisionId(const CPlatformInfo& platform, std::string_view name);

}  // namespace QUARN
