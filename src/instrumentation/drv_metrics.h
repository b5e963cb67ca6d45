// The driver package's metrics component: what the kernel-mode driver says about instrumentation, and the files shared
// with a monitoring tool. DrvMetricsInstance is never destroyed. Its lock guards the whole component, the rings and the
// sampler included. Whoever uses a file that it hands out holds that lock, since another thread may give the file up.
#pragma once

#include <optional>

#include "instrumentation/metrics_escapes.h"
#include "instrumentation/metrics_files.h"
#include "shared/source/critical_section.h"

namespace QUARN {

// An override word switches its override on with either bit.
inline constexpr uint32_t kOverrideOn = 1 << 29;
inline constexpr uint32_t kOverrideSecondVariant = 1 << 30;
inline constexpr uint32_t kOverrideCount = 31;
inline constexpr uint32_t kNullBeginOverride = 28;

// In place of a process id: whether or not the tool watches this process.
inline constexpr uint32_t kAnyProcess = 0;

// Kept for the user-mode drivers of the package, which agree with the tool on what it means.
struct MetricsClientData {
    uint32_t state = 0;
    std::array<std::byte, 16> key{};
    uint32_t blockHeader = 0;
    std::array<uint32_t, 512> block{};
};

class CDrvMetrics {
public:
    // These take the lock.
    // Maps or deletes the statistics file as the tool asks. True while the tool watches and the file is mapped.
    bool SyncWatchState();
    bool HasAccess(uint32_t processId);
    uint32_t GetOverride(uint32_t index, uint32_t processId, uint32_t bank);
    bool IsOverrideOn(uint32_t index, uint32_t processId, uint32_t bank) {
        return GetOverride(index, processId, bank) & kOverrideOn;
    }

    // The caller of the others holds it.
    CCriticalSection& Lock() { return m_lock; }
    void DetectPlatform(const EscapeChannel& channel);
    void TakeStartUpReply(const InitializeRequest& reply);
    void SetEnabled(bool enable) { m_enabled = enable; }
    void SetModeWords(const PerfModeWords& modes) { m_modes = modes; }

    bool IsEnabled() const { return m_enabled; }
    bool IsProcessEnabled() const { return m_processEnabled; }
    bool IsActive() const { return m_configFile.IsMapped(); }
    MetricsPlatform GetPlatformCode() const { return m_platform; }
    bool GetConfigurationFlag() const { return m_modes.configurationFlag != 0; }
    PerfQueryMode GetQueryMode() const { return m_modes.queryMode; }
    uint32_t GetWatchedProcess() const { return IsActive() ? ConfigFile()->watchedProcess : 0; }
    const CMetricsDirectory& Directory() const { return m_directory; }
    const volatile MetricsConfigFile* ConfigFile() const { return m_configFile.As<MetricsConfigFile>(); }
    MetricsStatFile* StatFile() const { return m_statFile.As<MetricsStatFile>(); }
    MetricsClientData& ClientData() { return m_clientData; }

private:
    CCriticalSection m_lock;
    bool m_enabled = false;
    bool m_processEnabled = false;
    std::optional<bool> m_hasConfigFile;  // the first reply's word holds
    MetricsPlatform m_platform = MetricsPlatform::Undetected;
    PerfModeWords m_modes;
    CMetricsDirectory m_directory;
    DrvMetricsMapping m_configFile;
    DrvMetricsMapping m_statFile;
    MetricsClientData m_clientData;
};

extern CDrvMetrics& DrvMetricsInstance;

// The driver interface's ways in. They take the lock.

// No failure is reported: the component then stays off, or works without its files.
void DrvMetricsInitialize(const EscapeChannel& channel);
bool DrvMetricsSetEnabled(const EscapeChannel& channel, bool enable);
// Gives the driver's mode for that configuration, 0 when it has none, and nothing on failure.
std::optional<uint32_t> DrvMetricsReadPerfConfiguration(const EscapeChannel& channel, uint32_t setIndex,
                                                        PerfConfiguration& configuration);

// The first value holds for the rest of the process; until then the flag reads as false.
void DrvMetricsSetAdapterFlagOnce(bool flag);
bool DrvMetricsGetAdapterFlag();

}  // namespace QUARN
