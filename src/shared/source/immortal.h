#pragma once

namespace QUARN {

// Static storage for an object that is never destroyed, so that it can be used while the library unloads.
template <typename T>
union Immortal {
    Immortal() : m_object() {}
    ~Immortal() {}

    T& operator*() { return m_object; }
    T* operator->() { return &m_object; }

private:
    T m_object;
};

}  // namespace QUARN
