// The way from contexts, queues and events to the instrumentation.

#include <cstring>
#include <new>

#include "instrumentation/drv_metrics.h"
#include "instrumentation/perf_query.h"
#include "windows/headers/os_interface.h"

namespace QUARN {

// The component has to know whether instrumentation is on before the sampler can be made.
void COCLOSInterface::StartInstrumentation() {
    InitDrvMetrics();
    DrvMetricsSetAdapterFlagOnce(m_adapterInfo.driverFlags & CAdapterInfo::kMetricsFlag);
    PerfQueryCreateSampler(m_perfSampler, Escapes());
}

void COCLOSInterface::InitDrvMetrics() const { DrvMetricsInitialize(Escapes()); }

bool COCLOSInterface::EnableDrvMetrics() const { return DrvMetricsSetEnabled(Escapes(), true); }

bool COCLOSInterface::DisableDrvMetrics() const { return DrvMetricsSetEnabled(Escapes(), false); }

std::unique_ptr<PerfConfiguration> COCLOSInterface::ReadPerfConfiguration(uint32_t setIndex) const {
    if (setIndex >= ReadConfigurationRequest::kSetCount) return nullptr;
    // Wanting the memory for it fails the queue as wanting the counters would.
    std::unique_ptr<PerfConfiguration> configuration(new (std::nothrow) PerfConfiguration());
    if (!configuration || !DrvMetricsReadPerfConfiguration(Escapes(), setIndex, *configuration)) return nullptr;
    return configuration;
}

bool COCLOSInterface::WritePerfConfiguration(const PerfConfiguration& configuration, uint32_t& currentKey,
                                             bool& written) {
    if (!PerfQueryCheckConfigChange(configuration, currentKey, m_perfSampler)) return true;
    // The key changes only now, or the next query would take a failed write for done.
    if (!DrvMetricsWritePerfConfiguration(Escapes(), configuration)) return false;
    currentKey = configuration.Key();
    written = true;
    return true;
}

bool COCLOSInterface::GetInstrumentationMode(uint32_t modeIndex, InstrumentationMode& mode) const {
    return DrvMetricsQueryInstrumentationMode(Escapes(), modeIndex, mode);
}

bool COCLOSInterface::GetPerfQueryReport(size_t size, void* result, size_t* resultSize, const void* queryMemory) {
    if (Family() < RenderCoreFamily::Kov7 || Family() > RenderCoreFamily::Kov9) return false;
    if (resultSize) *resultSize = sizeof(PerfQueryResult);
    if (!result || !queryMemory || size < sizeof(PerfQueryResult)) return false;

    const auto read = Family() == RenderCoreFamily::Kov7     ? PerfQueryGetReportKov7
                      : Family() == RenderCoreFamily::Kov7_5 ? PerfQueryGetReportKov7_5
                                                             : PerfQueryGetReportKov8;
    const std::optional<PerfQueryResult> report =
        read(*static_cast<const PerfQueryMemory*>(queryMemory),
             {.channel = Escapes(),
              .hostTime = m_perfHostTime,
              .sampler = m_perfSampler ? &*m_perfSampler : nullptr,
              .hasSeparateFifthBytes = m_adapterInfo.Has(Workaround::LongPerfQuery)});
    const PerfQueryResult bytes = report.value_or(PerfQueryResult{});
    std::memcpy(result, &bytes, sizeof(bytes));
    // Counters that could not be read are not counters that stood still: the caller must not take the zeros.
    return report.has_value();
}

}  // namespace QUARN
