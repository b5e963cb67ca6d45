// The files that the driver-metrics component shares with a monitoring tool, in a directory that the kernel-mode driver
// names. The tool makes them: the runtime opens only what exists, and deletes what it cannot map or has given up. The
// tool reads and writes them at any time, so nothing in them can be trusted.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "shared/source/unique_handle.h"

namespace QUARN {

using WideText = std::basic_string<WCHAR>;

inline constexpr uint32_t kMetricsMagic = 0x12344321;
inline constexpr size_t kMetricsTimerCount = 9;
inline constexpr size_t kMetricsFrameValueCount = 2;

// The first kilobyte of each file; what the words mean depends on the file.
struct MetricsFileHeader {
    std::array<uint32_t, 128> first;
    std::array<uint32_t, 128> second;
};

// "GfxMetrics.cfg", through which the tool switches statistics and overrides on.
struct MetricsConfigFile {
    static constexpr MetricsFileHeader kHeader{{kMetricsMagic, 1024, 14}, {kMetricsMagic, 1388, 1}};
    static constexpr uint32_t kOn = 1;
    enum class WatchState : uint32_t { Off = 0, Stopped = 1, Watching = 2 };

    struct Switch {
        uint32_t value;
        uint32_t reserved;
    };

    MetricsFileHeader header;
    uint32_t counters[2];
    Switch timers[kMetricsTimerCount];
    Switch frameValues[kMetricsFrameValueCount];
    uint32_t reserved0[2];
    uint32_t watchedProcess;
    WatchState watchState;
    uint32_t overrides[2][32];  // by bank
    uint32_t reserved1[36];
};
static_assert(sizeof(MetricsConfigFile) == 1536 && offsetof(MetricsConfigFile, timers) == 258 * 4 &&
              offsetof(MetricsConfigFile, frameValues) == 276 * 4 &&
              offsetof(MetricsConfigFile, watchedProcess) == 282 * 4 &&
              offsetof(MetricsConfigFile, overrides) == 284 * 4);

// "GfxDrvMetrics-<process id>.stat", which the watched process fills.
struct MetricsStatFile {
    static constexpr MetricsFileHeader kHeader{{kMetricsMagic, 0, 1024}, {1232}};
    static constexpr uint32_t kEventCount = 64;
    static constexpr uint8_t kEndMark = 0xFF;

    struct Slot {
        uint64_t value;
        uint64_t count;
    };
    struct Event {
        int64_t value;
        uint64_t time;
        std::array<uint32_t, 2> payload;
        uint64_t reserved;
    };
    struct TimerStart {
        uint64_t time;
        uint32_t depth;
        uint32_t reserved;
    };

    MetricsFileHeader header;
    uint64_t counters[2];
    Slot timers[kMetricsTimerCount];
    Slot frameValues[kMetricsFrameValueCount];
    uint32_t reserved0[4];
    uint32_t readIndex;
    uint32_t writeIndex;
    uint32_t overflows;
    uint32_t reserved1;
    Event events[kEventCount];
    TimerStart timerStarts[kMetricsTimerCount];
    uint8_t endMark;
    uint8_t reserved2[143];
};
static_assert(sizeof(MetricsStatFile) == 3584 && offsetof(MetricsStatFile, timers) == 1040 &&
              offsetof(MetricsStatFile, readIndex) == 1232 && offsetof(MetricsStatFile, events) == 1248 &&
              offsetof(MetricsStatFile, timerStarts) == 3296 && offsetof(MetricsStatFile, endMark) == 3440);

// One mapped file, or none.
class DrvMetricsMapping {
public:
    // A shorter file grows to `size`. One that cannot be mapped is deleted.
    bool DrvMetricsMapFile(WideText path, uint32_t size);
    void DrvMetricsUnmapFile();
    // Unmaps it first.
    void DrvMetricsDeleteFile();

    template <typename Layout>
    Layout* As() const {
        return static_cast<Layout*>(m_view.get());
    }
    bool IsMapped() const { return m_view != nullptr; }

private:
    struct Unmap {
        void operator()(void* view) const { UnmapViewOfFile(view); }
    };

    WideText m_path;
    UniqueHandle m_file;
    UniqueHandle m_mapping;
    std::unique_ptr<void, Unmap> m_view;
};

// Names the files. A path that would be too long is empty, and opens nothing.
class CMetricsDirectory {
public:
    // Takes the text up to its terminator, at most 259 characters of it.
    void DrvMetricsSetDirectory(std::span<const WCHAR> text);

    WideText ConfigFilePath() const { return PathOf("GfxMetrics.cfg"); }
    WideText DataFilePath() const { return PathOf("GfxMetrics.dat"); }
    WideText StatFilePath(uint32_t processId) const;

private:
    WideText PathOf(const std::string& name) const;

    WideText m_directory;
};

WideText DrvMetricsMbsToWcs(const std::string& text);

// With `writeHeader` the caller acts as the file's creator.
bool DrvMetricsOpenConfigFile(DrvMetricsMapping& mapping, const CMetricsDirectory& directory, bool writeHeader);
bool DrvMetricsOpenStatFile(DrvMetricsMapping& mapping, const CMetricsDirectory& directory, uint32_t processId,
                            bool writeHeader);

}  // namespace QUARN
