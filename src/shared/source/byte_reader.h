// Bounded, alignment-free access to the bytes of a binary format. It depends on the standard library only, because
// the compiler shares it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace QUARN {

using ByteSpan = std::span<const uint8_t>;

inline ByteSpan AsBytes(const void* data, size_t size) { return {static_cast<const uint8_t*>(data), size}; }
inline ByteSpan AsBytes(std::string_view text) { return AsBytes(text.data(), text.size()); }
inline std::string_view AsText(ByteSpan bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// The bytes before the first NUL, or all of them when there is none.
inline std::string_view TextBeforeNul(ByteSpan bytes) {
    const std::string_view text = AsText(bytes);
    return text.substr(0, text.find('\0'));
}

// `size` bytes from `offset` on; nothing when they do not all lie inside `bytes`.
inline std::optional<ByteSpan> Slice(ByteSpan bytes, uint64_t offset, uint64_t size) {
    if (offset > bytes.size() || size > bytes.size() - offset) return std::nullopt;
    return bytes.subspan(static_cast<size_t>(offset), static_cast<size_t>(size));
}

// A copy of the record at `offset`; nothing when it does not lie wholly inside `bytes`.
template <typename Record>
std::optional<Record> ReadRecord(ByteSpan bytes, uint64_t offset = 0) {
    static_assert(std::is_trivially_copyable_v<Record>);
    const auto source = Slice(bytes, offset, sizeof(Record));
    if (!source) return std::nullopt;
    Record record;
    std::memcpy(&record, source->data(), sizeof(Record));
    return record;
}

inline void AppendBytes(std::vector<uint8_t>& image, ByteSpan bytes) {
    const size_t end = image.size();
    image.resize(end + bytes.size());
    std::ranges::copy(bytes, image.data() + end);
}

template <typename Record>
void AppendRecord(std::vector<uint8_t>& image, const Record& record) {
    static_assert(std::is_trivially_copyable_v<Record>);
    AppendBytes(image, AsBytes(&record, sizeof(Record)));
}

// Consumes a byte range from the front. A read that does not fit gives nothing and consumes nothing.
class CByteReader {
public:
    explicit CByteReader(ByteSpan bytes) : m_rest(bytes) {}

    bool AtEnd() const { return m_rest.empty(); }
    ByteSpan Rest() const { return m_rest; }

    std::optional<ByteSpan> Take(uint64_t size) {
        const auto bytes = Slice(m_rest, 0, size);
        if (bytes) m_rest = m_rest.subspan(bytes->size());
        return bytes;
    }

    template <typename Record>
    std::optional<Record> Read() {
        const auto bytes = Take(sizeof(Record));
        return bytes ? ReadRecord<Record>(*bytes) : std::nullopt;
    }

private:
    ByteSpan m_rest;
};

}  // namespace QUARN
