/*
 * Computes counter deltas, clocks, frequency and elapsed time from the begin and end reports of a
 * query. The three entry points first bring the context tag into its common place in the report
 * ids, then build a reader for the layout while they hold the lock. The reader handles either one
 * interval, as the sampler cuts it, or all of them in turn and adds them up. Within an interval, a
 * ring of context switch reports, where there is one, limits the deltas to the time in which the
 * query's own context ran.
 */
#include "instrumentation/perf_query.h"

#include <algorithm>

#include "instrumentation/drv_metrics.h"
#include "instrumentation/metrics_rings.h"

namespace QUARN {
namespace {

constexpr uint32_t kReportRingCapacity = 2000;
// The low 12 bits of an id, below the tag: 0x5021 splits into tag 5 and 0x021.
constexpr uint32_t kReasonMask = (1 << PerfReportRecord::kTagShift) - 1;

uint64_t Join(uint32_t high, uint32_t low) { return uint64_t{high} << 32 | low; }

bool IsEarlier(const PerfReportRecord& a, const PerfReportRecord& b) {
    return DrvMetricsCompareTimestamps(a.timestamp, b.timestamp) < 0;
}

// What differs between the two layouts.
struct Kov7Layout {
    static constexpr size_t kBeginTime = PerfQueryResult::kKov7BeginTime;

    static const PerfQueryRegistersKov7& Registers(const PerfQueryMemory& query) { return query.kov7; }

    static void AddCounters(PerfQueryResult& result, const PerfReportRecord& begin, const PerfReportRecord& end) {
        // The subtraction is done in 32 bits before it is widened, so one wrap of a counter does
        // no harm: from 0xFFFFFFF0 to 0x10 is 0x20. The slot of the begin time gets a delta here
        // too, which PerfQuerySinglePass overwrites afterwards.
        for (size_t i = 0; i < begin.kov7.size(); ++i) result.counters[i] += end.kov7[i] - begin.kov7[i];
    }
};

struct Kov8Layout {
    static constexpr size_t kBeginTime = PerfQueryResult::kKov8BeginTime;

    static const PerfQueryRegistersKov8& Registers(const PerfQueryMemory& query) { return query.kov8; }

    static void AddCounters(PerfQueryResult& result, const PerfReportRecord& beginRecord,
                            const PerfReportRecord& endRecord) {
        // 32 low bits and the fifth byte. The order of the steps below fixes the slots: 1 + 32 + 4
        // + 16 fill 0 to 52, and kKov8BeginTime is the next one, 53.
        constexpr uint32_t kWideBits = 40;
        const PerfReportRecord::Kov8Counters& begin = beginRecord.kov8;
        const PerfReportRecord::Kov8Counters& end = endRecord.kov8;
        auto slot = result.counters.begin();
        *slot++ += end.gpuTicks - begin.gpuTicks;
        for (size_t i = 0; i < begin.wideLow.size(); ++i) {
            *slot++ += DrvMetricsCounterDelta(Join(end.wideFifthBytes[i], end.wideLow[i]),
                                              Join(begin.wideFifthBytes[i], begin.wideLow[i]), kWideBits);
        }
        for (size_t i = 0; i < begin.narrow.size(); ++i) *slot++ += end.narrow[i] - begin.narrow[i];
        for (size_t i = 0; i < begin.custom.size(); ++i) *slot++ += end.custom[i] - begin.custom[i];
    }
};

// Each delta is divided on its own and rounded down, so shares can add up to less than the whole:
// 100 split over 3 intervals gives 33 each, 99 in all.
void AddClocks(PerfQueryResult& result, const PerfReportRecord& begin, const PerfReportRecord& end, uint32_t divisor) {
    constexpr uint32_t kClockBits = 44;
    for (size_t i = 0; i < result.clocks.size(); ++i) {
        result.clocks[i] += DrvMetricsCounterDelta(Join(end.clocks[i].high, end.clocks[i].low),
                                                   Join(begin.clocks[i].high, begin.clocks[i].low), kClockBits) /
                            divisor;
    }
}

// The reports that the kernel-mode driver takes when it switches contexts, oldest first.
class CReportRing {
public:
    CReportRing() = default;
    // Once the ring has wrapped, the next slot to be written holds the oldest report. With 2005
    // written, slots 0 to 4 hold the newest five and position 0 is slot 5. A null ring counts as
    // empty.
    CReportRing(const void* ring, uint32_t written)
        : m_records(static_cast<const PerfReportRecord*>(ring)),
          m_size(ring ? std::min(written, kReportRingCapacity) : 0),
          m_head(written >= kReportRingCapacity ? written % kReportRingCapacity : 0) {}

    // Calls `add` for each stretch of [begin, end] in which the context ran: from one of its reports to the next of
    // any.
    template <typename Add>
    void ForEachStretch(uint32_t tag, const PerfReportRecord& begin, const PerfReportRecord& end, Add add) const {
        // With no switch reports, the whole interval counts as one stretch.
        if (m_size == 0) return add(begin, end);
        // Goes from the newest report to the oldest. Example: begin is 100, end is 200, the
        // context has reports at 90 and 150, and another context has one at 120. The calls are 150
        // to 200, then 100 to 120, so 70 of the 100 ticks count.
        for (uint32_t position = m_size; position-- > 0;) {
            // An empty oldest slot is treated as a report at `begin`, so that the time before the
            // first real report is not lost.
            const bool standsForBegin = position == 0 && At(0).id == PerfReportRecord::kEmpty;
            const PerfReportRecord& record = standsForBegin ? begin : At(position);
            if (record.id == PerfReportRecord::kEmpty || record.Tag() != tag || !IsEarlier(record, end)) continue;

            const bool precedesBegin = IsEarlier(record, begin);
            const PerfReportRecord* const next = NextAfter(position);
            // If the next report is missing or lies outside the interval, the stretch runs to
            // `end`.
            const bool nextIsInside = next && !IsEarlier(*next, begin) && !IsEarlier(end, *next);
            add(precedesBegin ? begin : record, nextIsInside ? *next : end);
            // Older reports precede `begin` as well. Each would be clipped to `begin` again and
            // count the same time twice.
            if (precedesBegin) return;
        }
    }

private:
    const PerfReportRecord& At(uint32_t position) const { return m_records[(m_head + position) % kReportRingCapacity]; }

    const PerfReportRecord* NextAfter(uint32_t position) const {
        while (++position < m_size) {
            if (At(position).id != PerfReportRecord::kEmpty) return &At(position);
        }
        return nullptr;
    }

    const PerfReportRecord* m_records = nullptr;
    uint32_t m_size = 0;
    uint32_t m_head = 0;
};

// One reading of one query, under the lock of DrvMetricsInstance.
template <typename Layout>
class CQueryReader {
public:
    CQueryReader(const PerfQueryMemory& query, const PerfQuerySources& sources) : m_query(query), m_sources(sources) {}

    // Without a sampler the whole query is interval 1 of 1. With one, each call moves the sampler
    // on by an interval, even if a later step fails.
    std::optional<PerfQueryResult> PerfQuerySinglePass(PerfQuerySampler* sampler) const {
        const auto& registers = Layout::Registers(m_query);
        std::optional<PerfInterval> interval = PerfInterval{m_query.begin, m_query.end};
        if (sampler) interval = sampler->PerfQueryNextSampleInterval(m_query, registers.Samples());

        PerfQueryResult result{};
        CReportRing ring;
        // The order matters: the interval is tested before it is dereferenced, a tick rate of 0
        // would be divided by in Nanoseconds, and PerfQueryFrequency fills the ring that the
        // deltas need.
        if (!interval || m_ticksPerSecond == 0 || !PerfQueryFrequency(result, *interval, ring)) return std::nullopt;
        result.intervalNumber = interval->number;
        result.intervalCount = interval->count;
        PerfQueryDeltasInRing(result, *interval, ring);
        // Has to follow the deltas, which on Kov7 also add to this slot.
        result.counters[Layout::kBeginTime] = Nanoseconds(interval->begin.timestamp);
        result.statusChanged = registers.status[0] != registers.status[1];
        return result;
    }

    std::optional<PerfQueryResult> PerfQueryMultiPass(PerfQuerySampler& sampler) const {
        PerfQueryResult total{};
        uint64_t beginTime = 0;
        // Otherwise a sampler that had already stepped into this query would make the sum start in
        // the middle.
        sampler.PerfQueryResetSampler();
        for (bool isLast = false; !isLast;) {
            const std::optional<PerfQueryResult> part = PerfQuerySinglePass(&sampler);
            if (!part) return std::nullopt;
            isLast = part->intervalNumber == part->intervalCount;
            if (part->intervalNumber == 1) beginTime = part->counters[Layout::kBeginTime];
            // Under the null-begin override each interval counts from zero, so the last one is the total.
            if (isLast || !m_nullBegin) Accumulate(total, *part);
        }
        // Accumulate has added up the begin times of the parts, which means nothing as a sum. The
        // time of interval 1 replaces it.
        total.counters[Layout::kBeginTime] = beginTime;
        // The sum stands for the whole query as one interval. Under the override it names no interval.
        if (!m_nullBegin) {
            // Drops the rounded shares of the parts and takes the clocks undivided from the two
            // reports of the query.
            total.clocks = {};
            AddClocks(total, m_query.begin, m_query.end, 1);
            total.intervalNumber = total.intervalCount = 1;
        }
        return total;
    }

private:
    // Multiplies first to keep the fraction: 3 ticks at 12,000,000 per second are 250 ns. The
    // result is rounded down.
    uint64_t Nanoseconds(uint32_t ticks) const { return ticks * kNanosecondsPerSecond / m_ticksPerSecond; }

    static void Accumulate(PerfQueryResult& total, const PerfQueryResult& part) {
        total.elapsedNanoseconds += part.elapsedNanoseconds;
        std::ranges::transform(total.counters, part.counters, total.counters.begin(), std::plus{});
        std::ranges::transform(total.clocks, part.clocks, total.clocks.begin(), std::plus{});
        total.statusChanged |= part.statusChanged;
        total.frequencyChanged |= part.frequencyChanged;
        // Not a sum: the frequency of the last part added remains.
        total.frequencyMhz = part.frequencyMhz;
    }

    // On Kov7_5 the driver also says how far it has filled its report ring.
    bool PerfQueryFrequency(PerfQueryResult& result, const PerfInterval& interval, CReportRing& ring) const {
        switch (m_platform) {
        case MetricsPlatform::Kov8:
        case MetricsPlatform::Kov7LowPower:
        case MetricsPlatform::Kov8LowPower:
        // These platforms leave the ring empty, so their intervals are not split at context
        // switches.
        case MetricsPlatform::Kov9LowPower: return AskDriverForFrequency(result, interval);
        case MetricsPlatform::Kov7_5: {
            // Only the fill level is used from this answer; the frequency still comes from the
            // registers below.
            const auto answer = DrvMetricsQueryFrequency(m_sources.channel, 0, 0);
            if (!answer) return false;
            ring = {DrvMetricsGetReportRing(m_sources.channel), answer->reportsWritten};
            break;
        }
        default: break;
        }
        const auto [atBegin, atEnd] = Layout::Registers(m_query).frequency;
        result.frequencyMhz = DrvMetricsDecodeGpuFrequency(m_platform, atEnd);
        // Compares the decoded values, so register contents that decode to the same frequency are
        // no change.
        result.frequencyChanged = DrvMetricsDecodeGpuFrequency(m_platform, atBegin) != result.frequencyMhz;
        return true;
    }

    bool AskDriverForFrequency(PerfQueryResult& result, const PerfInterval& interval) const {
        constexpr uint32_t kHertzPerMegahertz = 1'000'000;
        const uint64_t begin = DrvMetricsComposeTimestamp(m_sources.hostTime, DrvMetricsQueryPerformanceFrequency(),
                                                          interval.begin.timestamp);
        // The 32-bit difference survives a wrap of the timestamp: from 0xFFFFFF00 to 0x100 is
        // 0x200 ticks. Added to the 64-bit begin, it keeps the end from falling before it.
        const uint32_t ticks = interval.end.timestamp - interval.begin.timestamp;
        const auto answer = DrvMetricsQueryFrequency(m_sources.channel, begin, begin + ticks);
        if (!answer) return false;
        result.frequencyChanged = answer->changed;
        result.frequencyMhz = answer->hertz / kHertzPerMegahertz;
        return true;
    }

    void PerfQueryDeltasInRing(PerfQueryResult& result, const PerfInterval& interval, const CReportRing& ring) const {
        const auto addCounters = [&](const PerfReportRecord& begin, const PerfReportRecord& end) {
            result.elapsedNanoseconds += Nanoseconds(end.timestamp - begin.timestamp);
            Layout::AddCounters(result, begin, end);
        };
        // Everything counts from an all-zero report and the ring is ignored. The clocks come from
        // the end of the query, because the end of the interval may be a sample.
        if (m_nullBegin) {
            addCounters({}, interval.end);
            AddClocks(result, {}, m_query.end, 1);
            return;
        }
        // Taken from the query's own report, since the entry points put the tag into the query's
        // two reports and not into samples.
        const uint32_t tag = m_query.begin.Tag();
        ring.ForEachStretch(tag, interval.begin, interval.end, addCounters);
        // Samples have no clocks, so each interval gets an equal share of the whole query's.
        ring.ForEachStretch(tag, m_query.begin, m_query.end,
                            [&](const auto& begin, const auto& end) { AddClocks(result, begin, end, interval.count); });
    }

    const PerfQueryMemory& m_query;
    const PerfQuerySources& m_sources;
    // Must stay declared before m_ticksPerSecond, whose initializer reads it.
    const MetricsPlatform m_platform = DrvMetricsInstance.GetPlatformCode();
    const uint64_t m_ticksPerSecond = DrvMetricsGetTimestampFrequency(m_platform);
    const bool m_nullBegin = DrvMetricsInstance.IsOverrideOn(kNullBeginOverride, GetCurrentProcessId(), 0);
};

bool IsTagged(const PerfQueryMemory& query) { return query.begin.Tag() != 0 && query.end.Tag() != 0; }

}  // namespace

// With a sampler, AllIntervals returns the sum of the intervals and OneInterval the next interval
// on each call. In any other mode the sampler is left alone and the query counts as a whole.
std::optional<PerfQueryResult> PerfQueryGetReportKov7(PerfQueryMemory query, const PerfQuerySources& sources) {
    if (!IsTagged(query)) return PerfQueryResult{};
    const CScopedLock lock(DrvMetricsInstance.Lock());
    const CQueryReader<Kov7Layout> reader(query, sources);
    const PerfQueryMode mode = DrvMetricsInstance.GetQueryMode();
    if (sources.sampler && mode == PerfQueryMode::AllIntervals) return reader.PerfQueryMultiPass(*sources.sampler);
    return reader.PerfQuerySinglePass(mode == PerfQueryMode::OneInterval ? sources.sampler : nullptr);
}

std::optional<PerfQueryResult> PerfQueryGetReportKov7_5(PerfQueryMemory query, const PerfQuerySources& sources) {
    constexpr size_t kAbsentCounters[] = {32, 34};
    // Must come before the call below, which tests the tags. The low bits of the ids are kept: id
    // 0x021 with control 0x5ABC becomes 0x5021. The query is a copy, so the caller's memory stays
    // as it was.
    for (PerfReportRecord* record : {&query.begin, &query.end}) record->id |= query.kov7.sampleControl & ~kReasonMask;
    std::optional<PerfQueryResult> result = PerfQueryGetReportKov7(query, sources);
    if (result) {
        for (const size_t counter : kAbsentCounters) result->counters[counter] = 0;
    }
    return result;
}

std::optional<PerfQueryResult> PerfQueryGetReportKov8(PerfQueryMemory query, const PerfQuerySources& sources) {
    for (PerfReportRecord* record : {&query.begin, &query.end}) {
        // Replaces the tag instead of adding bits to it: id 0x7021 with context 5 becomes 0x5021.
        record->id = (record->id & kReasonMask) | record->kov8ContextId << PerfReportRecord::kTagShift;
    }
    if (!IsTagged(query)) return PerfQueryResult{};
    if (sources.hasSeparateFifthBytes) {
        // Each register is narrowed to its low byte. This has to be done before the reader joins
        // the bytes with the low halves.
        std::ranges::copy(query.kov8.fifthBytes[0], query.begin.kov8.wideFifthBytes.begin());
        std::ranges::copy(query.kov8.fifthBytes[1], query.end.kov8.wideFifthBytes.begin());
    }

    const CScopedLock lock(DrvMetricsInstance.Lock());
    const CQueryReader<Kov8Layout> reader(query, sources);
    // Unlike on Kov7, every mode except OneInterval sums the intervals when there is a sampler.
    const bool sumsIntervals = sources.sampler && DrvMetricsInstance.GetQueryMode() != PerfQueryMode::OneInterval;
    return sumsIntervals ? reader.PerfQueryMultiPass(*sources.sampler) : reader.PerfQuerySinglePass(sources.sampler);
}

}  // namespace QUARN
