#include "command/room_watch.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "command/completion_wait.h"
#include "command/host_queue.h"
#include "shared/source/immortal.h"
#include "shared/source/page_reserve.h"
#include "shared/source/platform.h"

namespace QUARN {
namespace {

Immortal<CRoomWatch> g_roomWatch;
thread_local uint64_t t_givenBack = 0;

}  // namespace

template <typename Node>
void CRoomWatch::List<Node>::Append(Node& node) {
    node.m_previous = last;
    (last ? last->m_next : first) = &node;
    last = &node;
}

template <typename Node>
void CRoomWatch::List<Node>::Remove(Node& node) {
    (node.m_previous ? node.m_previous->m_next : first) = node.m_next;
    (node.m_next ? node.m_next->m_previous : last) = node.m_previous;
}

CRoomWatch::Making::Making(CRoomWatch& watch) : m_watch(&watch) {
    const CScopedLock lock(watch.m_lock);
    m_number = ++watch.m_lastBegun;
    ++watch.m_goingOn;
    watch.m_makings.Append(*this);
}

// Only those that ran short while it went on may lack what it held.
void CRoomWatch::Making::End() {
    CRoomWatch* const watch = std::exchange(m_watch, nullptr);
    if (!watch) return;
    const CScopedLock lock(watch->m_lock);
    watch->m_makings.Remove(*this);
    --watch->m_goingOn;
    for (const Waiter* waiter = watch->m_waiters.first; waiter; waiter = waiter->m_next) {
        if (m_number <= waiter->m_lastBegun) SetEvent(waiter->m_wake);
    }
}

CRoomWatch::Waiter::Waiter(CRoomWatch& watch, HANDLE wake, const Makings& makings)
    : m_watch(watch), m_wake(wake), m_lastBegun(makings.lastBegun) {
    if (!m_wake) return;
    const CScopedLock lock(m_watch.m_lock);
    m_watch.m_waiters.Append(*this);
    ++m_watch.m_waiterCount;
}

CRoomWatch::Waiter::~Waiter() {
    if (!m_wake) return;
    const CScopedLock lock(m_watch.m_lock);
    m_watch.m_waiters.Remove(*this);
    --m_watch.m_waiterCount;
}

uint64_t CRoomWatch::GivenBackByThisThread() { return t_givenBack; }

// A waiter counts itself before it looks at the count of what was given back, so that it either sees this give-back
// or is woken by it.
void CRoomWatch::NoteGivenBack() {
    ++t_givenBack;
    ++m_givenBack;
    if (m_waiterCount == 0) return;
    const CScopedLock lock(m_lock);
    for (const Waiter* waiter = m_waiters.first; waiter; waiter = waiter->m_next) SetEvent(waiter->m_wake);
}

CRoomWatch::Makings CRoomWatch::MakingsNow(const Making* own) {
    const CScopedLock lock(m_lock);
    return {.lastBegun = m_lastBegun, .count = m_goingOn - (own && own->m_watch == this ? 1 : 0)};
}

// Those that began up to `lastBegun` and are still listed were going on at that moment too; they are the oldest.
size_t CRoomWatch::CountGoingOn(const Makings& makings) {
    const CScopedLock lock(m_lock);
    size_t count = 0;
    for (const Making* making = m_makings.first; making && making->m_number <= makings.lastBegun;) {
        ++count;
        making = making->m_next;
    }
    return count;
}

CRoomWatch& RoomWatch() { return *g_roomWatch; }

RoomMark RoomMark::Now() {
    return {.givenBack = RoomWatch().GivenBack(), .ownGivenBack = CRoomWatch::GivenBackByThisThread()};
}

// The limit is not moved by progress, since whatever comes of it ends the wait. Under the event-map lock no command is
// accepted or retires, so that what the wait finds there holds all at once. The uses of the queues are given up only
// after the lock, so that a queue that a callback released meanwhile is destroyed outside it.
bool WaitForRoom(CCompletionWait& wait, HANDLE wake, const RoomMark& since, const COCLHostCommandQueue* own) {
    CRoomWatch& watch = RoomWatch();
    // Registered before the first look, so that what comes after that look wakes it.
    const CRoomWatch::Waiter waiter(watch, wake, since.makings);
    wait.PollAgain();
    for (;;) {
        WaitingFor cause = WaitingFor::Gpu;
        {
            std::vector<InternalRef<COCLHostCommandQueue>> queues;
            const CScopedLock lock(PlatformInstance.EventMapLock());
            queues = COCLHostCommandQueue::TakeUsesOfBusyQueues();
            // Retired first, so that a pending command whose wait list that completes is submitted in this pass.
            for (const auto& queue : queues) queue->UpdateCompleted();
            for (const auto& queue : queues) {
                if (!queue->IsPendingEmpty()) queue->ProcessWithoutWaiting();
            }
            // Read first, so that a block that is no longer underway has been counted as given back.
            const uint32_t pagesUnderway = CountPagesUnderway();
            if (watch.GivenBack() - since.givenBack > since.ownGivenBack) return true;
            const size_t makings = watch.CountGoingOn(since.makings);
            if (makings < since.makings.count) return true;
            const auto completes = [](const auto& queue) { return queue->CanCompleteOldest(); };
            const auto ownQueue = std::ranges::find(queues, own, &InternalRef<COCLHostCommandQueue>::get);
            const auto completing =
                ownQueue != queues.end() && completes(*ownQueue) ? ownQueue : std::ranges::find_if(queues, completes);
            if (completing != queues.end()) {
                // Its completion sets its wake event, whoever retires it; in polling mode it has none.
                wait.UseWakeEvent((*completing)->GetWakeEvent());
                if (!(*completing)->GetWakeEvent()) cause = WaitingFor::Host;
            } else {
                if (makings == 0 && pagesUnderway == 0) return false;
                // The watch sets `wake` for the end of a making and for pages given back.
                wait.UseWakeEvent(nullptr);
                if (!wake) cause = WaitingFor::Host;
            }
        }
        if (!wait.Pause(cause, wake)) return false;
    }
}

}  // namespace QUARN
