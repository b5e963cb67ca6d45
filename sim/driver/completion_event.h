// The event that tells user mode that the GPU has finished something. All contexts share it, since a thread may wait on
// its own queue's event for another queue's work.
//
// Any number of threads wait on it. A plain auto-reset signal would wake one of them, and an event that stays set would
// make them all spin. So each completion sets it until every waiter is out and leaves one signal for a thread that has
// looked at its stamp but not yet begun to wait. In case there are several such threads, this is repeated at growing
// intervals for two seconds. A test may ask instead for the plain signal, once per completion, as a driver may give.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace sim::driver {

// Lives as long as the process.
class CompletionEvent {
public:
    // A handle for the caller to close, or null.
    HANDLE Open();
    void Signal();
    void SignalOncePerCompletion(bool once) { m_once = once; }

private:
    void WakeWaiters();
    [[noreturn]] void RepeatSignals();

    const HANDLE m_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::mutex m_mutex;
    std::condition_variable m_news;
    std::atomic<bool> m_hasNews = false;
    std::atomic<bool> m_once = false;
    bool m_repeaterStarted = false;
};

}  // namespace sim::driver
