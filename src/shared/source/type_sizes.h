#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace QUARN {

// The size of an OpenCL C scalar or vector type, by name. Neither double nor the vectors of half are known.
std::optional<uint32_t> LookupTypeSize(std::string_view typeName);

}  // namespace QUARN
