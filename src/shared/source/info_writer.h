#pragma once

#include <CL/cl.h>

#include <cstring>
#include <iterator>
#include <string_view>
#include <type_traits>

namespace QUARN {

// The last three arguments of a clGet*Info call. Each answer gives CL_INVALID_VALUE and writes nothing when the
// caller's buffer is too short; otherwise it fills the buffer and the size, each where one was given.
class CInfoWriter {
public:
    CInfoWriter(size_t capacity, void* buffer, size_t* sizeOut)
        : m_capacity(capacity), m_buffer(buffer), m_sizeOut(sizeOut) {}

    // The type is spelled out at the call, because its width is part of the API.
    template <typename T>
    cl_int Write(const std::type_identity_t<T>& value) const {
        static_assert(std::is_trivially_copyable_v<T>);
        return WriteBytes(&value, sizeof(T));
    }

    template <typename Range>
    cl_int WriteArray(const Range& values) const {
        return WriteBytes(std::data(values), std::size(values) * sizeof(*std::data(values)));
    }

    // The text and a terminating zero.
    cl_int WriteString(std::string_view text) const {
        return WriteWith(text.size() + 1, [&](void* buffer) {
            char* characters = static_cast<char*>(buffer);
            characters[text.copy(characters, text.size())] = '\0';
        });
    }

    // For the queries that answer a missing text with size 0.
    cl_int WriteStringOrNothing(std::string_view text) const {
        return text.empty() ? WriteBytes(nullptr, 0) : WriteString(text);
    }

    // The buffer holds a pointer to where the data goes. The caller has learnt the data's size from another query.
    cl_int WriteThroughPointer(const void* data, size_t size) const {
        void* target = nullptr;
        if (m_buffer) {
            if (m_capacity >= sizeof(target)) std::memcpy(&target, m_buffer, sizeof(target));
            if (!target) return CL_INVALID_VALUE;
            if (size != 0) std::memcpy(target, data, size);
        }
        WriteSize(sizeof(target));
        return CL_SUCCESS;
    }

    cl_int WriteBytes(const void* data, size_t size) const {
        return WriteWith(size, [&](void* buffer) {
            if (size != 0) std::memcpy(buffer, data, size);
        });
    }

    // An answer of `size` bytes that `fill` makes in place.
    template <typename Fill>
    cl_int WriteWith(size_t size, Fill&& fill) const {
        if (m_buffer) {
            if (m_capacity < size) return CL_INVALID_VALUE;
            fill(m_buffer);
        }
        WriteSize(size);
        return CL_SUCCESS;
    }

    // For the few queries that read the buffer, or have a rule of their own for it.
    void* Buffer() const { return m_buffer; }
    size_t Capacity() const { return m_capacity; }
    void WriteSize(size_t size) const {
        if (m_sizeOut) *m_sizeOut = size;
    }

private:
    size_t m_capacity;
    void* m_buffer;
    size_t* m_sizeOut;
};

}  // namespace QUARN
