// "GfxMetrics.dat": a header, the metrics, room for the platform's overrides, and one event.

#include <algorithm>

#include "instrumentation/drv_metrics.h"
#include "instrumentation/metrics_services.h"
#include "instrumentation/metrics_tables.h"

namespace QUARN {
namespace {

constexpr uint32_t kMetricCount = 14;
constexpr uint32_t kEventFormatVersion = 33;

struct Texts {
    WCHAR name[256];
    WCHAR title[1024];
    WCHAR description[1024];
};

struct MetricBlock {
    Texts texts;
    uint32_t flags;
    uint32_t index;
    uint32_t reserved[2];
};

struct OverrideBlock {
    Texts texts;
    uint32_t index;
    uint32_t flag;
};

struct EventBlock {
    Texts texts;
    WCHAR interpretation[1024];
    uint32_t reserved;
};

struct FileStart {
    MetricsFileHeader header;
    MetricBlock metrics[kMetricCount];
};

static_assert(sizeof(Texts) == 0x1200 && sizeof(MetricBlock) == 4624 && sizeof(OverrideBlock) == 4616 &&
              sizeof(EventBlock) == 6660 && sizeof(FileStart) == 0x100E0);

Texts TextsOf(const char* name, const char* title, const char* description) {
    Texts texts{};
    std::ranges::copy(DrvMetricsMbsToWcs(name), texts.name);
    std::ranges::copy(DrvMetricsMbsToWcs(title), texts.title);
    std::ranges::copy(DrvMetricsMbsToWcs(description), texts.description);
    return texts;
}

void WriteOverrides(std::span<OverrideBlock> blocks, MetricsPlatform platform) {
    auto block = blocks.begin();
    for (uint32_t index = 0; index < kOverrideCount && block != blocks.end(); ++index) {
        if (!DrvMetricsGetOverrideAvailability(platform, index)) continue;
        const OverrideInfo& info = DrvMetricsGetOverrides()[index];
        *block++ = {TextsOf(info.name, info.title, info.description), index, info.flag};
    }
}

}  // namespace

bool DrvMetricsWriteDescriptionFile() {
    const CScopedLock lock(DrvMetricsInstance.Lock());
    const MetricsPlatformInfo platform = DrvMetricsGetPlatformInfo(DrvMetricsInstance.GetPlatformCode());
    DrvMetricsMapping file;
    if (platform.dataFileSize == 0 ||
        !file.DrvMetricsMapFile(DrvMetricsInstance.Directory().DataFilePath(), platform.dataFileSize)) {
        return false;
    }

    FileStart& start = *file.As<FileStart>();
    const std::span overrides(reinterpret_cast<OverrideBlock*>(&start + 1), platform.overrideBlocks);
    const uint32_t eventOffset = sizeof(start) + overrides.size_bytes();
    start.header = {{kMetricsMagic, sizeof(start.header), kMetricCount, sizeof(start), platform.overrideBlocks},
                    {kMetricsMagic, kEventFormatVersion, eventOffset, 1}};
    std::ranges::transform(DrvMetricsGetMetrics(), start.metrics, [](const MetricInfo& info) {
        return MetricBlock{TextsOf(info.name, info.shortName, info.description), info.flags, info.index};
    });
    WriteOverrides(overrides, DrvMetricsInstance.GetPlatformCode());

    EventBlock& event = *reinterpret_cast<EventBlock*>(file.As<std::byte>() + eventOffset);
    event = {TextsOf("drv.general.dev.END_OF_FRAME_SW", "END_OF_FRAME_SW", "End of frame")};
    std::ranges::copy(DrvMetricsMbsToWcs("some_interpretation"), event.interpretation);
    return true;
}

}  // namespace QUARN
