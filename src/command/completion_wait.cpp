#include "command/completion_wait.h"

#include <utility>

namespace QUARN {
namespace {

constexpr uint32_t kPollsBeforeSleeping = 50;
constexpr uint64_t kTimeLimitMs = 600'000;

}  // namespace

void CCompletionWait::NoteProgress(uint64_t mark) {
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

    if (m_wakeEvent) {
        const HANDLE events[] = {m_wakeEvent.get(), alsoWake};
        WaitForMultipleObjects(alsoWake ? 2 : 1, events, FALSE, cause == WaitingFor::Gpu ? kWaitSliceMs : kHostSliceMs);
    } else if (alsoWake) {
        // Nothing tells of the GPU's progress, which is looked at again after the host's slice.
        WaitForSingleObject(alsoWake, kHostSliceMs);
    } else {
        Sleep(0);
    }
    return true;
}

}  // namespace QUARN
