// The GPU's timestamp counter. It follows the performance counter, so it jumps when a test advances that.
#pragma once

#include <windows.h>

#include <cstdint>

namespace sim::gpu {

class Clock {
public:
    explicit Clock(uint64_t ticksPerSecond) : m_ticksPerSecond(ticksPerSecond) {
        QueryPerformanceFrequency(&m_hostFrequency);
        QueryPerformanceCounter(&m_origin);
    }

    uint64_t Ticks() const { return Elapsed(m_ticksPerSecond); }

    // Periods of `frequency` since the clock was made.
    uint64_t Elapsed(uint64_t frequency) const {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        const uint64_t counts = now.QuadPart - m_origin.QuadPart;
        const uint64_t countsPerSecond = m_hostFrequency.QuadPart;
        return counts / countsPerSecond * frequency + counts % countsPerSecond * frequency / countsPerSecond;
    }

private:
    uint64_t m_ticksPerSecond;
    LARGE_INTEGER m_hostFrequency;
    LARGE_INTEGER m_origin;
};

}  // namespace sim::gpu
