/*
 * Holds the fixed tables of metrics, overrides and report formats, and answers lookups in them.
 * Nothing here changes at run time, so the returned spans and names stay valid for the life of the
 * process. An override is known by its row number: the platform masks use it as a bit position,
 * and DrvMetricsApplyOverrides asks for the setting by it. Lookups for an unknown platform or
 * format answer with an empty value.
 */
#include "instrumentation/metrics_tables.h"

#include <initializer_list>

#include "instrumentation/drv_metrics.h"

namespace QUARN {
namespace {

// Here the index is a field of its own and not the row number: row 3, KP_HS, has index 4. Moving a
// row therefore keeps its index, unlike in the table of overrides.
constexpr MetricInfo kMetrics[] = {
    {"drv.general.dev.frame_count", "frame_count", "The counter of all frames.", 0x100, 0},
    {"drv.general.dev.frame_rate", "frame_rate", "The current framerate.", 0x410500, 1},
    {"drv.mexo3d.stateProcKernelPrograms.KP_VS", "KP_VS",
     "Time spent in Mexo3D compiler processing vertex shader kernel programs.", 0x30420500, 2},
    {"drv.mexo3d.stateProcKernelPrograms.KP_HS", "KP_HS",
     "Time spent in Mexo3D compiler processing hull shader kernel programs.", 0x30420500, 4},
    {"drv.mexo3d.stateProcKernelPrograms.KP_DS", "KP_DS",
     "Time spent in Mexo3D compiler processing domain shader kernel programs.", 0x30420500, 6},
    {"drv.mexo3d.stateProcKernelPrograms.KP_GS", "KP_GS",
     "Time spent in Mexo3D compiler processing geometry shader kernel programs.", 0x30420500, 8},
    {"drv.mexo3d.stateProcKernelPrograms.KP_CP", "KP_CP",
     "Time spent in Mexo3D compiler processing geometry clipper kernel programs.", 0x30420500, 10},
    {"drv.mexo3d.stateProcKernelPrograms.KP_SU", "KP_SU",
     "Time spent in Mexo3D compiler processing strips/fans kernel programs.", 0x30420500, 12},
    {"drv.mexo3d.stateProcKernelPrograms.KP_PS", "KP_PS",
     "Time spent in Mexo3D compiler processing pixel shader kernel programs.", 0x30420500, 14},
    {"drv.mexo3d.stateProcKernelPrograms.KP_CS", "KP_CS",
     "Time spent in Mexo3D compiler processing compute shader kernel programs.", 0x30420500, 16},
    {"drv.d3d.api.frame_duration_time", "frame_duration_time", "Frame duration.", 0x30000100, 18},
    {"drv.lumo.general.lumo_video_mem_used_value", "lumo_video_mem_used_value", "LUMO - Video Memory Used.", 0x100, 20},
    {"drv.lumo.general.lumo_texture_mem_used_value", "lumo_texture_mem_used_value", "LUMO - Texture Memory Used.",
     0x100, 22},
    {"drv.general.dev.swvp_state", "swvp_state", "1 - CPU vertex processing, 0 - GPU vertex processing", 0, 24},
};

// They lie at the same addresses on every generation.
constexpr uint32_t kNullHardwareRegister = 0x20C0;
// The overrides on this register use bits 1 to 15, one each. The upper 16 bits of a write are its
// mask, so a write for one override leaves the others alone.
constexpr uint32_t kCullRegister = 0x27F4;
// Shared in the same way, with bits 0 to 11 taken by one override each. A throttling row sets a
// single bit here; the ratio is no part of that write.
constexpr uint32_t kThrottleRegister = 0x27F8;

// After 100% these are 7/8, 6/7, 5/6, 4/5, 3/4, 2/3 and 1/2, whereas the divisor steps run from
// 1/1 to 1/8.
constexpr const char* kFineSteps = "Throttling values: 100%/87.5%/85.71%/83.33%/80%/75%/66.67%/50%";
constexpr const char* kDivisorSteps = "Throttling values: 100%/50%/33.33%/25%/20%/16.67%/14.29%/12.5%";

// Row order matters: a row put in the middle shifts the meaning of the later bits in the platform
// masks, so new rows belong at the end. Rows without a register have no active bits either, and
// DrvMetricsApplyOverrides skips them. The active bits of different rows do not overlap, so the
// combined flags word still tells which overrides are on.
constexpr OverrideInfo kOverrides[] = {
    {"drv.ov.null_hw", "Null Hardware", "Do not send primitives to the hardware rasterizer.", 1, 0x1,
     kNullHardwareRegister, 0x1C},
    {"drv.ov.swvp", "SW Vertex Processing", "Turn SW vertex processing on. Valid only if HWVP override is off.", 0, 0,
     0, 0},
    {"drv.ov.hwvp", "GPU Vertex Processing", "Force GPU vertex processing.", 0, 0, 0, 0},
    {"drv.ov.null_query", "Null Query", "Force query GetData routine to return OK.", 1, 0x8, kThrottleRegister, 1 << 0},
    {"drv.ov.cull_at_wiz", "Cull at WIZ", "Drop polygons before IZ in the WIZ pipeline", 1, 0x40, kCullRegister,
     1 << 1},
    {"drv.ov.cull_at_vf", "Cull at VF", "Drop all incoming vertices in VF", 1, 0x10, kCullRegister, 1 << 2},
    {"drv.ov.cull_at_vs", "Cull at VS", "Fetch vertex data, but dispatch no vertex shader threads", 1, 0x200,
     kCullRegister, 1 << 3},
    {"drv.ov.cull_at_hs", "Cull at HS", "Drop the output of VS at the input of HS", 1, 0x400, kCullRegister, 1 << 4},
    {"drv.ov.cull_at_te", "Cull at TE", "Drop the output of HS at the input of TE", 1, 0x800, kCullRegister, 1 << 5},
    {"drv.ov.cull_at_ds", "Cull at DS", "Drop the output of TE at the input of DS", 1, 0x1000, kCullRegister, 1 << 6},
    {"drv.ov.cull_at_gs", "Cull at GS", "Drop the output of DS at the input of GS", 1, 0x2000, kCullRegister, 1 << 7},
    {"drv.ov.cull_at_sol", "Cull at SOL", "Drop the output of GS at the input of SOL", 1, 0x4000, kCullRegister,
     1 << 8},
    {"drv.ov.cull_at_cl", "Cull at CL", "Drop the output of GS/SOL at the input of CL", 1, 0x8000, kCullRegister,
     1 << 9},
    {"drv.ov.cull_at_sf", "Cull at SF", "Drop all incoming primitives in SF", 1, 0x20, kCullRegister, 1 << 10},
    {"drv.ov.cull_at_wmfe", "Cull at WMFE", "Drop the output of SF at the input of the walker", 1, 0x10000,
     kCullRegister, 1 << 11},
    {"drv.ov.cull_at_wmbe", "Cull at WMBE", "Drop the output of the walker at the input of WMBE", 1, 0x20000,
     kCullRegister, 1 << 12},
    {"drv.ov.cull_at_iz", "Cull at IZ", "Drop the output of HiZ at the input of IZ", 1, 0x40000, kCullRegister,
     1 << 13},
    {"drv.ov.limit_active_eu_threads", "Limit active EU threads", "Limit active EU threads.", 1, 0, 0, 0},
    {"drv.ov.limit_active_eu_cores", "Mask active EU cores", "Limit active EU cores.", 1, 0x180, kThrottleRegister,
     1 << 1},
    {"drv.ov.throttling.sampler_data_fetch", "Sampler Data Fetch throttling", kFineSteps, 1, 0x80000, kThrottleRegister,
     1 << 2},
    {"drv.ov.throttling.sampler_pipe", "Sampler Pipe throttling", kFineSteps, 1, 0x100000, kThrottleRegister, 1 << 3},
    {"drv.ov.throttling.eu", "EU throttling", "Throttling values: 100%/87.5%/75%/62.5%/50%/37.5%/25%/12.5%", 1,
     0x1000000, kThrottleRegister, 1 << 4},
    {"drv.ov.throttling.rcpbe", "RCPBE throttling", "Throttling values: 100%/50%/25%", 1, 0x2000000, kThrottleRegister,
     1 << 5},
    {"drv.ov.throttling.sf_wm", "SF-WM throttling", kDivisorSteps, 1, 0x4000000, kThrottleRegister, 1 << 6},
    {"drv.ov.throttling.sf_sbe", "SF-SBE throttling", kDivisorSteps, 1, 0x8000000, kThrottleRegister, 1 << 7},
    {"drv.ov.throttling.cl_sf", "CL_SF throttling", "Throttling values: 100%/50%/32.5%/25%/12.5%", 1, 0x10000000,
     kThrottleRegister, 1 << 8},
    {"drv.ov.throttling.wmfe_wmbe", "WMFE-WMBE throttling", kFineSteps, 1, 0x20000000, kThrottleRegister, 1 << 9},
    {"drv.ov.throttling.hiz", "HIZ throttling", kFineSteps, 1, 0x40000000, kThrottleRegister, 1 << 10},
    {"drv.ov.null_begin", "Null Query Begin", "Force query Begin routine to return null data.", 1, 0x200000,
     kThrottleRegister, 1 << 11},
    {"drv.ov.cull_at_bc", "Cull at BC", "Drop the output of IZ at the input of BC", 1, 0x400000, kCullRegister,
     1 << 14},
    {"drv.ov.cull_at_psd", "Cull at PSD", "Drop the output of BC at the input of PSD", 1, 0x800000, kCullRegister,
     1 << 15},
};
static_assert(std::size(kOverrides) == kOverrideCount);

constexpr uint32_t AllOverridesBut(std::initializer_list<uint32_t> missing) {
    // Needs fewer than 32 overrides, since shifting a 32-bit value by 32 is undefined. With 31
    // rows this starts as 0x7FFFFFFF, and leaving out row 4 gives 0x7FFFFFEF.
    uint32_t bits = (1u << kOverrideCount) - 1;
    for (const uint32_t index : missing) bits &= ~(1u << index);
    return bits;
}

struct ReportFormat {
    uint32_t id;
    ReportFormatInfo info;
};
// Formats 8 and 9 share one description. The formats that the next table chooses are not among
// these ids, so looking one of them up here finds nothing.
constexpr ReportFormat kReportFormats[] = {{0, {6, 4}},  {1, {12, 5}}, {3, {16, 8}},
                                           {8, {40, 7}}, {9, {40, 7}}, {64, {71, 7}}};

struct ReportFormatChoice {
    MetricsPlatform platform;
    std::optional<uint32_t> selector;  // none: any
    uint32_t format;
};
// The first matching row wins, so a row without a selector would hide any later row of its
// platform.
constexpr ReportFormatChoice kReportFormatChoices[] = {
    {MetricsPlatform::Kov7LowPower, std::nullopt, 7},
    {MetricsPlatform::Kov8LowPower, std::nullopt, 50},
    {MetricsPlatform::Kov8, 0, 24},
    {MetricsPlatform::Kov8, 1, 32},
    {MetricsPlatform::Kov8, 7, 28},
    {MetricsPlatform::Kov8, 9, 40},
    {MetricsPlatform::Kov10, 0, 76},
    {MetricsPlatform::Kov10, 1, 80},
    {MetricsPlatform::Kov10, 9, 84},
    {MetricsPlatform::Kov10, 10, 88},
};

}  // namespace

std::span<const MetricInfo> DrvMetricsGetMetrics() { return kMetrics; }

std::span<const OverrideInfo> DrvMetricsGetOverrides() { return kOverrides; }

MetricsPlatformInfo DrvMetricsGetPlatformInfo(MetricsPlatform platform) {
    // Rows 0 to 5, from Null Hardware to Cull at VF.
    constexpr uint32_t kFirstSixOverrides = 0x3F;
    // Leaves out Cull at WIZ, Cull at SF and the two limits on EU threads and cores, which gives
    // 0x7FF9DFEF with 27 bits set.
    constexpr uint32_t kKov9Overrides = AllOverridesBut({4, 13, 17, 18});
    switch (platform) {
    case MetricsPlatform::Kov7:
    case MetricsPlatform::Kov7LowPower: return {"Kov7", kFirstSixOverrides, 10, 0x1D000};
    case MetricsPlatform::Kov7_5: return {"Kov7_5", AllOverridesBut({4, 19, 20}), 21, 169472};
    case MetricsPlatform::Kov8:
    case MetricsPlatform::Kov8LowPower: return {"Kov8", AllOverridesBut({4}), 30, 210944};
    case MetricsPlatform::Kov9:
    case MetricsPlatform::Kov9LowPower: return {"Kov9", kKov9Overrides, 27, 0x30200};
    case MetricsPlatform::Kov10: return {"Kov10", kKov9Overrides, 27, 0x30200};
    // The empty generation name is what marks a platform as unknown; DrvMetricsApplyOverrides
    // tests it before it reads a setting.
    default: return {};
    }
}

std::optional<ReportFormatInfo> DrvMetricsGetReportFormatInfo(uint32_t format) {
    // A search by id, because the ids have gaps: 3 gives layout 16 and size class 8, while 2 gives
    // nothing.
    for (const ReportFormat& entry : kReportFormats) {
        if (entry.id == format) return entry.info;
    }
    return std::nullopt;
}

std::optional<uint32_t> DrvMetricsSelectReportFormat(MetricsPlatform platform, uint32_t selector) {
    for (const ReportFormatChoice& choice : kReportFormatChoices) {
        // A row without a selector compares the argument with itself and so matches. Kov8 with
        // selector 7 gives 28, Kov8 with 2 finds no row, and Kov7LowPower gives 7 for any
        // selector.
        if (choice.platform == platform && choice.selector.value_or(selector) == selector) return choice.format;
    }
    return std::nullopt;
}

}  // namespace QUARN
