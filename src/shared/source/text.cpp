/*
 * Builds strings for replacing, joining and printf-style formatting; the variadic formatter hands
 * its argument list to the va_list one, which measures first and then writes.
 */
#include "shared/source/text.h"

#include <cstdio>

#include "shared/source/scope_guard.h"

namespace QUARN {

std::string ReplaceAll(std::string_view text, std::string_view pattern, std::string_view replacement) {
    constexpr size_t kLongestText = 2000;
    constexpr size_t kLongestResult = 7999;
    if (text.size() > kLongestText) return std::string(text);

    std::string result;
    // Each round drops the text through the match, so replacements are never searched again: "aaa"
    // with "aa" replaced by "b" gives "ba".
    for (size_t found; (found = text.find(pattern)) != text.npos; text.remove_prefix(found + pattern.size())) {
        result.append(text.substr(0, found)).append(replacement);
    }
    return result.append(text).substr(0, kLongestResult);
}

std::optional<std::string> ConcatStrings(std::span<const char* const> strings, const size_t* lengths) {
    std::string joined;
    for (size_t i = 0; i < strings.size(); ++i) {
        if (!strings[i]) return std::nullopt;
        joined += lengths && lengths[i] != 0 ? std::string_view(strings[i], lengths[i]) : strings[i];
    }
    return joined;
}

std::string FormatText(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // Ends the list even if building the string throws.
    const ScopeGuard end([&] { va_end(arguments); });
    return FormatTextFromList(format, arguments);
}

std::string FormatTextFromList(const char* format, va_list arguments) {
    // Measuring uses up a va_list, so it works on a copy and leaves the original for the real
    // write.
    va_list measured;
    va_copy(measured, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measured);
    va_end(measured);
    if (length < 0) return {};

    std::string text(length, '\0');
    // The extra byte is for the terminating zero: "42" has length 2 and needs 3.
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    return text;
}

}  // namespace QUARN
