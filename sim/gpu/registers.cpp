/*
 * Emulates one context's registers: reads are answered from the clock, the counters or earlier
 * writes, in that order. Calculate runs small programs on the general-purpose registers through
 * the same Read and Write that serve other offsets. WriteReport gathers the timestamp and counters
 * into the layout of the context's generation.
 */
#include "sim/gpu/registers.h"

#include <algorithm>

#include "sim/gpu/bits.h"
#include "sim/gpu/fault.h"

namespace sim::gpu {
namespace {

constexpr uint32_t kTimestampRegister = 0x2358;
constexpr uint32_t kGeneralPurposeRegisters = 0x2600;
constexpr uint32_t kCounterRegisters = 0x2800;
constexpr uint32_t kCoreClockRegisters = 0x91B8;  // two 64-bit counters of core cycles, low dword first
constexpr uint32_t kCoreClockDwords = 4;
constexpr uint32_t kFrequencyRegister = 0xA01C;

constexpr uint32_t kCoreHertz = 1'000'000'000;
// Steps of 50 MHz: 1,000,000,000 / 50,000,000 = 20, so the register below reads 0x0A000A00.
constexpr uint32_t kFrequencySteps = kCoreHertz / 50'000'000;
// The products differ in where they keep the frequency.
constexpr uint32_t kFrequencyValue = kFrequencySteps << 7 | kFrequencySteps << 23;

enum AluOpcode : uint32_t { kAluLoad = 0x080, kAluAnd = 0x102, kAluOr = 0x103, kAluStore = 0x180 };
enum AluOperand : uint32_t { kGeneralPurposeCount = 16, kSourceA = 0x20, kSourceB = 0x21, kAccumulator = 0x31 };

// Positions in a counter report.
constexpr uint32_t kReportId = 0;
constexpr uint32_t kReportTimestamp = 1;
constexpr uint32_t kKov7ReportCounters = 3;
constexpr uint32_t kKov8ReportContext = 2;
constexpr uint32_t kKov8ReportCycles = 3;
constexpr uint32_t kKov8ReportCounters = 4;
constexpr uint32_t kReportCoreClocks = 64;  // a Kov7 report ends here; its stream stores these registers itself

}  // namespace

// Clocks and counters are matched first, so a value written to one of their offsets is kept but
// not read back.
uint32_t Registers::Read(uint32_t offset) const {
    if (offset == kTimestampRegister) return static_cast<uint32_t>(m_clock.Ticks());
    if (offset == kFrequencyRegister) return kFrequencyValue;
    // An offset below the base wraps to a huge index, so one comparison checks both ends. The four
    // counters answer at 0x2800 to 0x280F.
    if (const uint32_t counter = (offset - kCounterRegisters) / sizeof(uint32_t); counter < m_counters.size()) {
        return m_counters[counter];
    }
    if (const uint32_t dword = (offset - kCoreClockRegisters) / sizeof(uint32_t); dword < kCoreClockDwords) {
        // Even dwords give the low half and odd ones the high half: 0x91BC is the high half of the
        // first counter. Both counters show the same clock.
        return static_cast<uint32_t>(m_clock.Elapsed(kCoreHertz) >> (dword % 2 * 32));
    }
    const auto written = m_written.find(offset);
    return written == m_written.end() ? 0 : written->second;
}

void Registers::Calculate(std::span<const uint32_t> instructions) {
    const auto lowHalf = [](uint32_t index) { return kGeneralPurposeRegisters + index * sizeof(uint64_t); };
    const auto highHalf = [&](uint32_t index) { return lowHalf(index) + sizeof(uint32_t); };

    // Sources and accumulator start at 0 in each call, so only the registers carry results from
    // one call to the next.
    uint64_t sources[2] = {};
    uint64_t accumulator = 0;
    for (const uint32_t instruction : instructions) {
        // For example, 0x08008001 splits into opcode 0x080, target 0x20 and source 1, which loads
        // general-purpose register 1, at 0x2608 and 0x260C, into source A.
        const uint32_t opcode = Bits(instruction, 31, 20);
        const uint32_t target = Bits(instruction, 19, 10);
        const uint32_t source = Bits(instruction, 9, 0);
        if (opcode == kAluLoad && (target == kSourceA || target == kSourceB) && source < kGeneralPurposeCount) {
            sources[target - kSourceA] = uint64_t{Read(highHalf(source))} << 32 | Read(lowHalf(source));
        } else if (opcode == kAluAnd) {
            accumulator = sources[0] & sources[1];
        } else if (opcode == kAluOr) {
            accumulator = sources[0] | sources[1];
        } else if (opcode == kAluStore && target < kGeneralPurposeCount && source == kAccumulator) {
            Write(lowHalf(target), static_cast<uint32_t>(accumulator));
            Write(highHalf(target), static_cast<uint32_t>(accumulator >> 32));
        } else {
            // Stores made by earlier instructions remain in place.
            throw Fault(Printed("unknown arithmetic instruction 0x%08X", instruction));
        }
    }
}

uint32_t Registers::ReportDwords(Generation generation) {
    return kReportCoreClocks + (generation == Generation::Kov8 ? kCoreClockDwords : 0);
}

void Registers::WriteReport(const ContextOptions& context, uint32_t reportId, uint32_t* report) const {
    // The caller provides room for ReportDwords: 64 dwords for Kov7, 68 for Kov8. Positions not
    // filled below read as 0.
    std::fill_n(report, ReportDwords(context.generation), 0);
    report[kReportId] = reportId;
    report[kReportTimestamp] = Read(kTimestampRegister);
    if (context.generation == Generation::Kov7) {
        std::ranges::copy(m_counters, report + kKov7ReportCounters);
        return;
    }
    // Sampled once, so that the 32-bit cycle count and both 64-bit clocks in the report agree.
    const uint64_t cycles = m_clock.Elapsed(kCoreHertz);
    const uint64_t coreClocks[] = {cycles, cycles};
    report[kKov8ReportContext] = context.tag;
    report[kKov8ReportCycles] = static_cast<uint32_t>(cycles);
    std::ranges::copy(m_counters, report + kKov8ReportCounters);
    std::memcpy(report + kReportCoreClocks, coreClocks, sizeof(coreClocks));
}

}  // namespace sim::gpu
