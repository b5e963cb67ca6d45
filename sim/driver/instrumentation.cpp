#include "sim/driver/instrumentation.h"

#include <algorithm>

#include "shared/source/checked_math.h"

namespace sim::driver {
namespace {

using namespace QUARN;

constexpr uint32_t kCoreHertz = 1'000'000'000;  // as the GPU's frequency register says
constexpr size_t kReportRingDwords = 2000 * 80;
constexpr uint32_t kEmptyReport = 0xFFFFFFFF;
constexpr uint32_t kProfilingModeCount = 9;
constexpr uint32_t kUnknownMapping = 1;

MetricsPlatform PlatformOf(const CAdapterInfo& adapter) {
    switch (adapter.Family()) {
    case RenderCoreFamily::Kov7:
        return adapter.Product() == ProductFamily::Kov7LowPower ? MetricsPlatform::Kov7LowPower : MetricsPlatform::Kov7;
    case RenderCoreFamily::Kov7_5: return MetricsPlatform::Kov7_5;
    case RenderCoreFamily::Kov8:
        return adapter.Product() == ProductFamily::Kov8LowPower ? MetricsPlatform::Kov8LowPower : MetricsPlatform::Kov8;
    case RenderCoreFamily::Kov9: return MetricsPlatform::Kov9;
    default: return MetricsPlatform::Kov10;
    }
}

// `answer` returns whether the request is valid.
template <typename Request, typename Answer>
KmtStatus Serve(const EscapeRequest& escape, Answer answer) {
    return escape.As<MetricsPacket<Request>>([&](MetricsPacket<Request>& packet) {
        if (!answer(packet.request)) return kInvalidParameter;
        if constexpr (requires { packet.request.status; }) packet.request.status = 0;
        return kKmtSuccess;
    });
}

}  // namespace

KmtStatus Instrumentation::Answer(const EscapeRequest& escape, const AdapterDescription& adapter) {
    switch (escape.Word(0)) {
    case kPendingStatus: return AnswerFunction(escape, adapter);
    case EnableCommand::kNumber:
        return Serve<EnableCommand>(escape, [&](auto& command) {
            m_enabledByProcess = command.enable != 0;
            return true;
        });
    // No register that an override sets changes what this GPU computes.
    case WriteRegistersCommand::kNumber: return Serve<WriteRegistersCommand>(escape, [](auto&) { return true; });
    // Every mode has the number of its index, and nothing switched on.
    case InstrumentationModeCommand::kNumber:
        return Serve<InstrumentationModeCommand>(
            escape, [](auto& command) { return command.indexThenMode < kProfilingModeCount; });
    default: return kInvalidParameter;
    }
}

KmtStatus Instrumentation::AnswerFunction(const EscapeRequest& escape, const AdapterDescription& adapter) {
    const MetricsDescription& metrics = adapter.metrics;
    switch (escape.Word(1)) {
    case InitializeRequest::kNumber:
        return Serve<InitializeRequest>(escape, [&](auto& request) {
            std::ranges::copy(metrics.directory.substr(0, std::size(request.directory)), request.directory);
            request.hasConfigFile = request.enableProcess = !metrics.directory.empty();
            request.enabled = metrics.enabled || m_enabledByProcess;
            return request.processId == GetCurrentProcessId();
        });
    case MemoryUseRequest::kNumber:
        return Serve<MemoryUseRequest>(escape, [&](auto& request) {
            request.memoryUsed = metrics.memoryUsed;
            return true;
        });
    // Each context has counters of its own, so no report is ever needed when the GPU goes from one to another.
    case FrequencyRequest::kNumber:
        return Serve<FrequencyRequest>(escape, [](auto& request) {
            request.answer = {.changed = false, .hertz = kCoreHertz, .reportsWritten = 0};
            return true;
        });
    case ReadConfigurationRequest::kNumber:
        return Serve<ReadConfigurationRequest>(escape, [&](auto& request) {
            const uint32_t setIndex = request.configuration.leadingWords[0];
            request.configuration.setId = setIndex;
            request.configuration.revision = 1;
            request.modes = {.configurationFlag = 1, .queryMode = PerfQueryMode{metrics.queryMode}};
            return setIndex < request.kSetCount;
        });
    case WriteConfigurationRequest::kNumber:
        return Serve<WriteConfigurationRequest>(escape,
                                                [](auto& request) { return request.configuration.revision == 1; });
    case PlatformRequest::kNumber:
        return Serve<PlatformRequest>(escape, [&](auto& request) {
            request.platform = PlatformOf(adapter.info);
            return true;
        });
    case ReportRingRequest::kNumber:
        return Serve<ReportRingRequest>(escape, [&](auto& request) {
            if (request.ring && request.ring != m_reportRing.data()) return false;
            m_reportRing = std::vector<uint32_t>(request.ring ? 0 : kReportRingDwords, kEmptyReport);
            request.ring = m_reportRing.data();
            return true;
        });
    case SampleRingSizeRequest::kNumber:
        return Serve<SampleRingSizeRequest>(escape, [](auto& request) {
            request.numberThenSize = sizeof(SampleRing::reports);
            return true;
        });
    default: return kInvalidParameter;
    }
}

KmtStatus Instrumentation::AnswerSampleRing(SampleRingPacket& packet, gpu::Gpu& gpu) {
    switch (packet.function) {
    case SampleRingPacket::Function::Map:
        if (!m_sampleRing) m_sampleRing = std::make_unique<SampleRing>();
        gpu.SetSampleRing(m_sampleRing->reports);
        packet.mapping = AddressOf(m_sampleRing.get());
        packet.gpuBase = AddressOf(m_sampleRing->reports);
        return kKmtSuccess;
    case SampleRingPacket::Function::Unmap:
        if (!m_sampleRing || packet.mapping != AddressOf(m_sampleRing.get())) {
            packet.status = kUnknownMapping;
            return kKmtSuccess;
        }
        gpu.SetSampleRing({});
        m_sampleRing.reset();
        return kKmtSuccess;
    }
    return kInvalidParameter;
}

}  // namespace sim::driver
