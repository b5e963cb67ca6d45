#include "shared/source/application_calls.h"

#include <memory>

namespace QUARN {
namespace {

// Plain values, so that looking at them costs no more than the lock itself. Each list is emptied before the count
// that keeps it comes back to 0, so no thread ends with calls left.
thread_local int t_heldLocks = 0;
thread_local bool t_running = false;
thread_local CKeptCall* t_first = nullptr;
thread_local CKeptCall* t_last = nullptr;
thread_local uint64_t t_keptCount = 0;

void RunKeptCalls() {
    t_running = true;
    while (CKeptCall* const kept = t_first) {
        t_first = kept->next;
        if (!t_first) t_last = nullptr;
        const std::unique_ptr<CKeptCall> owned(kept);
        try {
            owned->Run();
        } catch (const std::bad_alloc&) {
            // What a kept call of the runtime's own could not finish is lost, as it would be had it run at once.
        }
    }
    t_running = false;
}

}  // namespace

bool MustKeepCalls() { return t_heldLocks != 0 || t_running; }

void KeepCall(CKeptCall* kept) {
    (t_last ? t_last->next : t_first) = kept;
    t_last = kept;
    ++t_keptCount;
}

uint64_t CountKeptCalls() { return t_keptCount; }

bool HoldsRuntimeLock() { return t_heldLocks != 0; }

bool IsRunningKeptCalls() { return t_running; }

void NoteLockTaken() { ++t_heldLocks; }

void NoteLockReleased() {
    if (--t_heldLocks == 0 && t_first && !t_running) RunKeptCalls();
}

}  // namespace QUARN
