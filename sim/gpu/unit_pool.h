// Spreads the work-groups of a dispatch over all cores. The GPU's thread works along with the pool's own threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/gpu/guarded_pages.h"

namespace sim::gpu {

struct Dispatch;
class ExecutionUnit;

class UnitPool {
public:
    UnitPool();
    ~UnitPool();

    // Returns when every group has finished. After a fault the groups not yet begun are left out.
    void Run(const Dispatch& dispatch);

    // The thread that calls Run must call this before it ends.
    void ReleaseCallingThread();

private:
    void HelperMain(std::unique_ptr<ExecutionUnit> unit);
    void StopHelpers();
    bool HasFreeSeat() const;
    void Work(ExecutionUnit& unit, uint32_t seat);
    std::unique_ptr<ExecutionUnit> MakeUnit(uint32_t index) const;

    // One block for each unit, in one window, so that kernel code can tell a local address by its value alone.
    GuardedPages m_localMemory;
    std::unique_ptr<ExecutionUnit> m_callerUnit;
    std::vector<std::thread> m_helpers;

    // Set before any seat is offered, and left alone until the helpers are out.
    const Dispatch* m_dispatch = nullptr;
    uint64_t m_groupCount = 0;
    uint32_t m_groupsPerClaim = 0;
    std::atomic<uint64_t> m_nextGroup = 0;

    std::mutex m_lock;  // guards the rest
    std::condition_variable m_seatOffered;
    std::condition_variable m_helperLeft;
    uint32_t m_seatCount = 0;
    uint32_t m_nextSeat = 0;
    uint32_t m_workingHelpers = 0;
    std::exception_ptr m_fault;
    bool m_stopping = false;
};

}  // namespace sim::gpu
