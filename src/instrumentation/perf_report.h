// What the GPU writes for a performance query, and the result that the application gets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace QUARN {

// The counters at one moment. A report of the sampling unit is only the first kSampleSize bytes of it.
struct PerfReportRecord {
    static constexpr uint32_t kSampleSize = 256;
    static constexpr uint32_t kTagShift = 12;
    static constexpr uint32_t kEmpty = 0xFFFFFFFF;  // as the id

    struct Kov8Counters {
        uint32_t gpuTicks;
        std::array<uint32_t, 32> wideLow;
        std::array<uint32_t, 4> narrow;
        std::array<uint8_t, 32> wideFifthBytes;
        std::array<uint32_t, 16> custom;
    };
    struct WideClock {
        uint32_t low;
        uint32_t high;  // 12 bits count
    };

    uint32_t id;  // the context's tag above kTagShift
    uint32_t timestamp;
    uint32_t kov8ContextId;
    union {
        std::array<uint32_t, 61> kov7;
        Kov8Counters kov8;
    };
    std::array<WideClock, 2> clocks;
    uint32_t reserved[12];

    uint32_t Tag() const { return id >> kTagShift; }
};
static_assert(sizeof(PerfReportRecord) == 320 && offsetof(PerfReportRecord, kov8.wideFifthBytes) == 160 &&
              offsetof(PerfReportRecord, clocks) == PerfReportRecord::kSampleSize);

// Where the sampling unit stood in its ring at the end of a query, as GPU addresses.
struct SamplePointers {
    static constexpr uint32_t kAddressBits = ~0x3Fu;
    static constexpr uint32_t kStatusBit = 0x2;

    SamplePointers(uint32_t writeRegister, uint32_t readRegister, uint32_t statusRegister)
        : write(writeRegister & kAddressBits), read(readRegister & kAddressBits), status(statusRegister & kStatusBit) {}

    uint32_t write;
    uint32_t read;
    bool status;
};

// The registers that the streams store behind the two reports. Pairs hold the values at begin and at end.
struct PerfQueryRegistersKov7 {
    uint32_t reserved0[2];
    std::array<uint32_t, 2> status;
    uint32_t sampleWritePointer;
    uint32_t sampleReadPointer;
    uint32_t sampleControl;  // carries the context's tag on Kov7_5
    uint32_t reserved1[2];
    std::array<uint32_t, 2> frequency;

    SamplePointers Samples() const { return {sampleWritePointer, sampleReadPointer, sampleWritePointer}; }
};

struct PerfQueryRegistersKov8 {
    std::array<std::array<uint32_t, 32>, 2> fifthBytes;
    uint32_t reserved0[2];
    std::array<uint32_t, 2> status;
    uint32_t sampleStatus;
    uint32_t sampleReadPointer;
    uint32_t sampleWritePointer;
    uint32_t reserved1[3];
    std::array<uint32_t, 2> frequency;

    SamplePointers Samples() const { return {sampleWritePointer, sampleReadPointer, sampleStatus}; }
};

struct PerfQueryMemory {
    PerfReportRecord begin;
    PerfReportRecord end;
    union {
        PerfQueryRegistersKov7 kov7;
        PerfQueryRegistersKov8 kov8;
    };
};
static_assert(offsetof(PerfQueryMemory, kov7.status) == 162 * 4 &&
              offsetof(PerfQueryMemory, kov7.sampleControl) == 166 * 4 &&
              offsetof(PerfQueryMemory, kov7.frequency) == 169 * 4 &&
              offsetof(PerfQueryMemory, kov8.status) == 226 * 4 &&
              offsetof(PerfQueryMemory, kov8.sampleWritePointer) == 230 * 4 &&
              offsetof(PerfQueryMemory, kov8.frequency) == 234 * 4);

struct PerfQueryResult {
    // Where `counters` holds the begin time in nanoseconds instead of a delta.
    static constexpr size_t kKov7BeginTime = 44;
    static constexpr size_t kKov8BeginTime = 53;

    uint64_t elapsedNanoseconds;
    std::array<uint64_t, 61> counters;  // on Kov8 the GPU ticks, then 36 A counters and 16 B and C counters
    std::array<uint64_t, 2> clocks;
    uint32_t statusChanged;
    uint32_t frequencyChanged;
    uint64_t frequencyMhz;
    uint32_t intervalNumber;
    uint32_t intervalCount;
};
static_assert(sizeof(PerfQueryResult) == 536 && offsetof(PerfQueryResult, clocks) == 496 &&
              offsetof(PerfQueryResult, frequencyMhz) == 520);

}  // namespace QUARN
