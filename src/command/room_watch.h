// The room of the process, and the wait for it. The room that a command needs (the address space, the driver's
// allocations, the units of the context's pools) is the process's, so one watch serves every queue of every context.
//
// Room comes only when something is given back: a driver allocation destroyed, pages kept for reuse or returned to the
// system, a region of a pool freed whole. An enqueue holds the memory of its command from the moment it begins to make
// the command until its queue has taken it, or until it has given up and freed what it held; while it makes the
// command, every queue may look empty to a thread that ran short for want of that memory. So a thread that waits for
// room is woken by each give-back, whoever brings it about, and by the end of each making that was going on when it
// ran short; not by a retirement that gives nothing back, nor by a making that began after its shortfall, whose memory
// was taken after it.
//
// The watch is never destroyed, since enqueues may still run while the library unloads. Its lock is a leaf: nothing is
// called under it but SetEvent.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "shared/source/critical_section.h"

namespace QUARN {

class CCompletionWait;
class COCLHostCommandQueue;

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

        // Only the first call ends it.
        void End();

    private:
        friend CRoomWatch;

        CRoomWatch* m_watch;
        uint64_t m_number = 0;
        Making* m_previous = nullptr;
        Making* m_next = nullptr;
    };

    // A thread that waits for room, woken through an auto-reset event of its own for each give-back and for the end of
    // each making of `makings`.
    class [[nodiscard]] Waiter {
    public:
        Waiter(CRoomWatch& watch, HANDLE wake, const Makings& makings);
        ~Waiter();
        Waiter(const Waiter&) = delete;
        Waiter& operator=(const Waiter&) = delete;

    private:
        friend CRoomWatch;

        CRoomWatch& m_watch;
        const HANDLE m_wake;
        const uint64_t m_lastBegun;
        Waiter* m_previous = nullptr;
        Waiter* m_next = nullptr;
    };

    CRoomWatch() = default;
    CRoomWatch(const CRoomWatch&) = delete;
    CRoomWatch& operator=(const CRoomWatch&) = delete;

    // The commands retired so far on any queue, so that an enqueue sees whether a callback may have run meanwhile.
    uint64_t RetiredCount() const { return m_retired; }
    void NoteRetirement() { ++m_retired; }

    // What has been given back so far: in the process, and by this thread.
    uint64_t GivenBack() const { return m_givenBack; }
    static uint64_t GivenBackByThisThread();
    // After anything was given back, so that those who wait for room look again. Takes no lock while nobody waits.
    void NoteGivenBack();

    // The makings going on now, but for `own` (null: none), which is going on.
    Makings MakingsNow(const Making* own = nullptr);
    // How many of `makings` are still going on.
    size_t CountGoingOn(const Makings& makings);

private:
    template <typename Node>
    struct List {
        Node* first = nullptr;
        Node* last = nullptr;

        void Append(Node& node);
        void Remove(Node& node);
    };

    CCriticalSection m_lock;
    std::atomic<uint64_t> m_retired = 0;
    std::atomic<uint64_t> m_givenBack = 0;
    std::atomic<size_t> m_waiterCount = 0;
    uint64_t m_lastBegun = 0;
    size_t m_goingOn = 0;
    // Oldest first, so in the order of their numbers.
    List<Making> m_makings;
    List<Waiter> m_waiters;
};

// The process's watch.
CRoomWatch& RoomWatch();

// What one try of an enqueue had seen of the process's room, so that its wait counts only what came after.
struct RoomMark {
    // When the try began to make its command, and so before it could run short: what the process, and this thread,
    // had given back. Once the try has ended, `ownGivenBack` is what it gave back itself as it let go of what it held,
    // which brings it no room that it lacked.
    uint64_t givenBack = 0;
    uint64_t ownGivenBack = 0;
    // The other makings, on any queue, that were going on at the first shortfall. Each of them may hold memory that
    // the try lacked, and gives it back or hands it to its queue when it ends.
    CRoomWatch::Makings makings;

    // Costs a look at two counters, whatever other threads do.
    static RoomMark Now();
    void NoteTryEnded() { ownGivenBack = CRoomWatch::GivenBackByThisThread() - ownGivenBack; }
};

// The wait for room of an enqueue that ran short of memory, after its try has ended. True once room may have come since
// `since`: something has been given back by another thread or by a retirement, or a making of `since.makings` has
// ended. On each pass it holds the platform's event-map lock while it gives the GPU what each host queue with unretired
// work can submit and retires what each has finished, and takes a use of each, let go after the lock. It waits, holding
// only its waiter entry in the watch, as long as room can still come: while a queue's oldest command in flight
// completes without the application (its wait list is done, or it retires without its stamp), a making of
// `since.makings` goes on, or kept pages are on their way back; and no longer than `wait` allows, counted from the
// first shortfall of the call. It sleeps on the wake event of such a queue, with `wake` (null: none), the caller's
// auto-reset event, which the watch sets; where the GPU's progress sets no event, it looks again after the host's
// slice. False at once when nothing can bring room.
bool WaitForRoom(CCompletionWait& wait, HANDLE wake, const RoomMark& since, const COCLHostCommandQueue* own);

}  // namespace QUARN
