// What a wait for room on a queue watches besides the GPU. An enqueue holds the memory of its command from the moment
// it begins to make the command until the queue has taken it, or until it has given up and freed what it held. While
// it makes the command, the queue may look empty to a thread that ran short for want of that memory. Threads that
// wait for room are woken by each retirement on the queue and by the end of each making, whoever brings them about.
//
// The queue owns it. Its lock is the innermost of the queue's: nothing is called under it but SetEvent.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "shared/source/critical_section.h"

namespace QUARN {

class CRoomWatch {
public:
    // The makings that were going on at some moment: those that began up to `lastBegun`, `count` of them.
    struct Makings {
        uint64_t lastBegun = 0;
        size_t count = 0;
    };

    // One enqueue's making. It never moves, since the watch links it in place.
    class [[nodiscard]] Making {
    public:
        explicit Making(CRoomWatch& watch);
        ~Making() { End(); }
        Making(const Making&) = delete;
        Making& operator=(const Making&) = delete;

        // The other makings as this one ends, so that a wait that follows counts only those. Only the first call ends.
        Makings End();

    private:
        friend CRoomWatch;

        CRoomWatch* m_watch;
        uint64_t m_number = 0;
        Making* m_previous = nullptr;
        Making* m_next = nullptr;
    };

    // A thread that waits for room, woken through an auto-reset event of its own.
    class [[nodiscard]] Waiter {
    public:
        Waiter(CRoomWatch& watch, HANDLE wake);
        ~Waiter();
        Waiter(const Waiter&) = delete;
        Waiter& operator=(const Waiter&) = delete;

    private:
        friend CRoomWatch;

        CRoomWatch& m_watch;
        const HANDLE m_wake;
        Waiter* m_previous = nullptr;
        Waiter* m_next = nullptr;
    };

    CRoomWatch() = default;
    CRoomWatch(const CRoomWatch&) = delete;
    CRoomWatch& operator=(const CRoomWatch&) = delete;

    Makings MakingsNow();
    // How many of `makings` are still going on.
    size_t CountGoingOn(const Makings& makings);
    // After a retirement, so that those who wait for room look again.
    void WakeWaiters();

private:
    template <typename Node>
    struct List {
        Node* first = nullptr;
        Node* last = nullptr;

        void Append(Node& node);
        void Remove(Node& node);
    };

    CCriticalSection m_lock;
    uint64_t m_lastBegun = 0;
    // Oldest first, so in the order of their numbers.
    List<Making> m_makings;
    List<Waiter> m_waiters;
};

}  // namespace QUARN
