// What a wait for room watches besides the GPU. The room that a command needs (the address space, the driver's
// allocations) is the process's, so one watch serves every queue of every context. An enqueue holds the memory of its
// command from the moment it begins to make the command until its queue has taken it, or until it has given up and
// freed what it held. While it makes the command, every queue may look empty to a thread that ran short for want of
// that memory. Threads that wait for room are woken by each retirement and by the end of each making in the process,
// whoever brings them about.
//
// It is never destroyed, since enqueues may still run while the library unloads. Its lock is a leaf: nothing is called
// under it but SetEvent.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "shared/source/critical_section.h"

namespace QUARN {

class CRoomWatch {
public:
    // The makings that were going on at some moment: those that began up to `lastBegun`, `count` of them; and how
    // many makings had ended by then.
    struct Makings {
        uint64_t lastBegun = 0;
        size_t count = 0;
        uint64_t ended = 0;
    };

    // One enqueue's making. It never moves, since the watch links it in place.
    class [[nodiscard]] Making {
    public:
        explicit Making(CRoomWatch& watch);
        ~Making() { End(); }
        Making(const Making&) = delete;
        Making& operator=(const Making&) = delete;

        // Only the first call ends it.
        void End();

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

    // The commands retired so far on any queue, so that a wait sees what came after it ran short, whichever thread
    // brought it about.
    uint64_t RetiredCount() const { return m_retired; }
    // The makings going on now, but for `own` (null: none), which is going on: what an enqueue that has just run short
    // may wait for. One that begins later takes its memory after the shortfall, so its end brings no room that the
    // enqueue lacked.
    Makings MakingsNow(const Making* own = nullptr);
    // How many of `makings` are still going on.
    size_t CountGoingOn(const Makings& makings);
    // After a retirement, so that those who wait for room look again.
    void NoteRetirement();

private:
    template <typename Node>
    struct List {
        Node* first = nullptr;
        Node* last = nullptr;

        void Append(Node& node);
        void Remove(Node& node);
    };

    void WakeWaiters();

    CCriticalSection m_lock;
    std::atomic<uint64_t> m_retired = 0;
    uint64_t m_lastBegun = 0;
    uint64_t m_ended = 0;
    // Oldest first, so in the order of their numbers.
    List<Making> m_makings;
    List<Waiter> m_waiters;
};

// The process's watch.
CRoomWatch& RoomWatch();

}  // namespace QUARN
