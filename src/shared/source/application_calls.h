// The application's code that the runtime calls (its callbacks) runs with none of the runtime's locks held. OpenCL asks
// the application to make its callbacks thread-safe, and a lock is how it does that: a callback that waited for a lock
// of the application while this thread held one of the runtime's would wait for good on a thread that holds the first
// and waits, inside the runtime, for the second.
//
// So a call that comes due while the thread holds a lock of the runtime is kept, and runs once the thread has let go of
// its last one: on the same thread, before the runtime's entry returns, in the order in which the calls came due. Those
// that a kept call makes due meanwhile run after it, not inside it, so that they never nest deeper than one. The
// runtime's own work that must not run under its locks (the destruction of a context, which waits for its worker)
// is kept the same way.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace QUARN {

// A call that waits for its thread to let go of the runtime's locks.
class CKeptCall {
public:
    virtual ~CKeptCall() = default;
    virtual void Run() = 0;

    CKeptCall* next = nullptr;
};

// Whether a call that comes due now has to wait for its turn.
bool MustKeepCalls();
// Takes `call`, which runs as soon as this thread has let go of its last lock and the kept calls before it have run.
void KeepCall(CKeptCall* call);

// Runs `call` now when this thread holds no lock of the runtime and runs no kept call, and else as soon as it has
// let go of the last lock and the kept calls before it have run. Nothing here throws: without memory to keep it, the
// call runs now, which is what it did before it could be kept. So the destructors that hand on the application's
// callbacks cannot fail.
template <typename Call>
void RunOutsideLocks(Call&& call) {
    using Stored = std::decay_t<Call>;
    static_assert(std::is_nothrow_constructible_v<Stored, Call&&>);
    struct Kept final : CKeptCall {
        explicit Kept(Call&& call) noexcept : stored(std::forward<Call>(call)) {}
        void Run() override { stored(); }
        Stored stored;
    };
    if (!MustKeepCalls()) return call();
    // A failed allocation constructs nothing, so `call` is still whole.
    Kept* const kept = new (std::nothrow) Kept(std::forward<Call>(call));
    if (!kept) return call();
    KeepCall(kept);
}

// How many calls this thread has kept so far, so that a caller can tell whether it made some due.
uint64_t CountKeptCalls();
// Whether this thread holds a lock of the runtime.
bool HoldsRuntimeLock();
// Whether this thread is running the calls that it kept, so that those that come due now wait for their turn.
bool IsRunningKeptCalls();

// For CCriticalSection, which counts every lock that the thread holds.
void NoteLockTaken();
void NoteLockReleased();

}  // namespace QUARN
