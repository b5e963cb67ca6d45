#include "instrumentation/metrics_escapes.h"

#include "instrumentation/instrumentation_mode.h"
#include "windows/headers/gpu_address.h"

namespace QUARN {
namespace {

template <typename Request>
std::optional<Request> DrvMetricsSendEscape(const EscapeChannel& channel, const Request& request, UINT flags = 0) {
    MetricsPacket<Request> packet{
        .request = request,
        .trailer = {0, channel.adapter, channel.device, reinterpret_cast<uintptr_t>(channel.escape), flags}};
    static_assert(sizeof(packet) == Request::kPacketSize);
    if (!channel.IsOpen() || !channel.Send(packet, flags)) return std::nullopt;
    return packet.request;
}

// For the functions whose success the driver has to confirm.
template <typename Request>
std::optional<Request> SendConfirmed(const EscapeChannel& channel, const Request& request, UINT flags = 0) {
    std::optional<Request> reply = DrvMetricsSendEscape(channel, request, flags);
    if (reply && reply->status != 0) reply.reset();
    return reply;
}

}  // namespace

std::optional<InitializeRequest> DrvMetricsQueryStartUp(const EscapeChannel& channel) {
    return SendConfirmed(channel, InitializeRequest{.processId = GetCurrentProcessId()});
}

std::optional<MetricsPlatform> DrvMetricsQueryPlatform(const EscapeChannel& channel) {
    const auto reply = DrvMetricsSendEscape(channel, PlatformRequest{});
    return reply ? std::optional(reply->platform) : std::nullopt;
}

bool DrvMetricsSendEnable(const EscapeChannel& channel, bool enable) {
    return DrvMetricsSendEscape(channel, EnableCommand{.enable = enable}).has_value();
}

std::optional<PerfModeWords> DrvMetricsReadPerfConfiguration(const EscapeChannel& channel, uint32_t setIndex,
                                                             PerfConfiguration& configuration) {
    const auto reply = DrvMetricsSendEscape(channel, ReadConfigurationRequest{.configuration = {{setIndex}}});
    if (!reply) return std::nullopt;
    configuration = reply->configuration;
    return reply->modes;
}

bool DrvMetricsWritePerfConfiguration(const EscapeChannel& channel, const PerfConfiguration& configuration) {
    return SendConfirmed(channel, WriteConfigurationRequest{.configuration = configuration}, kEscapeHardwareAccess)
        .has_value();
}

std::optional<GpuFrequencyAnswer> DrvMetricsQueryFrequency(const EscapeChannel& channel, uint64_t begin, uint64_t end) {
    const auto reply = DrvMetricsSendEscape(
        channel,
        FrequencyRequest{.interval = {GetQwordLow(begin), GetQwordHigh(begin), GetQwordLow(end), GetQwordHigh(end)}});
    return reply ? std::optional(reply->answer) : std::nullopt;
}

bool DrvMetricsExchangeReportRing(const EscapeChannel& channel, const void*& ring) {
    const auto reply = SendConfirmed(channel, ReportRingRequest{.ring = ring}, kEscapeHardwareAccess);
    if (reply) ring = reply->ring;
    return reply.has_value();
}

uint32_t DrvMetricsQuerySampleBufferSize(const EscapeChannel& channel) {
    const auto reply = SendConfirmed(channel, SampleRingSizeRequest{});
    return reply ? reply->numberThenSize : 0;
}

bool DrvMetricsQueryInstrumentationMode(const EscapeChannel& channel, uint32_t modeIndex, InstrumentationMode& mode) {
    const auto reply = DrvMetricsSendEscape(channel, InstrumentationModeCommand{.indexThenMode = modeIndex});
    if (!reply) return false;
    mode = {{.driver_mode = reply->indexThenMode,
             .parameter = reply->parameter,
             .low_flag = reply->flags & 1,
             .values = {reply->values[0], reply->values[1], reply->values[2]},
             .high_flag = reply->flags >> 1 & 1,
             .extra = reply->extra}};
    return true;
}

std::optional<uint32_t> DrvMetricsQueryMemoryUse(const EscapeChannel& channel) {
    const auto reply = DrvMetricsSendEscape(channel, MemoryUseRequest{});
    return reply ? std::optional(reply->memoryUsed) : std::nullopt;
}

bool DrvMetricsWriteRegisters(const EscapeChannel& channel, std::span<const MaskedRegisterWrite> writes) {
    WriteRegistersCommand command;
    if (writes.size() > command.kMaxRegisters) return false;
    for (size_t i = 0; i < writes.size(); ++i) {
        command.addresses[i] = writes[i].address;
        command.values[i] = writes[i].value;
    }
    return DrvMetricsSendEscape(channel, command).has_value();
}

}  // namespace QUARN
