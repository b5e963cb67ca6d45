// The clocks of the driver-metrics component, and arithmetic on counters, timestamps and register fields.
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
// The nominal period of the GPU's timestamp counter.
inline constexpr int64_t kNanosecondsPerTick = 80;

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
constexpr uint64_t DrvMetricsComposeTimestamp(uint64_t cpuCounter, uint64_t cpuFrequency, uint64_t gpuTicks,
                                              uint64_t tickMask = UINT32_MAX) {
    return (cpuFrequency != 0 ? cpuCounter / cpuFrequency : cpuCounter) << 32 | (gpuTicks & tickMask);
}

// On composed timestamps, of whose ticks the bits of `tickMask` count.
// Nanoseconds from b to a, and the sign of that.
int64_t DrvMetricsMaskedTimestampDelta(uint64_t a, uint64_t b, uint32_t tickMask);
int DrvMetricsCompareMaskedTimestamps(uint64_t a, uint64_t b, uint32_t tickMask);
uint64_t DrvMetricsMoveTimestampBack(uint64_t timestamp, uint64_t nanoseconds, uint32_t tickMask);

constexpr uint32_t DrvMetricsExtractMaskedField(uint32_t value, uint32_t mask) {
    return mask != 0 ? (value & mask) >> std::countr_zero(mask) : 0;
}

// Each bit of `value` becomes a field of `width` such bits, as far as they fit.
constexpr uint32_t DrvMetricsExpandBitsToFields(uint32_t value, uint32_t width) {
    uint32_t fields = 0;
    for (uint32_t bit = 0; width != 0 && bit < 32; ++bit) fields |= (value >> bit / width & 1) << bit;
    return fields;
}

// Two bits of `flags` select the two upper bytes of a word.
constexpr uint32_t DrvMetricsUpperByteMask(uint32_t flags) {
    constexpr uint32_t kSelectors = 0xC00;
    return DrvMetricsExpandBitsToFields(DrvMetricsExtractMaskedField(flags, kSelectors), 8) << 16;
}

}  // namespace QUARN
