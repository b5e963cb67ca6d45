#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace QUARN {

// Counts API calls under the setting EnableCounters; the platform writes the result to a file at unload. Any thread
// may count.
class COCLCounters {
public:
    void Reset();

    void CountEnqueue() { Count(m_enqueues, 1); }
    void CountKernelsCreated(uint32_t count) { Count(m_kernelsCreated, count); }
    // Counts a failed build by the compiler library that failed. The caller holds CompilerLock.
    void RecordBuildFailure(const char* libraryName);

    void DumpToCsv() const;

private:
    static void Count(std::atomic<uint32_t>& counter, uint32_t count);

    std::atomic<uint32_t> m_enqueues = 0;
    std::atomic<uint32_t> m_kernelsCreated = 0;
    std::atomic<uint32_t> m_kernelsBuilt = 0;
    std::atomic<uint32_t> m_frontEndFailures = 0;
    std::atomic<uint32_t> m_middleFailures = 0;
    std::atomic<uint32_t> m_backEndFailures = 0;
    std::array<char, 16> m_firstComponentFailure{};
};

extern COCLCounters CountersInstance;

}  // namespace QUARN
