// A context's background thread. It submits the queues whose commands were waiting for events, and runs the event
// callbacks. It never waits for one queue, which would hold up the others and the callbacks. The thread starts on first
// need, and ends when the context goes: stopped by the thread that destroys it, or, when that is the worker itself,
// after it has destroyed the context on its way out. `m_lock` guards the lists and is never held across a call out.
#pragma once

#include <CL/cl.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "command/completion_wait.h"
#include "shared/source/context.h"
#include "shared/source/critical_section.h"
#include "shared/source/internal_ref.h"
#include "shared/source/unique_handle.h"
#include "shared/source/worker_thread.h"

namespace QUARN {

class COCLHostCommandQueue;

class CContextWorker {
public:
    CContextWorker();
    ~CContextWorker();

    bool Init();
    // False when the thread has not ended after two minutes.
    bool Stop();
    // Whether this is the worker's thread, which cannot wait for its own end.
    bool IsCurrentThread() const;
    // On the worker's thread, for the destruction of its context: the worker stops, and its thread is the caller's to
    // close once it has ended. The context follows with EndWith.
    WorkerThread HandOverThread();
    // The worker destroys its context once it has left its cycle, and the thread ends.
    void EndWith(std::unique_ptr<COCLContext> context);

    // The first event offered also wakes the worker from then on.
    void OfferCompletionEvent(const WakeEvent& event);
    // The caller of these two holds the event-map lock.
    void AddToFlushList(COCLHostCommandQueue& queue);
    void RemoveFromFlushList(COCLHostCommandQueue& queue);
    // Takes a use of a queue whose last use has gone while it still had work, and submits and retires the queue until
    // it is idle; then lets it go. False once the worker has stopped: the library unloads.
    bool KeepUntilIdle(COCLHostCommandQueue& queue);
    void AddEventCallback(COCLEvent& event, cl_int type, EventNotifyFunction notify, void* userData);
    // Has a running worker look at its lists again.
    void WakeIfStarted();
    // Nothing announces an OpenGL fence, so from the first one on a worker with work waiting looks much more often.
    void WatchFences() { m_watchesFences = true; }

private:
    struct EventCallbackRecord {
        InternalRef<COCLEvent> event;
        cl_int type;
        EventNotifyFunction notify;
        void* userData;
    };
    // Keyed, like the flush list, by address: due callbacks run in the order of their records, not of their
    // registration.
    using CallbackList = std::map<const EventCallbackRecord*, std::unique_ptr<EventCallbackRecord>>;

    static unsigned __stdcall ContextWorkerThreadProc(void* worker);
    void WakeWorker();
    COCLHostCommandQueue* NextQueueToFlush(COCLHostCommandQueue* previous);
    bool FlushPendingQueues();
    bool SeeKeptQueuesThrough();
    bool FireDueEventCallbacks();
    void WaitForWork();

    CCriticalSection m_lock;
    std::set<COCLHostCommandQueue*> m_flushList;
    std::vector<InternalRef<COCLHostCommandQueue>> m_keptQueues;
    CallbackList m_newCallbacks;
    // Only the worker touches these.
    CallbackList m_waitingCallbacks;
    // Of a queue whose running work holds up one on the flush list.
    WakeEvent m_awaitedWork;

    UniqueHandle m_wakeEvent;
    WakeEvent m_completionEvent;
    WorkerThread m_thread;
    std::atomic<bool> m_stop = false;
    // Only the worker's own thread touches it.
    std::unique_ptr<COCLContext> m_ownContext;
    std::atomic<bool> m_watchesFences = false;
};

}  // namespace QUARN
