/*
 * Wakes the threads that wait on one auto-reset event, first on the signalling thread and then
 * again from a detached one. Signal raises m_hasNews to start the repeater, which clears it after
 * a first pause and starts its intervals afresh when it is raised again. The mutex guards the
 * repeater's start and its sleep.
 */
#include "sim/driver/completion_event.h"

#include <chrono>
#include <thread>

namespace sim::driver {

HANDLE CompletionEvent::Open() {
    const std::lock_guard lock(m_mutex);
    if (!m_repeaterStarted) std::thread(&CompletionEvent::RepeatSignals, this).detach();
    m_repeaterStarted = true;

    const HANDLE process = GetCurrentProcess();
    HANDLE handle = nullptr;
    DuplicateHandle(process, m_event, process, &handle, 0, FALSE, DUPLICATE_SAME_ACCESS);
    return handle;
}

void CompletionEvent::Signal() {
    if (m_once) {
        SetEvent(m_event);
        return;
    }
    WakeWaiters();
    if (m_hasNews.exchange(true)) return;
    // The flag is set before the mutex is taken, so the repeater cannot miss it between its check
    // and its sleep.
    const std::lock_guard lock(m_mutex);
    m_news.notify_one();
}

void CompletionEvent::WakeWaiters() {
    // The bound is for waiters that come straight back because their own work is not done.
    constexpr int kMaxWakes = 64;
    for (int wakes = 0; wakes < kMaxWakes; ++wakes) {
        SetEvent(m_event);
        // This wait takes the signal back if no thread was released by it.
        const bool nobodyTookIt = WaitForSingleObject(m_event, 0) == WAIT_OBJECT_0;
        if (nobodyTookIt) break;
    }
    SetEvent(m_event);
}

void CompletionEvent::RepeatSignals() {
    constexpr std::chrono::milliseconds kFirstInterval{1};
    constexpr std::chrono::milliseconds kLastInterval{1024};
    const auto hasNews = [this] { return m_hasNews.load(); };

    std::unique_lock lock(m_mutex);
    for (;;) {
        m_news.wait(lock, hasNews);
        // Completions during this first interval cost the GPU's thread no notification.
        lock.unlock();
        std::this_thread::sleep_for(kFirstInterval);
        lock.lock();
        m_hasNews = false;
        auto interval = kFirstInterval;
        do {
            if (!m_once) WakeWaiters();
            interval *= 2;
        } while (interval <= kLastInterval && !m_news.wait_for(lock, interval, hasNews));
    }
}

}  // namespace sim::driver
