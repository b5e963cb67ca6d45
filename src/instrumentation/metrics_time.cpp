/*
 * Reads the CPU's clock and does arithmetic on timestamps whose upper half counts seconds and
 * whose lower half holds GPU ticks. Because the ticks wrap, the seconds settle long distances and
 * the ticks short ones. Frequencies are cached after the first successful read, and on some
 * platforms the GPU's is derived from the CPU counter's.
 */
#include "instrumentation/metrics_time.h"

#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstdlib>

namespace QUARN {
namespace {

// Of a composed timestamp.

template <typename Read>
uint64_t Cached(std::atomic<uint64_t>& cache, Read read) {
    // 0 stands for not yet known, so a failed read is not kept and the next call tries again.
    // Threads that arrive together may each call read.
    if (cache == 0) cache = read();
    return cache;
}

uint32_t FrequencyFieldMask(MetricsPlatform platform) {
    switch (platform) {
    case MetricsPlatform::Kov7: return 0x7F00;
    case MetricsPlatform::Kov7_5:
    case MetricsPlatform::Kov8: return 0x3F80;
    case MetricsPlatform::Kov9:
    case MetricsPlatform::Kov9LowPower:
    case MetricsPlatform::Kov10: return 0xFF800000;
    default: return 0;
    }
}

}  // namespace

uint64_t DrvMetricsQueryPerformanceCounter() {
    LARGE_INTEGER counter;
    return QueryPerformanceCounter(&counter) ? counter.QuadPart : 0;
}

uint64_t DrvMetricsQueryPerformanceFrequency() {
    static constinit std::atomic<uint64_t> cache = 0;
    return Cached(cache, [] {
        LARGE_INTEGER frequency;
        return QueryPerformanceFrequency(&frequency) ? frequency.QuadPart : 0;
    });
}

uint64_t DrvMetricsDeriveTimestampFrequency(MetricsPlatform platform, uint64_t cpuFrequency) {
    // The CPU's counter and the GPU's both divide the bus clock, which is only nominally 100 or 133 MHz.
    const auto fromBusClock = [cpu = static_cast<float>(cpuFrequency)](float busKilohertz, float divider) -> uint64_t {
        // Rounding up recovers the whole bus multiplier: a counter of 2,490,000 gives 25 on the
        // 100 MHz bus, and 128 * 2,490,000 / 25 is 12,748,800 Hz.
        return cpu == 0 ? 0 : static_cast<float>(128 * cpu / (std::ceil(cpu / busKilohertz) * divider / 3));
    };
    switch (platform) {
    case MetricsPlatform::Kov9:
    case MetricsPlatform::Kov10: return 12'000'000;
    case MetricsPlatform::Kov9LowPower: return 19'200'000;
    case MetricsPlatform::Kov7_5:
    case MetricsPlatform::Kov8: return fromBusClock(100'000, 3);
    case MetricsPlatform::Kov7LowPower:
    case MetricsPlatform::Kov8LowPower: return fromBusClock(133'333, 4);
    default: return 12'500'000;
    }
}

uint64_t DrvMetricsGetTimestampFrequency(MetricsPlatform platform) {
    static constinit std::atomic<uint64_t> cache = 0;
    return Cached(cache,
                  [&] { return DrvMetricsDeriveTimestampFrequency(platform, DrvMetricsQueryPerformanceFrequency()); });
}

uint32_t DrvMetricsDecodeGpuFrequency(MetricsPlatform platform, uint32_t registerValue) {
    constexpr uint32_t kMegahertzPerStep = 50;
    // On Kov8 the register value 0xA00 holds 20 in bits 7 to 13, which makes 1000 MHz. A platform
    // without a mask yields 0.
    return DrvMetricsExtractMaskedField(registerValue, FrequencyFieldMask(platform)) * kMegahertzPerStep;
}

int64_t DrvMetricsMaskedTimestampDelta(uint64_t a, uint64_t b, uint32_t tickMask) {
    constexpr int64_t kSecondsThatTicksSpan = 4;
    constexpr uint32_t kLargestForwardTicks = 62'500'000;

    const int64_t seconds = static_cast<int32_t>((a >> 32) - (b >> 32));
    // When the seconds differ by less than 4, the true distance is under 4 s and so within the 5 s
    // that 62,500,000 ticks last. To tell the sign over that distance, tickMask must cover at
    // least the low 27 bits.
    if (std::abs(seconds) >= kSecondsThatTicksSpan) return seconds * static_cast<int64_t>(kNanosecondsPerSecond);
    const uint32_t forward = static_cast<uint32_t>(a - b) & tickMask;
    const uint32_t backward = static_cast<uint32_t>(b - a) & tickMask;
    // With a full mask, ticks of 10 against 0xFFFFFFFA are 16 forward, or 1280 ns. Swapped,
    // forward is far over the limit and the 16 backward give -1280.
    return forward < kLargestForwardTicks ? forward * kNanosecondsPerTick : backward * -kNanosecondsPerTick;
}

int DrvMetricsCompareMaskedTimestamps(uint64_t a, uint64_t b, uint32_t tickMask) {
    const int64_t delta = DrvMetricsMaskedTimestampDelta(a, b, tickMask);
    return (delta > 0) - (delta < 0);
}

// The ticks run on through the seconds, so neither half borrows from the other.
uint64_t DrvMetricsMoveTimestampBack(uint64_t timestamp, uint64_t nanoseconds, uint32_t tickMask) {
    // Going back 2.5 s takes 2 from the seconds and all 31,250,000 ticks from the lower half, not
    // just the share of the half second.
    const uint64_t seconds = (timestamp >> 32) - nanoseconds / kNanosecondsPerSecond;
    return seconds << 32 | ((timestamp - nanoseconds / kNanosecondsPerTick) & tickMask);
}

}  // namespace QUARN
