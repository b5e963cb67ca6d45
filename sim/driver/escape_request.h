// The driver's answers, and its view of the bytes of one escape.
#pragma once

#include <cstring>
#include <span>

#include "windows/headers/escape_channel.h"

namespace sim::driver {

constexpr QUARN::KmtStatus kUnsuccessful = 0xC0000001;
constexpr QUARN::KmtStatus kInvalidHandle = 0xC0000008;
constexpr QUARN::KmtStatus kInvalidParameter = 0xC000000D;
constexpr QUARN::KmtStatus kNoMemory = 0xC0000017;

class EscapeRequest {
public:
    explicit EscapeRequest(const QUARN::D3DKMT_ESCAPE& escape)
        : m_bytes(static_cast<std::byte*>(escape.pPrivateDriverData), escape.PrivateDriverDataSize) {}

    bool IsWellFormed() const {
        return m_bytes.data() && m_bytes.size() >= kHeaderSize + sizeof(uint32_t) &&
               Header().payloadSize == m_bytes.size() - kHeaderSize;
    }
    QUARN::EscapeCode Code() const { return Header().code; }

    // A word of the payload; 0 beyond its end.
    uint32_t Word(size_t index) const {
        const size_t offset = kHeaderSize + index * sizeof(uint32_t);
        uint32_t word = 0;
        if (offset + sizeof(word) <= m_bytes.size()) std::memcpy(&word, &m_bytes[offset], sizeof(word));
        return word;
    }

    // Lets `answer` work on the packet in place, provided that it has that type's size.
    template <typename Packet, typename Answer>
    QUARN::KmtStatus As(Answer answer) const {
        return m_bytes.size() == sizeof(Packet) ? answer(*reinterpret_cast<Packet*>(m_bytes.data()))
                                                : kInvalidParameter;
    }

private:
    static constexpr size_t kHeaderSize = sizeof(QUARN::KmdEscapeHeader);

    QUARN::KmdEscapeHeader Header() const {
        QUARN::KmdEscapeHeader header;
        std::memcpy(&header, m_bytes.data(), sizeof(header));
        return header;
    }

    std::span<std::byte> m_bytes;
};

}  // namespace sim::driver
