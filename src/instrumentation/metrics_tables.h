// What the driver package offers a monitoring tool: its metrics, its overrides, and what each platform has of them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "instrumentation/metrics_time.h"

namespace QUARN {

struct MetricInfo {
    const char* name;
    const char* shortName;
    const char* description;
    uint32_t flags;
    uint32_t index;
};

// An override's index is its place in the table.
struct OverrideInfo {
    const char* name;
    const char* title;
    const char* description;
    uint32_t flag;
    uint32_t activeBits;       // what it sets in the flags word of ApplyOverrides
    uint32_t registerAddress;  // 0 when it programs no register
    uint16_t registerBits;
};

struct MetricsPlatformInfo {
    std::string_view generationName;
    uint32_t availableOverrides = 0;  // bit n for override n
    uint32_t overrideBlocks = 0;      // in the description file
    uint32_t dataFileSize = 0;
};

std::span<const MetricInfo> DrvMetricsGetMetrics();
std::span<const OverrideInfo> DrvMetricsGetOverrides();
// Empty for an unknown platform.
MetricsPlatformInfo DrvMetricsGetPlatformInfo(MetricsPlatform platform);

inline std::string_view DrvMetricsGetGenerationName(MetricsPlatform platform) {
    return DrvMetricsGetPlatformInfo(platform).generationName;
}

inline bool DrvMetricsGetOverrideAvailability(MetricsPlatform platform, uint32_t index) {
    return index < DrvMetricsGetOverrides().size() &&
           (DrvMetricsGetPlatformInfo(platform).availableOverrides >> index & 1);
}

// The report formats are the kernel-mode driver's. Nothing is returned for one that is not listed.
struct ReportFormatInfo {
    uint32_t layout;
    uint32_t sizeClass;
};
std::optional<ReportFormatInfo> DrvMetricsGetReportFormatInfo(uint32_t format);
std::optional<uint32_t> DrvMetricsSelectReportFormat(MetricsPlatform platform, uint32_t selector);

}  // namespace QUARN
