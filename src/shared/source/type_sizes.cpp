#include "shared/source/type_sizes.h"

namespace QUARN {
namespace {

struct NamedSize {
    std::string_view name;
    uint32_t size;
};

// The types that also come as vectors.
constexpr NamedSize TypeSizeMap[] = {{"char", 1}, {"uchar", 1}, {"short", 2}, {"ushort", 2}, {"int", 4},
                                     {"uint", 4}, {"float", 4}, {"long", 8},  {"ulong", 8}};

// A vector of three takes the room of four.
constexpr NamedSize kVectorSuffixes[] = {{"", 1}, {"2", 2}, {"3", 4}, {"4", 4}, {"8", 8}, {"16", 16}};

}  // namespace

std::optional<uint32_t> LookupTypeSize(std::string_view typeName) {
    if (typeName == "half") return 2;
    for (const NamedSize& element : TypeSizeMap) {
        if (!typeName.starts_with(element.name)) continue;
        for (const NamedSize& suffix : kVectorSuffixes) {
            if (typeName.substr(element.name.size()) == suffix.name) return element.size * suffix.size;
        }
    }
    return std::nullopt;
}

}  // namespace QUARN
