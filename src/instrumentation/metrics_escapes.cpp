#include "instrumentation/metrics_escapes.h"

#include <algorithm>

#include "instrumentation/instrumentation_mode.h"
#include "windows/headers/gpu_address.h"

namespace QUARN {
namespace {

struct WordRange {
    uint32_t offset = 0;  // in the packet, in bytes
    uint32_t count = 0;
};

// A confirmed request has succeeded only when the driver has cleared its first word.
struct RelayedRequest {
    MetricsRequestKind kind;
    uint32_t number;
    uint32_t packetSize;
    WordRange inputs;
    WordRange outputs;
    bool isConfirmed = false;
};

constexpr RelayedRequest kRelayedRequests[] = {
    {MetricsRequestKind::Function, 8, 80, {}, {20, 10}},
    {MetricsRequestKind::Function, 9, 276, {24, 1}, {20, 59}},
    {MetricsRequestKind::Function, 10, 44, {}, {20, 1}},
    {MetricsRequestKind::Function, 11, 1632, {24, 397}, {}},
    {MetricsRequestKind::Function, 12, 44, {}, {20, 1}},
    {MetricsRequestKind::Function, 15, 52, {24, 1}, {24, 2}},
    {MetricsRequestKind::Function, 16, 1592, {24, 2}, {24, 387}, true},
    {MetricsRequestKind::Function, 17, 1076, {24, 258}, {}, true},
    {MetricsRequestKind::Command, 7, 48, {20, 2}, {}},
    {MetricsRequestKind::Command, 8, 96, {}, {56, 4}, true},
    {MetricsRequestKind::Command, 14, 52, {32, 1}, {20, 3}},  // its input is the trailer's first word
};

std::array<uint32_t, 5> TrailerOf(const EscapeChannel& channel, UINT flags) {
    return {0, channel.adapter, channel.device, reinterpret_cast<uintptr_t>(channel.escape), flags};
}

template <typename Request>
std::optional<Request> DrvMetricsSendEscape(const EscapeChannel& channel, const Request& request, UINT flags = 0) {
    MetricsPacket<Request> packet{.request = request};
    std::ranges::copy(TrailerOf(channel, flags), packet.trailer.begin());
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

std::optional<PerfModeWords> DrvMetricsQueryPerfConfiguration(const EscapeChannel& channel, uint32_t setIndex,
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

std::optional<std::vector<uint32_t>> DrvMetricsRelayRequest(const EscapeChannel& channel, MetricsRequestKind kind,
                                                            uint32_t number, std::span<const uint32_t> inputs) {
    const RelayedRequest* const request = std::ranges::find_if(
        kRelayedRequests, [&](const RelayedRequest& known) { return known.kind == kind && known.number == number; });
    if (!channel.IsOpen() || request == std::end(kRelayedRequests) || inputs.size() > request->inputs.count) return {};

    std::vector<uint32_t> packet(request->packetSize / sizeof(uint32_t));
    const auto at = [&](uint32_t offset) { return packet.begin() + offset / sizeof(uint32_t); };
    const auto selector = at(sizeof(KmdEscapeHeader));
    const bool isFunction = kind == MetricsRequestKind::Function;
    selector[0] = isFunction ? kPendingStatus : number;
    selector[1] = isFunction ? number : 0;
    std::ranges::copy_backward(TrailerOf(channel, 0), packet.end());
    std::ranges::copy(inputs, at(request->inputs.offset));

    if (!channel.Send(EscapeCode::Instrumentation, packet.data(), request->packetSize)) return {};
    if (request->isConfirmed && selector[0] != 0) return {};
    const auto outputs = at(request->outputs.offset);
    return std::vector(outputs, outputs + request->outputs.count);
}

}  // namespace QUARN
