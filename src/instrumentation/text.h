#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace QUARN {

// For debug output, hence the limits: a text of more than 2000 characters comes back as it is, and the result is cut
// to fit 8000 bytes. The pattern must not be empty.
std::string ReplaceAll(std::string_view text, std::string_view pattern, std::string_view replacement);

// Joins the strings. A length of 0, or no lengths at all, means up to the terminating zero. A null string fails.
std::optional<std::string> ConcatStrings(std::span<const char* const> strings, const size_t* lengths);

}  // namespace QUARN
