/*
 * Turns the override table and the tool's current settings into two lists of masked register
 * writes, one that switches the overrides on and one that switches them off again.
 * DrvMetricsApplyOverrides walks the table under the metrics lock and hands the writes of each row
 * to DrvMetricsMergeRegisterLists, which keeps to the size limit and folds clears together.
 */
#include <algorithm>

#include "instrumentation/drv_metrics.h"
#include "instrumentation/metrics_services.h"
#include "instrumentation/metrics_tables.h"

namespace QUARN {
namespace {

constexpr uint32_t kMaskShift = 16;
constexpr uint32_t kValueBits = 0xFFFF;

// A write that only clears bits can share an earlier write of its register.
void Merge(std::vector<MaskedRegisterWrite>& table, std::span<const MaskedRegisterWrite> writes) {
    for (const MaskedRegisterWrite& write : writes) {
        const auto earlier = std::ranges::find(table, write.address, &MaskedRegisterWrite::address);
        // For bits 1 and 2 of one register, the clears 0x20000 and 0x40000 fold into 0x60000,
        // while the sets 0x20002 and 0x40004 keep an entry each.
        if (earlier != table.end() && (write.value & kValueBits) == 0) {
            earlier->value |= write.value;
        } else {
            table.push_back(write);
        }
    }
}

}  // namespace

bool DrvMetricsMergeRegisterLists(RegisterProgram& program, std::span<const MaskedRegisterWrite> set,
                                  std::span<const MaskedRegisterWrite> clear) {
    constexpr size_t kLimit = WriteRegistersCommand::kMaxRegisters;
    // Each incoming write counts as a new entry even if Merge would fold it, and both tables are
    // checked before either grows.
    if (program.set.size() + set.size() > kLimit || program.clear.size() + clear.size() > kLimit) return false;
    Merge(program.set, set);
    Merge(program.clear, clear);
    return true;
}

RegisterProgram DrvMetricsApplyOverrides(uint32_t processId, uint32_t bank) {
    CDrvMetrics& metrics = DrvMetricsInstance;
    const CScopedLock lock(metrics.Lock());
    RegisterProgram program;
    if (DrvMetricsGetGenerationName(metrics.GetPlatformCode()).empty()) return program;

    for (uint32_t index = 0; const OverrideInfo& info : DrvMetricsGetOverrides()) {
        // The index advances before a row can be skipped, so it stays equal to the row's place in
        // the table.
        const uint32_t variant = metrics.GetOverride(index++, processId, bank) & (kOverrideOn | kOverrideSecondVariant);
        if (variant == 0 || info.registerAddress == 0) continue;
        program.flags |= info.activeBits;

        const uint32_t mask = uint32_t{info.registerBits} << kMaskShift;
        const MaskedRegisterWrite set{info.registerAddress, mask | info.registerBits};
        const MaskedRegisterWrite clear{info.registerAddress, mask};
        // On alone gives a set and a clear, the second variant alone only a clear, and both
        // together only a set.
        const bool sets = variant & kOverrideOn;
        const bool clears = variant != (kOverrideOn | kOverrideSecondVariant);
        DrvMetricsMergeRegisterLists(program, {&set, sets}, {&clear, clears});
    }
    return program;
}

}  // namespace QUARN
