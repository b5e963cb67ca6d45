// The clocks of the driver-metrics component, and arithmetic on counters and timestamps that wrap.
#pragma once

#include <bit>
#include <cstdint>

namespace QUARN {

// The kernel-mode driver's numbering of the products.
enum class MetricsPlatform : uint32_t {
    Kov7 = 4,
    Kov7_5 = 5,
    Kov8 = 6,
    Kov9 = 7,
    Kov7LowPower = 8,
    Kov8LowPower = 9,
    Kov9LowPower = 10,
    Kov10 = 11,
    Undetected = 0xFFFFFFFF,
};

inline constexpr uint64_t kNanosecondsPerSecond = 1'000'000'000;

uint64_t DrvMetricsQueryPerformanceCounter();
// 0 when it cannot be read.
uint64_t DrvMetricsQueryPerformanceFrequency();

// In Hz. On some platforms it derives from the CPU counter's frequency, and is 0 when that is.
uint64_t DrvMetricsDeriveTimestampFrequency(MetricsPlatform platform, uint64_t cpuFrequency);
// The first answer that is not 0 holds for the rest of the process, whatever platform is asked for.
uint64_t DrvMetricsGetTimestampFrequency(MetricsPlatform platform);

// In MHz; 0 on a platform without such a register.
uint32_t DrvMetricsDecodeGpuFrequency(MetricsPlatform platform, uint32_t registerValue);

constexpr uint64_t DrvMetricsCounterDelta(uint64_t end, uint64_t begin, uint32_t bits) {
    return (end - begin) & (UINT64_MAX >> (64 - bits));
}

// 1 when a is later than b, -1 when it is earlier. Times more than half the range apart count as wrapped.
constexpr int DrvMetricsCompareTimestamps(uint32_t a, uint32_t b) {
    return a == b ? 0 : static_cast<int32_t>(a - b) > 0 ? 1 : -1;
}

// A GPU timestamp widened by the CPU's seconds, which tell one round of it from the next.
constexpr uint64_t DrvMetricsComposeTimestamp(uint64_t cpuCounter, uint64_t cpuFrequency, uint32_t ticks) {
    return (cpuFrequency != 0 ? cpuCounter / cpuFrequency : cpuCounter) << 32 | ticks;
}

// Nanoseconds from b to a, two composed timestamps of which the bits of `tickMask` count.
int64_t DrvMetricsMaskedTimestampDelta(uint64_t a, uint64_t b, uint32_t tickMask);

constexpr uint32_t DrvMetricsExtractMaskedField(uint32_t value, uint32_t mask) {
    return mask != 0 ? (value & mask) >> std::countr_zero(mask) : 0;
}

}  // namespace QUARN
