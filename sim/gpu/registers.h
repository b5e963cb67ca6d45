// The register file and the performance counters of one context. Only the GPU's thread touches them.
#pragma once

#include <array>
#include <map>
#include <span>

#include "sim/gpu/clock.h"
#include "sim/gpu/gpu.h"

namespace sim::gpu {

// The first counters of a report, in their order. The others stay 0.
enum class Counter { HardwareThreads, WorkItems, WorkGroups, Walkers, Count };

class Registers {
public:
    explicit Registers(const Clock& clock) : m_clock(clock) {}

    // A register that is neither a clock nor a counter keeps what was written, starting from 0.
    uint32_t Read(uint32_t offset) const;
    void Write(uint32_t offset, uint32_t value) { m_written[offset] = value; }

    // Runs the instructions of a RegisterArithmetic command on the 64-bit general-purpose registers.
    void Calculate(std::span<const uint32_t> instructions);

    void Count(Counter counter, uint64_t events) { m_counters[static_cast<size_t>(counter)] += events; }

    static uint32_t ReportDwords(Generation generation);
    void WriteReport(const ContextOptions& context, uint32_t reportId, uint32_t* report) const;

private:
    const Clock& m_clock;
    std::map<uint32_t, uint32_t> m_written;
    std::array<uint32_t, static_cast<size_t>(Counter::Count)> m_counters{};
};

}  // namespace sim::gpu
