#include "command/awaited_queues.h"

#include <algorithm>
#include <set>
#include <vector>

#include "command/event.h"
#include "command/host_queue.h"
#include "shared/source/platform.h"

namespace QUARN {
namespace {

// The queues that a wait depends on, found under the event-map lock, under which no command is accepted or retires.
// The walk goes by a list rather than by recursion, since a chain of events may be as long as the application likes.
class CAwaitedQueues {
public:
    void AddQueue(COCLHostCommandQueue& queue) {
        if (std::ranges::find(m_queues, &queue, &InternalRef<COCLHostCommandQueue>::get) != m_queues.end()) return;
        m_queues.push_back(TakeUse(queue));
        for (const CCommandDescriptor* command : queue.Unretired()) {
            for (const InternalRef<COCLEvent>& event : command->waitList) m_events.push_back(event.get());
        }
    }
    void AddEvent(COCLEvent& event) { m_events.push_back(&event); }

    void Walk() {
        while (!m_events.empty()) {
            COCLEvent& event = *m_events.back();
            m_events.pop_back();
            if (event.IsUserEvent() || event.Poll() || !m_seen.insert(&event).second) continue;
            if (const auto queue = event.HostQueue()) AddQueue(*queue);
        }
    }

    void Submit() const {
        for (const auto& queue : m_queues) {
            if (!queue->IsPendingEmpty()) queue->ProcessWithoutWaiting();
        }
    }

private:
    std::vector<InternalRef<COCLHostCommandQueue>> m_queues;
    std::vector<COCLEvent*> m_events;
    std::set<const COCLEvent*> m_seen;
};

template <typename Start>
void SubmitAwaited(Start&& start) {
    CAwaitedQueues awaited;
    const CScopedLock lock(PlatformInstance.EventMapLock());
    start(awaited);
    awaited.Walk();
    awaited.Submit();
}

}  // namespace

void SubmitQueuesAwaitedBy(COCLHostCommandQueue& queue) {
    SubmitAwaited([&](CAwaitedQueues& awaited) { awaited.AddQueue(queue); });
}

void SubmitQueuesAwaitedBy(COCLEvent& event) {
    SubmitAwaited([&](CAwaitedQueues& awaited) { awaited.AddEvent(event); });
}

}  // namespace QUARN
