// The driver package's metrics component: what the kernel-mode driver says about instrumentation, its two rings, and
// the files shared with a monitoring tool. DrvMetricsInstance is never destroyed. Its methods take its lock; whoever
// uses a ring or a file that it hands out holds Lock() meanwhile, since another thread may give them up.
#pragma once

#include <optional>

#include "instrumentation/metrics_escapes.h"
#include "instrumentation/metrics_files.h"
#include "shared/source/critical_section.h"

namespace QUARN {

// The ring into which the GPU's sampling unit writes a report from time to time.
struct SampleRingMapping {
    uint64_t mapping = 0;
    const std::byte* data = nullptr;  // null while the ring is not mapped
    uint32_t gpuBase = 0;
};

// An override word switches its override on with either bit.
inline constexpr uint32_t kOverrideOn = 1 << 29;
inline constexpr uint32_t kOverrideSecondVariant = 1 << 30;
inline constexpr uint32_t kOverrideCount = 31;
inline constexpr uint32_t kNullBeginOverride = 28;

// In place of a process id: whether or not the tool watches this process.
inline constexpr uint32_t kAnyProcess = 0;

class CDrvMetrics {
public:
    // No failure is reported: the component then stays off, or works without its files.
    void Initialize(const EscapeChannel& channel);
    bool SetEnabled(const EscapeChannel& channel, bool enable);
    bool ReadPerfConfiguration(const EscapeChannel& channel, uint32_t setIndex, PerfConfiguration& configuration);
    void SetAdapterFlagOnce(bool flag);

    // Maps or deletes the statistics file as the tool asks. True while the tool watches and the file is mapped.
    bool SyncWatchState();
    bool HasAccess(uint32_t processId);
    uint32_t GetOverride(uint32_t index, uint32_t processId, uint32_t bank);
    bool IsOverrideOn(uint32_t index, uint32_t processId, uint32_t bank) {
        return GetOverride(index, processId, bank) & kOverrideOn;
    }

    // Under Lock().
    CCriticalSection& Lock() { return m_lock; }
    bool IsEnabled() const { return m_enabled; }
    bool GetAdapterFlag() const { return m_adapterFlag.value_or(false); }
    MetricsPlatform GetPlatformCode() const { return m_platform; }
    const PerfModeWords& Modes() const { return m_modes; }
    const CMetricsDirectory& Directory() const { return m_directory; }
    const volatile MetricsConfigFile* ConfigFile() const { return m_configFile.As<MetricsConfigFile>(); }
    MetricsStatFile* StatFile() const { return m_statFile.As<MetricsStatFile>(); }
    const SampleRingMapping& SampleRing() const { return m_sampleRing; }
    // Asks the driver for it on first use; null when there is none.
    const void* GetReportRing(const EscapeChannel& channel);

private:
    void UpdateRings(const EscapeChannel& channel);
    void MapSampleRing(const EscapeChannel& channel);
    void UnmapSampleRing(const EscapeChannel& channel);

    CCriticalSection m_lock;
    bool m_enabled = false;
    bool m_processEnabled = false;
    std::optional<bool> m_hasConfigFile;  // the first reply's word holds
    std::optional<bool> m_adapterFlag;
    MetricsPlatform m_platform = MetricsPlatform::Undetected;
    PerfModeWords m_modes;
    CMetricsDirectory m_directory;
    DrvMetricsMapping m_configFile;
    DrvMetricsMapping m_statFile;
    const void* m_reportRing = nullptr;
    SampleRingMapping m_sampleRing;
};

extern CDrvMetrics& DrvMetricsInstance;

}  // namespace QUARN
