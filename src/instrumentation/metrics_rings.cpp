/*
 * Keeps the process's two ring mappings in globals and turns to the driver only when the wanted
 * state differs from the held one, so a call for the state already held sends nothing. A non-null
 * pointer is what marks a ring as held.
 */
#include "instrumentation/metrics_rings.h"

#include "instrumentation/metrics_escapes.h"

namespace QUARN {
namespace {

constinit const void* g_reportRing = nullptr;
constinit SampleRingMapping g_sampleRing;

}  // namespace

const void* DrvMetricsGetReportRing(const EscapeChannel& channel) {
    DrvMetricsUpdateReportRing(channel, true);
    return g_reportRing;
}

void DrvMetricsUpdateReportRing(const EscapeChannel& channel, bool enable) {
    if (enable == (g_reportRing != nullptr)) return;
    DrvMetricsExchangeReportRing(channel, g_reportRing);
    if (!enable) g_reportRing = nullptr;
}

const SampleRingMapping& PerfQuerySampleRing() { return g_sampleRing; }

bool PerfQueryMapSampleBuffer(const EscapeChannel& channel, bool map) {
    using enum SampleRingPacket::Function;
    if (map == (g_sampleRing.data != nullptr)) return true;
    SampleRingPacket packet{.function = map ? Map : Unmap, .mapping = g_sampleRing.mapping};
    // A failed request leaves the held mapping as it was, so an unmap can be tried again.
    if (!channel.IsOpen() || !channel.Send(packet, kEscapeHardwareAccess) || packet.status != 0) return false;

    g_sampleRing = {};
    if (!map) return true;
    const auto* const header = reinterpret_cast<const SampleRingHeader*>(packet.mapping);
    if (!header) return false;
    // The data starts dataOffset bytes after the header; the header's own address is kept too,
    // because unmapping sends it back.
    g_sampleRing = {packet.mapping, reinterpret_cast<const std::byte*>(header) + header->dataOffset, packet.gpuBase};
    return true;
}

}  // namespace QUARN
