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

#include <functional>

namespace QUARN {

// Runs `call` now when this thread holds no lock of the runtime and runs no kept call, and else as soon as it has
// let go of the last lock and the kept calls before it have run.
void RunOutsideLocks(std::function<void()> call);
// Whether this thread holds a lock of the runtime.
bool HoldsRuntimeLock();
// Whether this thread is running the calls that it kept, so that those that come due now wait for their turn.
bool IsRunningKeptCalls();

// For CCriticalSection, which counts every lock that the thread holds.
void NoteLockTaken();
void NoteLockReleased();

}  // namespace QUARN
