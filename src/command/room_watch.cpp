#include "command/room_watch.h"

#include <utility>

#include "shared/source/immortal.h"

namespace QUARN {
namespace {

Immortal<CRoomWatch> g_roomWatch;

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
    watch.m_makings.Append(*this);
}

void CRoomWatch::Making::End() {
    CRoomWatch* const watch = std::exchange(m_watch, nullptr);
    if (!watch) return;
    const CScopedLock lock(watch->m_lock);
    watch->m_makings.Remove(*this);
    ++watch->m_ended;
    // A waiter may have run short for want of what this one held.
    watch->WakeWaiters();
}

CRoomWatch::Waiter::Waiter(CRoomWatch& watch, HANDLE wake) : m_watch(watch), m_wake(wake) {
    if (!m_wake) return;
    const CScopedLock lock(m_watch.m_lock);
    m_watch.m_waiters.Append(*this);
}

CRoomWatch::Waiter::~Waiter() {
    if (!m_wake) return;
    const CScopedLock lock(m_watch.m_lock);
    m_watch.m_waiters.Remove(*this);
}

CRoomWatch::Makings CRoomWatch::MakingsNow(const Making* own) {
    const CScopedLock lock(m_lock);
    const size_t all = CountGoingOn({.lastBegun = m_lastBegun});
    return {.lastBegun = m_lastBegun, .count = all - (own && own->m_watch == this ? 1 : 0), .ended = m_ended};
}

// Those that began up to `lastBegun` and are still listed were going on at that moment too.
size_t CRoomWatch::CountGoingOn(const Makings& makings) {
    const CScopedLock lock(m_lock);
    size_t count = 0;
    for (const Making* making = m_makings.first; making && making->m_number <= makings.lastBegun;) {
        ++count;
        making = making->m_next;
    }
    return count;
}

void CRoomWatch::NoteRetirement() {
    const CScopedLock lock(m_lock);
    ++m_retired;
    WakeWaiters();
}

// Under the lock.
void CRoomWatch::WakeWaiters() {
    for (const Waiter* waiter = m_waiters.first; waiter; waiter = waiter->m_next) SetEvent(waiter->m_wake);
}

CRoomWatch& RoomWatch() { return *g_roomWatch; }

}  // namespace QUARN
