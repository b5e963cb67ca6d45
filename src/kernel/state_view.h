// Access by named field to a GPU state that lies in a heap. The view owns nothing, and the state need not be aligned,
// since a binary chooses its offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "shared/source/bit_field.h"

namespace QUARN {

// Bits High to Low of one dword of a state; the whole dword by default.
template <unsigned Dword, unsigned High = 31, unsigned Low = 0>
struct StateField {};

template <unsigned Dword, unsigned Bit>
using StateFlag = StateField<Dword, Bit, Bit>;

class CStateView {
public:
    explicit CStateView(std::byte* state) : m_state(state) {}

    template <unsigned Dword, unsigned High, unsigned Low>
    uint32_t Get(StateField<Dword, High, Low>) const {
        return BitField<High, Low>::Get(Load(Dword));
    }

    // Every other bit keeps its value.
    template <unsigned Dword, unsigned High, unsigned Low, typename T>
    void Set(StateField<Dword, High, Low>, T value) {
        uint32_t dword = Load(Dword);
        BitField<High, Low>::Set(dword, value);
        std::memcpy(m_state + Dword * sizeof(dword), &dword, sizeof(dword));
    }

    template <typename... Fields>
    void Clear(Fields... fields) {
        (Set(fields, 0), ...);
    }

    // Moves a pointer field, whose lowest bit stands for 2^Low bytes, by a number of bytes.
    template <unsigned Dword, unsigned High, unsigned Low>
    void Advance(StateField<Dword, High, Low> pointer, uint32_t bytes) {
        Set(pointer, Get(pointer) + (bytes >> Low));
    }

private:
    uint32_t Load(unsigned index) const {
        uint32_t dword;
        std::memcpy(&dword, m_state + index * sizeof(dword), sizeof(dword));
        return dword;
    }

    std::byte* m_state;
};

}  // namespace QUARN
