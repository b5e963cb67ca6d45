// The pacing of every wait for the GPU: poll a while, then sleep on the queue's wake event, and give up after 600 s.
//
//     for (CCompletionWait wait(wakeEvent); !IsDone();) {
//         if (!wait.Pause()) return CL_OUT_OF_RESOURCES;
//     }
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

namespace QUARN {

// The event that the driver signals when a batch is done. The queue, its events and the worker share it, because
// any of them may be waited on after the others are gone. Null when completion is not event-driven.
using WakeEvent = std::shared_ptr<void>;

inline constexpr DWORD kWaitSliceMs = 2000;
inline constexpr DWORD kHostSliceMs = 1;

// Who will end a wait. Only the GPU signals the wake event, so a wait for the host looks more often.
enum class WaitingFor { Gpu, Host };

class CCompletionWait {
public:
    explicit CCompletionWait(WakeEvent wakeEvent) : m_wakeEvent(std::move(wakeEvent)) {}

    // False once the time is up. `alsoWake` (null: none) is an event that ends a sleep on the wake event as well.
    // Without a wake event it sleeps on `alsoWake` alone, else it only yields. A wait for what no event tells of, such
    // as the GPU's progress in polling mode, says that it waits for the host, and so sleeps only for the host's slice.
    [[nodiscard]] bool Pause(WaitingFor cause = WaitingFor::Gpu, HANDLE alsoWake = nullptr);
    // After progress, more is likely to follow soon.
    void PollAgain() { m_polls = 0; }
    // Whether the time is up. Pause looks only once it has polled a while, so a caller that comes back after each bit
    // of progress looks itself.
    [[nodiscard]] bool IsOverdue() const;
    // For a wait whose limit counts from the last progress. `mark` is any number that changes with that.
    void NoteProgress(uint64_t mark);
    void UseWakeEvent(WakeEvent wakeEvent) { m_wakeEvent = std::move(wakeEvent); }

private:
    WakeEvent m_wakeEvent;
    uint64_t m_startMs = GetTickCount64();
    uint64_t m_progressMark = 0;
    uint32_t m_polls = 0;
};

}  // namespace QUARN
