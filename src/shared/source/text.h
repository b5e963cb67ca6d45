#pragma once

// Searching and splitting of plain text.

#include <span>
#include <string_view>
#include <vector>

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

}  // namespace QUARN
