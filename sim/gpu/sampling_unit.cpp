/*
 * Keeps a ring of counter reports and links finished queries to it. Sample appends a report at the
 * write position, while NoteQueryReport spots a report that ends a query and stores the ring's
 * pointers in that query's memory. The lock keeps SetRing from swapping the ring under either of
 * them.
 */
#include "sim/gpu/sampling_unit.h"

#include <algorithm>
#include <utility>

namespace sim::gpu {
namespace {

constexpr size_t kSampleDwords = 64;
constexpr size_t kQueryReportDwords = 80;
constexpr uint32_t kTagShift = 12;

// Dwords of a query's memory.
struct PointerSlots {
    size_t write;
    size_t read;
};
constexpr PointerSlots kKov7Pointers{164, 165};
constexpr PointerSlots kKov8Pointers{230, 229};

}  // namespace

void SamplingUnit::SetRing(std::span<uint32_t> ring) {
    const std::lock_guard lock(m_lock);
    m_ring = ring;
    m_writeDword = 0;
}

void SamplingUnit::Sample(const Context& context) {
    const std::lock_guard lock(m_lock);
    if (m_ring.empty()) return;
    uint32_t report[kQueryReportDwords];
    context.registers.WriteReport(context.options, context.options.tag << kTagShift, report);
    // The copy is not split at the ring's end, so the ring must hold a whole number of 64-dword
    // samples.
    std::copy_n(report, kSampleDwords, &m_ring[m_writeDword]);
    m_writeDword = (m_writeDword + kSampleDwords) % m_ring.size();
}

void SamplingUnit::NoteQueryReport(Context& context, Address report, const AddressSpace& memory) {
    const std::lock_guard lock(m_lock);
    // Recorded before the checks, so that a pair is still recognised when the ring was set between
    // its two reports.
    const Address query = std::exchange(context.lastCounterReport, report);
    if (m_ring.empty() || report != query + kQueryReportDwords * sizeof(uint32_t)) return;

    const PointerSlots slots = context.IsKov7() ? kKov7Pointers : kKov8Pointers;
    uint32_t* const dwords = memory.Resolve<uint32_t>(query, "the query", std::max(slots.write, slots.read) + 1);
    dwords[slots.write] = AddressOf(&m_ring[m_writeDword]);
    dwords[slots.read] = AddressOf(m_ring.data());
}

}  // namespace sim::gpu
