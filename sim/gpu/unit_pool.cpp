#include "sim/gpu/unit_pool.h"

#include <algorithm>
#include <cfenv>
#include <utility>

#include "sim/gpu/execution_unit.h"

namespace sim::gpu {
namespace {

// Every unit keeps a stack for each work item of a group, and the address space has 32 bits.
constexpr unsigned kMaxUnits = 16;

// Enough claims to even out the units' shares, few enough that they do not meet at the counter.
constexpr uint32_t kClaimsPerUnit = 16;
constexpr uint32_t kMaxGroupsPerClaim = 4096;

unsigned UnitCount() { return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxUnits); }

}  // namespace

UnitPool::UnitPool() : m_localMemory(kMaxLocalMemoryBytes, PAGE_READWRITE, UnitCount()), m_callerUnit(MakeUnit(0)) {
    const unsigned units = UnitCount();
    try {
        while (m_helpers.size() + 1 < units) {
            m_helpers.emplace_back(&UnitPool::HelperMain, this, MakeUnit(m_helpers.size() + 1));
        }
    } catch (...) {
        StopHelpers();
        throw;
    }
}

UnitPool::~UnitPool() { StopHelpers(); }

// A group's local memory ends at the guard, so that a kernel which was given too little does not get away with it.
std::unique_ptr<ExecutionUnit> UnitPool::MakeUnit(uint32_t index) const {
    return std::make_unique<ExecutionUnit>(m_localMemory.end(index), m_localMemory.Range());
}

void UnitPool::StopHelpers() {
    {
        const std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_seatOffered.notify_all();
    for (std::thread& helper : m_helpers) helper.join();
}

void UnitPool::ReleaseCallingThread() { m_callerUnit.reset(); }

void UnitPool::Run(const Dispatch& dispatch) {
    const uint64_t groups = dispatch.TotalGroups();
    if (groups == 0) return;
    const auto seats =
        static_cast<uint32_t>(std::min<uint64_t>({groups, m_helpers.size() + 1, dispatch.maxConcurrentGroups}));

    std::unique_lock lock(m_lock);
    m_dispatch = &dispatch;
    m_groupCount = groups;
    m_groupsPerClaim = std::clamp<uint64_t>(groups / (seats * kClaimsPerUnit), 1, kMaxGroupsPerClaim);
    m_nextGroup = 0;
    m_seatCount = seats;
    m_nextSeat = 1;
    lock.unlock();

    // Each helper that finds work left wakes the next, so a short dispatch pays for one wake-up and waits for none.
    if (seats > 1) m_seatOffered.notify_one();
    Work(*m_callerUnit, 0);

    lock.lock();
    m_seatCount = 0;
    m_helperLeft.wait(lock, [&] { return m_workingHelpers == 0; });
    if (m_fault) std::rethrow_exception(std::exchange(m_fault, nullptr));
}

bool UnitPool::HasFreeSeat() const { return m_nextSeat < m_seatCount && m_nextGroup < m_groupCount; }

void UnitPool::HelperMain(std::unique_ptr<ExecutionUnit> unit) {
    std::fesetenv(FE_DFL_ENV);
    std::unique_lock lock(m_lock);
    for (;;) {
        m_seatOffered.wait(lock, [&] { return m_stopping || HasFreeSeat(); });
        if (m_stopping) return;

        const uint32_t seat = m_nextSeat++;
        const bool moreSeats = HasFreeSeat();
        ++m_workingHelpers;
        lock.unlock();
        if (moreSeats) m_seatOffered.notify_one();
        Work(*unit, seat);
        lock.lock();
        if (--m_workingHelpers == 0) m_helperLeft.notify_one();
    }
}

void UnitPool::Work(ExecutionUnit& unit, uint32_t seat) {
    try {
        unit.Begin(*m_dispatch, seat);
        for (uint64_t first; (first = m_nextGroup.fetch_add(m_groupsPerClaim)) < m_groupCount;) {
            unit.RunGroups(first, std::min<uint64_t>(m_groupsPerClaim, m_groupCount - first));
        }
    } catch (...) {
        m_nextGroup = m_groupCount;
        const std::lock_guard lock(m_lock);
        if (!m_fault) m_fault = std::current_exception();
    }
}

}  // namespace sim::gpu
