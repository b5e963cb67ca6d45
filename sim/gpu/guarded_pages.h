// Blocks of pages with a chosen protection, each followed by pages that fault when touched, in one range of addresses.
#pragma once

#include <windows.h>

#include <cstdint>
#include <new>
#include <span>

#include "sim/gpu/bits.h"

namespace sim::gpu {

// Reserves one range of addresses and commits only the blocks in it, so the reserved gap behind
// each block faults on access. Blocks lie at a fixed stride: 100,000 bytes round up to 131,072,
// and the guard makes that 196,608. The object owns the range and cannot be copied.
class GuardedPages {
public:
    GuardedPages(uint32_t blockBytes, DWORD protection, uint32_t blockCount = 1)
        : m_blockBytes(blockBytes), m_stride(AlignUp(blockBytes, kGuardBytes) + kGuardBytes), m_blockCount(blockCount) {
        m_start = static_cast<uint8_t*>(VirtualAlloc(nullptr, m_stride * blockCount, MEM_RESERVE, PAGE_NOACCESS));
        if (!m_start) throw std::bad_alloc();
        for (uint32_t block = 0; block < blockCount; ++block) {
            if (!VirtualAlloc(begin(block), blockBytes, MEM_COMMIT, protection)) {
                // The destructor does not run when a constructor throws, so the reservation is
                // released here, along with blocks already committed.
                VirtualFree(m_start, 0, MEM_RELEASE);
                throw std::bad_alloc();
            }
        }
    }
    ~GuardedPages() { VirtualFree(m_start, 0, MEM_RELEASE); }

    GuardedPages(const GuardedPages&) = delete;
    GuardedPages& operator=(const GuardedPages&) = delete;

    uint8_t* begin(uint32_t block = 0) const { return m_start + block * m_stride; }
    // Protection works in whole pages, so bytes between this address and the end of its page do
    // not fault.
    uint8_t* end(uint32_t block = 0) const { return begin(block) + m_blockBytes; }

    // Every block and every guard.
    std::span<const uint8_t> Range() const { return {m_start, m_stride * m_blockCount}; }

private:
    static constexpr uint32_t kGuardBytes = 64 * 1024;

    uint32_t m_blockBytes;
    uint32_t m_stride;
    uint32_t m_blockCount;
    uint8_t* m_start = nullptr;
};

}  // namespace sim::gpu
