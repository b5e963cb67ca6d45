/*
 * Writes counters, timers, frame values and events into the mapped statistics file. The updates go
 * through WithStatistics, which takes the metrics lock, syncs the watch state and runs the update
 * only if the file is there. Those for counters, timers and frame values also look at the tool's
 * switch for the item. DrvMetricsEndFrame strings the others together for one frame, under a
 * single hold of the lock.
 */
#include <atomic>

#include "instrumentation/drv_metrics.h"
#include "instrumentation/metrics_services.h"

namespace QUARN {
namespace {

using Config = const volatile MetricsConfigFile;

template <typename Update>
void WithStatistics(Update update) {
    CDrvMetrics& metrics = DrvMetricsInstance;
    const CScopedLock lock(metrics.Lock());
    metrics.SyncWatchState();
    // The configuration is used without a test of its own, so a mapped statistics file must imply
    // a mapped configuration.
    if (metrics.StatFile()) update(*metrics.ConfigFile(), *metrics.StatFile());
}

}  // namespace

void DrvMetricsCount(uint32_t counter) {
    WithStatistics([&](Config& config, MetricsStatFile& file) {
        if (counter < std::size(file.counters) && config.counters[counter] == config.kOn) ++file.counters[counter];
    });
}

void DrvMetricsStartTimer(uint32_t timer) {
    WithStatistics([&](Config& config, MetricsStatFile& file) {
        if (timer >= kMetricsTimerCount || config.timers[timer].value != config.kOn) return;
        MetricsStatFile::TimerStart& start = file.timerStarts[timer];
        if (start.depth++ == 0) start.time = DrvMetricsQueryPerformanceCounter();
    });
}

void DrvMetricsStopTimer(uint32_t timer) {
    WithStatistics([&](Config& config, MetricsStatFile& file) {
        if (timer >= kMetricsTimerCount) return;
        MetricsStatFile::Slot& slot = file.timers[timer];
        MetricsStatFile::TimerStart& start = file.timerStarts[timer];
        ++slot.count;
        // Starts at 100 and 120 with stops at 150 and 200 add 100 once, at the last stop. The test
        // for depth 0 keeps an unmatched stop from wrapping the depth.
        if (config.timers[timer].value != config.kOn || start.depth == 0 || --start.depth != 0) return;
        const uint64_t elapsed = DrvMetricsQueryPerformanceCounter() - start.time;
        slot.value = timer == kFrameTimer ? elapsed : slot.value + elapsed;
    });
}

void DrvMetricsSetFrameValue(uint32_t index, uint64_t value) {
    WithStatistics([&](Config& config, MetricsStatFile& file) {
        if (index >= kMetricsFrameValueCount || config.frameValues[index].value != config.kOn) return;
        file.frameValues[index].value = value;
        ++file.frameValues[index].count;
    });
}

bool DrvMetricsPushEvent(int32_t value, std::optional<uint64_t> time, std::array<uint32_t, 2> payload) {
    bool stored = false;
    WithStatistics([&](Config&, MetricsStatFile& file) {
        // writeIndex names the slot filled last, and one slot stays empty so that a full ring
        // differs from an empty one. With both indices at 5 the event goes to slot 6.
        const uint32_t next = (file.writeIndex + 1) % MetricsStatFile::kEventCount;
        stored = next != std::atomic_ref(file.readIndex).load(std::memory_order_acquire);
        if (!stored) {
            ++file.overflows;
            return;
        }
        file.events[next] = {value, time ? *time : DrvMetricsQueryPerformanceCounter(), payload};
        // Stored last and with release, so a reader that loads the new index with acquire finds
        // the event complete.
        std::atomic_ref(file.writeIndex).store(next, std::memory_order_release);
    });
    return stored;
}

void DrvMetricsEndFrame(const EscapeChannel& channel) {
    // The calls below take the lock again, so it has to be recursive.
    const CScopedLock lock(DrvMetricsInstance.Lock());
    // The stop closes the frame that the previous call opened. With the start first, the timer
    // would only nest and not get back to depth 0.
    DrvMetricsStopTimer(kFrameTimer);
    DrvMetricsStartTimer(kFrameTimer);
    DrvMetricsCount(0);
    DrvMetricsCount(1);

    std::optional<std::array<uint32_t, 2>> frames;
    WithStatistics([&](Config&, MetricsStatFile& file) {
        frames = {static_cast<uint32_t>(file.counters[0]), static_cast<uint32_t>(file.counters[1])};
    });
    if (!frames) return;
    DrvMetricsPushEvent(0, std::nullopt, *frames);
    if (const std::optional<uint32_t> memoryUsed = DrvMetricsQueryMemoryUse(channel)) {
        for (uint32_t index = 0; index < kMetricsFrameValueCount; ++index) DrvMetricsSetFrameValue(index, *memoryUsed);
    }
}

}  // namespace QUARN
