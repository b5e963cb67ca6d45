/*
 * Paces a wait in steps: the caller checks its own condition and calls Pause between checks, which
 * at first returns at once, then sleeps, and finally returns false.
 */
#include "command/completion_wait.h"

#include <utility>

namespace QUARN {
namespace {

constexpr uint32_t kPollsBeforeSleeping = 50;
constexpr uint64_t kTimeLimitMs = 600'000;

}  // namespace

void CCompletionWait::NoteProgress(uint64_t mark) {
    // An unchanged mark does nothing, so a first mark of 0, the initial value, does not restart
    // the limit.
    if (std::exchange(m_progressMark, mark) == mark) return;
    m_startMs = GetTickCount64();
    PollAgain();
}

bool CCompletionWait::IsOverdue() const { return GetTickCount64() - m_startMs > kTimeLimitMs; }

bool CCompletionWait::Pause(WaitingFor cause, HANDLE alsoWake) {
    if (m_polls < kPollsBeforeSleeping) {
        ++m_polls;
        return true;
    }
    if (IsOverdue()) return false;

    const DWORD sliceMs = cause == WaitingFor::Gpu ? kWaitSliceMs : kHostSliceMs;
    if (m_wakeEvent) {
        const HANDLE events[] = {m_wakeEvent.get(), alsoWake};
        WaitForMultipleObjects(alsoWake ? 2 : 1, events, FALSE, sliceMs);
    } else if (alsoWake) {
        WaitForSingleObject(alsoWake, sliceMs);
    } else {
        Sleep(0);
    }
    return true;
}

}  // namespace QUARN
