// The instrumentation's requests to the kernel-mode driver. They keep no state, and fail on a channel that is not open.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "instrumentation/metrics_packets.h"

namespace QUARN {

struct InstrumentationMode;

// The high half of a value says which bits of the low half are written.
struct MaskedRegisterWrite {
    uint32_t address;
    uint32_t value;

    friend bool operator==(const MaskedRegisterWrite&, const MaskedRegisterWrite&) = default;
};

std::optional<InitializeRequest> DrvMetricsQueryStartUp(const EscapeChannel& channel);
std::optional<MetricsPlatform> DrvMetricsQueryPlatform(const EscapeChannel& channel);
bool DrvMetricsSendEnable(const EscapeChannel& channel, bool enable);

std::optional<PerfModeWords> DrvMetricsQueryPerfConfiguration(const EscapeChannel& channel, uint32_t setIndex,
                                                              PerfConfiguration& configuration);
bool DrvMetricsWritePerfConfiguration(const EscapeChannel& channel, const PerfConfiguration& configuration);

std::optional<GpuFrequencyAnswer> DrvMetricsQueryFrequency(const EscapeChannel& channel, uint64_t begin, uint64_t end);
// Asks for the report ring when `ring` is null, else gives it back.
bool DrvMetricsExchangeReportRing(const EscapeChannel& channel, const void*& ring);
// 0 on failure.
uint32_t DrvMetricsQuerySampleBufferSize(const EscapeChannel& channel);

bool DrvMetricsQueryInstrumentationMode(const EscapeChannel& channel, uint32_t modeIndex, InstrumentationMode& mode);
std::optional<uint32_t> DrvMetricsQueryMemoryUse(const EscapeChannel& channel);
bool DrvMetricsWriteRegisters(const EscapeChannel& channel, std::span<const MaskedRegisterWrite> writes);

// The remaining requests carry words that mean something only to the driver and to the monitoring tool. Each has a
// fixed number of them in both directions; unused inputs are 0. Nothing is sent for an unknown number or too many
// inputs.
enum class MetricsRequestKind { Function, Command };
std::optional<std::vector<uint32_t>> DrvMetricsRelayRequest(const EscapeChannel& channel, MetricsRequestKind kind,
                                                            uint32_t number, std::span<const uint32_t> inputs = {});

}  // namespace QUARN
