// Pages with a chosen protection, followed by some that fault when touched.
#pragma once

#include <windows.h>

#include <cstdint>
#include <new>

namespace sim::gpu {

class GuardedPages {
public:
    GuardedPages(uint32_t size, DWORD protection)
        : m_start(static_cast<uint8_t*>(VirtualAlloc(nullptr, size + kGuardBytes, MEM_RESERVE, PAGE_NOACCESS))),
          m_size(size) {
        if (!m_start) throw std::bad_alloc();
        if (!VirtualAlloc(m_start, size, MEM_COMMIT, protection)) {
            VirtualFree(m_start, 0, MEM_RELEASE);
            throw std::bad_alloc();
        }
    }
    ~GuardedPages() { VirtualFree(m_start, 0, MEM_RELEASE); }

    GuardedPages(const GuardedPages&) = delete;
    GuardedPages& operator=(const GuardedPages&) = delete;

    uint8_t* begin() const { return m_start; }
    uint8_t* end() const { return m_start + m_size; }

private:
    static constexpr uint32_t kGuardBytes = 64 * 1024;

    uint8_t* m_start;
    uint32_t m_size;
};

}  // namespace sim::gpu
