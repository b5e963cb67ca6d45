// Searching, splitting, joining and formatting of plain text.
#pragma once

#include <cstdarg>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/source/target.h"

namespace QUARN {

constexpr bool Contains(std::string_view text, std::string_view part) { return text.find(part) != text.npos; }

constexpr bool ContainsAny(std::string_view text, std::span<const std::string_view> parts) {
    for (const std::string_view part : parts) {
        if (Contains(text, part)) return true;
    }
    return false;
}

// A run of separators counts as one, so no piece is empty.
inline std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (size_t start = 0; (start = text.find_first_not_of(separator, start)) != text.npos;) {
        pieces.push_back(text.substr(start, text.find(separator, start) - start));
        start += pieces.back().size();
    }
    return pieces;
}

// For debug output, hence the limits: a text of more than 2000 characters comes back as it is, and the result is cut
// to fit 8000 bytes. The pattern must not be empty.
std::string ReplaceAll(std::string_view text, std::string_view pattern, std::string_view replacement);

// Joins the strings. A length of 0, or no lengths at all, means up to the terminating zero. A null string fails.
std::optional<std::string> ConcatStrings(std::span<const char* const> strings, const size_t* lengths);

// What printf would write; empty for a format that it refuses.
std::string FormatText(const char* format, ...) QUARN_PRINTF_FORMAT(1, 2);
std::string FormatTextFromList(const char* format, va_list arguments);

}  // namespace QUARN
