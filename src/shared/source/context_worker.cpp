#include "shared/source/context_worker.h"

#include <process.h>

#include "command/event.h"
#include "command/host_queue.h"
#include "instrumentation/debug_settings.h"
#include "shared/source/page_reserve.h"
#include "windows/headers/os_interface.h"

namespace QUARN {
namespace {

constexpr DWORD kStopTimeLimitMs = 120'000;
// Time for a finished worker to leave the library's code. Inside FreeLibrary that is all it can do: a thread needs the
// loader lock to end.
constexpr DWORD kThreadExitTimeLimitMs = 1000;

thread_local const CContextWorker* t_worker = nullptr;

}  // namespace

bool WorkerThread::HasEnded() const { return WaitForSingleObject(thread.get(), 0) == WAIT_OBJECT_0; }

bool WorkerThread::AwaitEnd() const {
    const HANDLE ends[] = {thread.get(), finished.get()};
    if (WaitForMultipleObjects(std::size(ends), ends, FALSE, kStopTimeLimitMs) == WAIT_TIMEOUT) return false;
    WaitForSingleObject(thread.get(), kThreadExitTimeLimitMs);
    return true;
}

CContextWorker::CContextWorker() = default;

// The lists are empty except at unload, when the application has left work behind.
CContextWorker::~CContextWorker() {
    m_stop = true;
    for (COCLHostCommandQueue* queue : std::exchange(m_flushList, {})) queue->Dispose();
    std::exchange(m_keptQueues, {});
}

bool CContextWorker::Init() {
    m_wakeEvent.reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    m_thread.finished.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    return m_wakeEvent && m_thread.finished;
}

bool CContextWorker::Stop() {
    {
        const CScopedLock lock(m_lock);
        m_stop = true;
        if (!m_thread.thread) return true;
    }
    SetEvent(m_wakeEvent.get());
    return m_thread.AwaitEnd();
}

bool CContextWorker::IsCurrentThread() const { return t_worker == this; }

WorkerThread CContextWorker::HandOverThread() {
    const CScopedLock lock(m_lock);
    m_stop = true;
    return std::move(m_thread);
}

void CContextWorker::EndWith(std::unique_ptr<COCLContext> context) { m_ownContext = std::move(context); }

void CContextWorker::OfferCompletionEvent(const WakeEvent& event) {
    const CScopedLock lock(m_lock);
    if (!m_completionEvent) m_completionEvent = event;
}

void CContextWorker::AddToFlushList(COCLHostCommandQueue& queue) {
    const CScopedLock lock(m_lock);
    m_flushList.insert(&queue);
    WakeWorker();
}

void CContextWorker::RemoveFromFlushList(COCLHostCommandQueue& queue) {
    const CScopedLock lock(m_lock);
    m_flushList.erase(&queue);
}

bool CContextWorker::KeepUntilIdle(COCLHostCommandQueue& queue) {
    const CScopedLock lock(m_lock);
    if (m_stop) return false;
    m_keptQueues.push_back(TakeUse(queue));
    WakeWorker();
    return true;
}

void CContextWorker::AddEventCallback(COCLEvent& event, cl_int type, EventNotifyFunction notify, void* userData) {
    auto record = std::make_unique<EventCallbackRecord>(TakeInternalRef(event), type, notify, userData);
    const CScopedLock lock(m_lock);
    const EventCallbackRecord* key = record.get();
    m_newCallbacks.emplace(key, std::move(record));
    event.AddCallback();
    WakeWorker();
}

void CContextWorker::WakeIfStarted() {
    const CScopedLock lock(m_lock);
    if (m_thread.thread) SetEvent(m_wakeEvent.get());
}

// When the thread cannot be started the work stays listed, and the next call tries again.
void CContextWorker::WakeWorker() {
    if (m_thread.thread) {
        SetEvent(m_wakeEvent.get());
    } else if (!m_stop) {
        m_thread.thread.reset(
            reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ContextWorkerThreadProc, this, 0, nullptr)));
    }
}

// The context's last reference may go on this thread, whose cycle then destroys nothing: the destruction stops the
// cycle, and the context goes once the cycle is over.
unsigned __stdcall CContextWorker::ContextWorkerThreadProc(void* argument) {
    CContextWorker& worker = *static_cast<CContextWorker*>(argument);
    // The event stays open until the thread has set it, whoever owns it by then.
    const HANDLE finished = worker.m_thread.finished.get();
    t_worker = &worker;
    StartNoGiverOnThisThread();
    while (!worker.m_stop) {
        IgnoreOutOfMemory([&] {
            const bool removed = worker.FlushPendingQueues();
            const bool letGo = worker.SeeKeptQueuesThrough();
            const bool fired = worker.FireDueEventCallbacks();
            if (!removed && !letGo && !fired && !worker.m_stop) worker.WaitForWork();
        });
    }
    t_worker = nullptr;
    // With the context goes the worker.
    std::unique_ptr<COCLContext> own = std::move(worker.m_ownContext);
    own.reset();
    SetEvent(finished);
    return 0;
}

COCLHostCommandQueue* CContextWorker::NextQueueToFlush(COCLHostCommandQueue* previous) {
    const CScopedLock lock(m_lock);
    const auto next = m_flushList.upper_bound(previous);
    return next == m_flushList.end() ? nullptr : *next;
}

// True when a queue has left the list. The list may change at every step, so the walk goes by key.
bool CContextWorker::FlushPendingQueues() {
    m_awaitedWork = nullptr;
    if (!NextQueueToFlush(nullptr)) return false;

    bool removed = false;
    const CScopedLock lock(PlatformInstance.EventMapLock());
    for (COCLHostCommandQueue* queue = nullptr; (queue = NextQueueToFlush(queue)) != nullptr;) {
        const auto use = TakeUse(*queue);
        if (queue->NeedsSubmit()) {
            if (WakeEvent awaited = queue->ProcessWithoutWaiting()) m_awaitedWork = std::move(awaited);
        }
        if (queue->NeedsSubmit()) continue;
        RemoveFromFlushList(*queue);
        removed = true;
    }
    return removed;
}

// True when a queue was let go. The list is taken out, so that m_lock is not held across the queues' calls; the uses of
// the queues that are idle go only after the event-map lock, since the last of them destroys its queue.
bool CContextWorker::SeeKeptQueuesThrough() {
    std::vector<InternalRef<COCLHostCommandQueue>> kept;
    {
        const CScopedLock lock(m_lock);
        kept.swap(m_keptQueues);
    }
    if (kept.empty()) return false;
    std::vector<InternalRef<COCLHostCommandQueue>> idle;
    {
        const CScopedLock lock(PlatformInstance.EventMapLock());
        for (InternalRef<COCLHostCommandQueue>& queue : kept) {
            if (!queue->IsPendingEmpty()) {
                if (WakeEvent awaited = queue->ProcessWithoutWaiting()) m_awaitedWork = std::move(awaited);
            }
            queue->UpdateCompleted();
            if (queue->IsIdle()) {
                idle.push_back(std::move(queue));
            } else if (!queue->NothingInFlight()) {
                m_awaitedWork = queue->GetWakeEvent();
            }
        }
    }
    std::erase(kept, nullptr);
    const CScopedLock lock(m_lock);
    m_keptQueues.insert(m_keptQueues.end(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    return !idle.empty();
}

bool CContextWorker::FireDueEventCallbacks() {
    {
        const CScopedLock lock(m_lock);
        m_waitingCallbacks.merge(m_newCallbacks);
    }
    const size_t fired = std::erase_if(m_waitingCallbacks, [](const CallbackList::value_type& entry) {
        const EventCallbackRecord& callback = *entry.second;
        const cl_int status = callback.event->UpdateStatus();
        if (status > callback.type && status >= CL_COMPLETE) return false;
        callback.notify(callback.event->Handle(), status, callback.userData);
        callback.event->RemoveCallback();
        return true;
    });
    return fired != 0;
}

void CContextWorker::WaitForWork() {
    HANDLE events[3]{m_wakeEvent.get()};
    DWORD count = 1;
    bool hasWork = false;
    {
        const CScopedLock lock(m_lock);
        if (m_completionEvent) events[count++] = m_completionEvent.get();
        if (m_awaitedWork && m_awaitedWork != m_completionEvent) events[count++] = m_awaitedWork.get();
        hasWork = !m_flushList.empty() || !m_keptQueues.empty() || !m_waitingCallbacks.empty();
    }

    if (!hasWork) {
        // New work sets the worker's own event, so completions that concern nobody here do not wake it.
        WaitForSingleObject(events[0], INFINITE);
    } else if (DebugSettingsInstance.EventDrivenCompletion != 0 && !OsInterfaceInstance.IsPollingMode()) {
        WaitForMultipleObjects(count, events, FALSE, m_watchesFences ? kHostSliceMs : kWaitSliceMs);
    } else {
        Sleep(0);
    }
}

}  // namespace QUARN
