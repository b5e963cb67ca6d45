/*
 * Schedules the work items of a group cooperatively, one fiber per item. Prepare builds the items
 * and enough stacks, and Run makes all items ready and switches to the first. An item gives way
 * only in Suspend, at a barrier or when finished, where ChooseNext picks the successor; when none
 * is left, control returns to Run on the host fiber. Item i always runs on fiber i, and m_running
 * must name it before each switch.
 */
#include "sim/gpu/fiber_group.h"

#include <algorithm>
#include <bit>

#include "sim/gpu/bits.h"
#include "sim/gpu/fault.h"

namespace sim::gpu {
namespace {

constexpr uint32_t kServiceStackBytes = 32 * 1024;
constexpr uint32_t kGuardPagesBytes = 16 * 1024;  // what Windows needs below a committed stack
constexpr uint32_t kStackGranularity = 64 * 1024;

}  // namespace

FiberGroup::~FiberGroup() {
    // This must run on the host fiber, because deleting the running fiber ends the thread.
    DeleteFibers();
    if (m_hostFiber) ConvertFiberToThread();
}

void FiberGroup::DeleteFibers() {
    for (void* fiber : m_fibers) DeleteFiber(fiber);
    m_fibers.clear();
}

void FiberGroup::Prepare(std::span<const abi::ThreadRecord> threads, abi::KernelEntry* entry, uint32_t stackBytes) {
    m_entry = entry;
    m_items.clear();
    for (const abi::ThreadRecord& thread : threads) {
        const uint32_t begin = m_items.size();
        const uint32_t end = begin + std::popcount(thread.executionMask);
        // Takes the lowest set lane each time: mask 0b1011 gives three items with run masks 1, 2
        // and 8, all with the range 0 to 3, and the next thread's items begin at 3.
        for (uint32_t lanes = thread.executionMask; lanes != 0; lanes &= lanes - 1) {
            m_items.push_back({.record = thread, .threadBegin = begin, .threadEnd = end});
            m_items.back().record.runMask = lanes & -lanes;
        }
    }

    if (!m_hostFiber) m_hostFiber = ConvertThreadToFiber(nullptr);
    // Stacks only grow: 20000 bytes of kernel stack need 69152 in all, rounded up to 131072.
    // Smaller fibers cannot be enlarged, so they are replaced.
    if (const uint32_t needed = AlignUp(stackBytes + kServiceStackBytes + kGuardPagesBytes, kStackGranularity);
        needed > m_stackBytes) {
        DeleteFibers();
        m_stackBytes = needed;
    }
    // With the room reserved, push_back cannot throw and lose a fiber just created.
    m_fibers.reserve(m_items.size());
    while (m_fibers.size() < m_items.size()) {
        // Kernel code does not probe its stack, so all of it is committed.
        void* fiber =
            m_hostFiber ? CreateFiberEx(m_stackBytes - kGuardPagesBytes, m_stackBytes, 0, FiberMain, this) : nullptr;
        if (!fiber) throw Fault(Printed("no room for %zu stacks of %u bytes", m_items.size(), m_stackBytes));
        m_fibers.push_back(fiber);
    }
}

void FiberGroup::Run(const uint32_t (&groupId)[3]) {
    if (m_items.empty()) return;
    for (Item& item : m_items) {
        std::ranges::copy(groupId, item.record.groupId);
        item.state = State::Ready;
    }
    m_running = 0;
    SwitchToFiber(m_fibers[m_running]);
}

// Windows aligns a new stack to 4 bytes only; kernel code needs 16.
[[gnu::force_align_arg_pointer]] void WINAPI FiberGroup::FiberMain(void* group) {
    auto& self = *static_cast<FiberGroup*>(group);
    // Returning from a fiber's function would end the thread, so a finished fiber parks in Suspend
    // and runs the entry again for the next group.
    for (;;) {
        self.m_entry(&self.m_items[self.m_running].record);
        self.Suspend(State::Finished);
    }
}

void FiberGroup::Suspend(State state) {
    const uint32_t suspended = m_running;
    m_items[suspended].state = state;
    m_running = ChooseNext();
    // An item alone in its thread is released from a thread barrier at once and goes on without a
    // switch.
    if (m_running != suspended) SwitchToFiber(m_running < m_items.size() ? m_fibers[m_running] : m_hostFiber);
}

// Items take turns in order, and a hardware thread is left only when none of its items waits for the others.
uint32_t FiberGroup::ChooseNext() {
    const Item& item = m_items[m_running];
    const uint32_t count = m_items.size();
    if (const uint32_t next = FindReady(m_running + 1, item.threadEnd); next < item.threadEnd) return next;
    if (const uint32_t next = Release(State::AtThreadBarrier, item.threadBegin, item.threadEnd);
        next < item.threadEnd) {
        return next;
    }
    if (const uint32_t next = FindReady(item.threadEnd, count); next < count) return next;
    // Reached when every item is finished or at the group barrier. If all are finished, this
    // returns `count`, which Suspend takes as the host fiber.
    return Release(State::AtGroupBarrier, 0, count);
}

// Returns `end` when there is none.
uint32_t FiberGroup::FindReady(uint32_t begin, uint32_t end) const {
    while (begin < end && m_items[begin].state != State::Ready) ++begin;
    return begin;
}

// Returns the first item released, or `end`.
uint32_t FiberGroup::Release(State barrier, uint32_t begin, uint32_t end) {
    for (uint32_t index = begin; index < end; ++index) {
        if (m_items[index].state == barrier) m_items[index].state = State::Ready;
    }
    return FindReady(begin, end);
}

}  // namespace sim::gpu
