// Runs the work items of a group on fibers, so that they can meet at barriers. It belongs to one execution unit, and
// all its calls come from that unit's thread.
#pragma once

#include <windows.h>

#include <span>
#include <vector>

#include "sim/compiler/kernel_abi.h"

namespace sim::gpu {

class FiberGroup {
public:
    FiberGroup() = default;
    ~FiberGroup();

    FiberGroup(const FiberGroup&) = delete;
    FiberGroup& operator=(const FiberGroup&) = delete;

    // Splits a group's hardware threads into work items. Faults when there is no room for their stacks.
    void Prepare(std::span<const abi::ThreadRecord> threads, abi::KernelEntry* entry, uint32_t stackBytes);

    // Returns when every work item has finished.
    void Run(const uint32_t (&groupId)[3]);

    // For the running work item.
    void GroupBarrier() { Suspend(State::AtGroupBarrier); }
    void ThreadBarrier() { Suspend(State::AtThreadBarrier); }

private:
    enum class State { Ready, AtThreadBarrier, AtGroupBarrier, Finished };

    struct Item {
        abi::ThreadRecord record;
        State state;
        uint32_t threadBegin;  // the items of its hardware thread
        uint32_t threadEnd;
    };

    static void WINAPI FiberMain(void* group);

    void Suspend(State state);
    uint32_t ChooseNext();
    uint32_t FindReady(uint32_t begin, uint32_t end) const;
    uint32_t Release(State barrier, uint32_t begin, uint32_t end);
    void DeleteFibers();

    void* m_hostFiber = nullptr;
    std::vector<void*> m_fibers;  // kept for later groups and kernels
    uint32_t m_stackBytes = 0;

    abi::KernelEntry* m_entry = nullptr;
    std::vector<Item> m_items;
    uint32_t m_running = 0;
};

}  // namespace sim::gpu
