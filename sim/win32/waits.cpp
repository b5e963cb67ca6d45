// Locks, events, threads and the clock. One mutex guards every waitable object and the list of waiters. As on Windows,
// a signal is handed straight to the waiter that it releases: an auto-reset event stays set only when nobody waits.

#include <linux/futex.h>
#include <process.h>
#include <pthread.h>
#include <sched.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <span>

#include "sim/win32/layer.h"

namespace sim::win32 {
namespace {

// Implements Win32 waiting and time on Linux with futexes, pthreads and the monotonic clock. A
// wait call looks up its handles as shared pointers and passes them to one Dispatcher, which takes
// the signals at once or links a Waiter from the caller's stack and sleeps on its futex. SetEvent
// and the end of a thread go through Signal, which takes the signals on the waiter's behalf,
// unlinks it and wakes it. Deadlines, counters and tick counts read one clock, Now, which can be
// advanced or held; an advance wakes the sleepers to check their deadlines again.
constexpr uint64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr uint64_t kNanosecondsPerMillisecond = 1'000'000;
constexpr uint64_t kNever = UINT64_MAX;

// The rate from which the GPU's timestamp clock derives as exactly 12.5 MHz.
constexpr uint64_t kCounterFrequency = 3'125'000;

// Added to the real clock modulo 2^64, so it can also set the clock back: with the clock held at
// 100 and the real one at 150, lifting the hold stores 100 - 150, and 150 plus that is 100 again.
constinit std::atomic<uint64_t> g_clockAdvance = 0;
// While the clock is held, where it stands; else 0. g_clockMutex orders the changes of the two.
constinit std::atomic<uint64_t> g_heldClock = 0;
constinit std::mutex g_clockMutex;

uint64_t RealNow() {
    timespec time;
    clock_gettime(CLOCK_MONOTONIC, &time);
    return time.tv_sec * kNanosecondsPerSecond + time.tv_nsec;
}

uint64_t Now() {
    // Read once, since the hold may be lifted between the test and the use, and a second read
    // could then give 0.
    const uint64_t held = g_heldClock;
    return held != 0 ? held : RealNow() + g_clockAdvance;
}

// Once other threads can reach the object, `signalled` is touched only under the Dispatcher's
// mutex. Threads keep manualReset true, so a finished thread stays signalled and releases every
// later wait.
struct Waitable : Object {
    bool manualReset = true;
    bool signalled = false;
};

struct Event : Waitable {};

struct Thread : Waitable {
    unsigned(__stdcall* start)(void*) = nullptr;
    void* argument = nullptr;
    DWORD id = 0;
};

// Lives on the waiting thread's stack, so waiting never allocates.
struct Waiter {
    // The release owns bit 0 and is added once; clock steps add 2 and leave that bit alone. Two
    // steps and a release give 2 + 2 + 1 = 5, and 5 & 1 still shows the release.
    static constexpr uint32_t kReleased = 1;
    static constexpr uint32_t kClockStep = 2;

    std::span<const std::shared_ptr<Waitable>> objects;
    bool needsAll = false;
    uint64_t deadline = kNever;
    DWORD result = WAIT_TIMEOUT;
    std::atomic<uint32_t> word = 0;  // the futex
    Waiter* next = nullptr;
    uint32_t hold = 0;  // the hold that keeps it from returning, if any

    // Takes the signals that end the wait, if they are there.
    bool TryFinish() {
        const auto isSignalled = [](const auto& object) { return object->signalled; };
        const auto consume = [](const auto& object) { object->signalled = object->manualReset; };
        if (needsAll) {
            // Nothing is consumed until all objects are signalled, so a wait for all never takes
            // an auto-reset event while it lacks another.
            if (!std::ranges::all_of(objects, isSignalled)) return false;
            std::ranges::for_each(objects, consume);
            result = WAIT_OBJECT_0;
            return true;
        }
        const auto first = std::ranges::find_if(objects, isSignalled);
        if (first == objects.end()) return false;
        consume(*first);
        // The lowest index wins: with objects 1 and 2 signalled the result is WAIT_OBJECT_0 + 1,
        // and object 2 keeps its signal.
        result = WAIT_OBJECT_0 + (first - objects.begin());
        return true;
    }

    // Once kReleased is added the waiter may be gone; waking a dead address is harmless.
    void Wake(uint32_t reason) {
        void* const address = &word;
        word += reason;
        syscall(SYS_futex, address, FUTEX_WAKE_PRIVATE, 1);
    }
};

class Dispatcher {
public:
    // Offers the signal to the waiters, oldest first. An auto-reset event is cleared by the first
    // wait it completes, which ends the loop; a manual-reset one stays set and the loop visits
    // them all. The waiter is unlinked before Wake, because its stack frame may vanish right
    // after.
    void Signal(Waitable& object) {
        const std::lock_guard lock(m_mutex);
        object.signalled = true;
        for (Waiter** link = &m_waiters; *link && object.signalled;) {
            Waiter* const waiter = *link;
            if (waiter->TryFinish()) {
                *link = waiter->next;
                waiter->Wake(Waiter::kReleased);
            } else {
                link = &waiter->next;
            }
        }
    }

    DWORD Wait(std::span<const std::shared_ptr<Waitable>> objects, bool needsAll, DWORD milliseconds) {
        Waiter waiter{objects, needsAll};
        {
            const std::lock_guard lock(m_mutex);
            // A zero timeout only polls: the result is still WAIT_TIMEOUT unless TryFinish has set
            // it. Checking and linking under one lock leaves no gap in which a signal could be
            // missed.
            if (waiter.TryFinish() || milliseconds == 0) return waiter.result;
            if (milliseconds != INFINITE) waiter.deadline = Now() + milliseconds * kNanosecondsPerMillisecond;
            *LinkTo(nullptr) = &waiter;
        }
        if (!SleepUntilReleased(waiter)) {
            const std::lock_guard lock(m_mutex);
            // A signal may release the waiter between its timeout and this lock. Then it is
            // already unlinked and its result is set, so the wait counts as successful.
            if (!(waiter.word & Waiter::kReleased)) *LinkTo(&waiter) = waiter.next;
        }
        // Marked only while listed, so that the release or the lock above shows the mark.
        if (waiter.hold != 0) {
            ++m_heldWaiters;
            // Compares with the waiter's own hold, not with 0: if hold 3 is lifted and hold 4
            // starts before this thread runs, it still sees that its hold is over.
            for (uint32_t hold = m_hold; hold == waiter.hold; hold = m_hold) {
                syscall(SYS_futex, &m_hold, FUTEX_WAIT_PRIVATE, hold, nullptr);
            }
            --m_heldWaiters;
        }
        return waiter.result;
    }

    void HoldTimedWaiters(bool held) {
        const std::lock_guard lock(m_mutex);
        if (held == (m_hold != 0)) return;
        if (!held) {
            m_hold = 0;
            syscall(SYS_futex, &m_hold, FUTEX_WAKE_PRIVATE, INT32_MAX);
            return;
        }
        // Each hold gets a new number and marks only the timed waiters listed now; waits that
        // start later are not held. A marked wait can still finish, but does not return until the
        // hold is lifted.
        m_hold = ++m_lastHold;
        for (Waiter* waiter = m_waiters; waiter; waiter = waiter->next) {
            if (waiter->deadline != kNever) waiter->hold = m_hold;
        }
    }

    void NoteClockStep() {
        const std::lock_guard lock(m_mutex);
        for (Waiter* waiter = m_waiters; waiter; waiter = waiter->next) waiter->Wake(Waiter::kClockStep);
    }

    int CountTimedWaiters() {
        const std::lock_guard lock(m_mutex);
        const uint64_t now = Now();
        int count = 0;
        for (Waiter* waiter = m_waiters; waiter; waiter = waiter->next) {
            count += waiter->deadline != kNever && waiter->deadline > now;
        }
        return count;
    }

    int CountHeldTimedWaiters() const { return m_heldWaiters; }

private:
    Waiter** LinkTo(const Waiter* waiter) {
        Waiter** link = &m_waiters;
        while (*link != waiter) link = &(*link)->next;
        return link;
    }

    static bool SleepUntilReleased(Waiter& waiter) {
        for (;;) {
            // Read before the clock: if a step or a release comes after this, the word no longer
            // matches and FUTEX_WAIT returns at once instead of sleeping on a stale limit.
            const uint32_t word = waiter.word;
            if (word & Waiter::kReleased) return true;
            timespec limit{};
            if (waiter.deadline != kNever) {
                const uint64_t now = Now();
                if (now >= waiter.deadline) return false;
                limit.tv_sec = (waiter.deadline - now) / kNanosecondsPerSecond;
                limit.tv_nsec = (waiter.deadline - now) % kNanosecondsPerSecond;
            }
            syscall(SYS_futex, &waiter.word, FUTEX_WAIT_PRIVATE, word, waiter.deadline == kNever ? nullptr : &limit);
        }
    }

    std::mutex m_mutex;
    Waiter* m_waiters = nullptr;       // oldest first
    std::atomic<uint32_t> m_hold = 0;  // the hold of timed waiters that is on, else 0; the futex of those it holds
    uint32_t m_lastHold = 0;
    std::atomic<int> m_heldWaiters = 0;  // whose wait has ended, but whom the hold keeps in it
};

constinit Dispatcher g_dispatcher;

struct EventNames {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<Event>> events;
};

thread_local DWORD t_threadId = 0;
// Where EndThread goes, on a thread that _beginthreadex started.
thread_local jmp_buf* t_threadEnd = nullptr;

DWORD NextThreadId() {
    static constinit std::atomic<DWORD> last = 0;
    return last += 4;
}

// setjmp gives 0 at first and runs `start`; EndThread's longjmp makes it give 1, which skips
// `start`. Both ways continue in RunThread, so the thread is counted off and signalled either way.
void RunStart(unsigned(__stdcall* start)(void*), void* argument) {
    jmp_buf end;
    t_threadEnd = &end;
    if (setjmp(end) == 0) start(argument);
    t_threadEnd = nullptr;
}

void* RunThread(void* reference) {
    const std::unique_ptr<std::shared_ptr<Thread>> owner(static_cast<std::shared_ptr<Thread>*>(reference));
    Thread& thread = **owner;
    t_threadId = thread.id;
    RunStart(thread.start, thread.argument);
    // Counted off before the signal, so whoever waits for the thread finds the count already
    // lowered. `owner` keeps the Thread alive through Signal even if its handle has been closed.
    --g_live.threads;
    g_dispatcher.Signal(thread);
    return nullptr;
}

bool StartThread(const std::shared_ptr<Thread>& thread, size_t stackSize) {
    constexpr size_t kFullStack = 4 << 20;
    auto* const reference = new (std::nothrow) std::shared_ptr<Thread>(thread);
    if (!reference) return false;

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // A smaller request is raised to 4 MiB: asking for 64 KiB gives 4,194,304 bytes.
    pthread_attr_setstacksize(&attributes, std::max(stackSize, kFullStack));
    // Counted before the start, because the new thread may finish and count itself off before
    // pthread_create returns. If the start fails, the count and the reference are both taken back
    // here.
    ++g_live.threads;
    pthread_t id;
    const bool started = pthread_create(&id, &attributes, RunThread, reference) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) {
        --g_live.threads;
        delete reference;
    }
    return started;
}

// The pthread mutex lives in the bytes of the CRITICAL_SECTION itself, so the section must stay at
// one address from initialization to deletion.
pthread_mutex_t* MutexOf(LPCRITICAL_SECTION section) {
    static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION));
    return reinterpret_cast<pthread_mutex_t*>(section);
}

}  // namespace

void AdvanceClock(uint64_t milliseconds) {
    {
        const std::lock_guard lock(g_clockMutex);
        g_clockAdvance += milliseconds * kNanosecondsPerMillisecond;
        if (g_heldClock != 0) g_heldClock += milliseconds * kNanosecondsPerMillisecond;
    }
    // Called after g_clockMutex is released, so the two mutexes are never held together. Waiters
    // whose deadline has now passed wake and time out.
    g_dispatcher.NoteClockStep();
}

void HoldClock(bool held) {
    const std::lock_guard lock(g_clockMutex);
    if (held && g_heldClock == 0) {
        g_heldClock = Now();
    } else if (!held && g_heldClock != 0) {
        // The clock goes on from where it stands, so that it never runs back.
        g_clockAdvance = g_heldClock - RealNow();
        // Cleared last: a reader that finds 0 here also finds the new g_clockAdvance.
        g_heldClock = 0;
    }
}

void HoldTimedWaiters(bool held) { g_dispatcher.HoldTimedWaiters(held); }

int CountTimedWaiters() { return g_dispatcher.CountTimedWaiters(); }

int CountHeldTimedWaiters() { return g_dispatcher.CountHeldTimedWaiters(); }

void EndThread() {
    if (!t_threadEnd) {
        fputs("Win32 layer: only a thread that _beginthreadex started can end without returning\n", stderr);
        abort();
    }
    longjmp(*t_threadEnd, 1);
}

}  // namespace sim::win32

using namespace sim::win32;

// The mutex is recursive because a Windows critical section may be entered again by the thread
// that owns it.
BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD) {
    *MutexOf(section) = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    ++g_live.criticalSections;
    return TRUE;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_lock(MutexOf(section)); }

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_unlock(MutexOf(section)); }

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutex_destroy(MutexOf(section));
    --g_live.criticalSections;
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
    if (IsCallToFail(Fallible::EventCreation)) return Fail(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    return OrOutOfMemory<HANDLE>(nullptr, [&] {
        auto event = std::make_shared<Event>();
        event->manualReset = manualReset;
        event->signalled = initialState;
        // Clears the last error, so that after a success the caller can tell a new event from one
        // that already had the name.
        SetLastError(ERROR_SUCCESS);
        if (name) {
            auto& names = Immortal<EventNames>();
            const std::lock_guard lock(names.mutex);
            // The map holds weak pointers, so a name does not keep its event alive; dead names are
            // swept here. For a live name the caller gets that event, and its own manualReset and
            // initialState have no effect.
            std::erase_if(names.events, [](const auto& entry) { return entry.second.expired(); });
            auto& named = names.events[name];
            if (auto existing = named.lock()) return Fail(ERROR_ALREADY_EXISTS, AddHandle(std::move(existing)));
            named = event;
        }
        return AddHandle(std::move(event));
    });
}

BOOL WINAPI SetEvent(HANDLE handle) {
    const auto event = Find<Event>(handle);
    if (event) g_dispatcher.Signal(*event);
    return event != nullptr;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    const auto object = Find<Waitable>(handle);
    return object ? g_dispatcher.Wait({&object, 1}, false, milliseconds) : WAIT_FAILED;
}

DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS) return Fail(ERROR_INVALID_PARAMETER, WAIT_FAILED);
    // The Waiter refers to these pointers by span only, so they must outlive the wait; they also
    // keep the objects alive if a handle is closed meanwhile.
    std::shared_ptr<Waitable> objects[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < count; ++i) {
        objects[i] = Find<Waitable>(handles[i]);
        if (!objects[i]) return WAIT_FAILED;
    }
    return g_dispatcher.Wait({objects, count}, waitAll, milliseconds);
}

uintptr_t _beginthreadex(void*, unsigned stackSize, unsigned(__stdcall* start)(void*), void* argument, unsigned,
                         unsigned* threadId) {
    if (IsCallToFail(Fallible::ThreadStart)) return 0;
    return OrOutOfMemory<uintptr_t>(0, [&]() -> uintptr_t {
        const auto thread = std::make_shared<Thread>();
        thread->start = start;
        thread->argument = argument;
        thread->id = NextThreadId();
        if (threadId) *threadId = thread->id;
        // The handle exists before the thread runs, so a failed start only has to close it again.
        const HANDLE handle = AddHandle(thread);
        if (StartThread(thread, stackSize)) return reinterpret_cast<uintptr_t>(handle);
        CloseHandle(handle);
        return 0;
    });
}

DWORD WINAPI GetCurrentThreadId() {
    if (t_threadId == 0) t_threadId = NextThreadId();
    return t_threadId;
}

// A wait without objects can end only by its deadline, so INFINITE never returns, and AdvanceClock
// can cut a sleep short.
void WINAPI Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
    } else {
        g_dispatcher.Wait({}, false, milliseconds);
    }
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
    // One count is 1,000,000,000 / 3,125,000 = 320 ns, so 1 ms is 3125 counts.
    count->QuadPart = Now() / (kNanosecondsPerSecond / kCounterFrequency);
    return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (IsCallToFail(Fallible::CounterFrequency)) return FALSE;
    frequency->QuadPart = kCounterFrequency;
    return TRUE;
}

ULONGLONG WINAPI GetTickCount64() { return Now() / kNanosecondsPerMillisecond; }
