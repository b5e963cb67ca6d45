// The consumer of one work queue of polling mode. It runs on the GPU's thread.
#pragma once

#include <optional>

#include "sim/gpu/command_streamer.h"

namespace sim::gpu {

class WorkQueueReader {
public:
    WorkQueueReader(Hardware& hardware, ContextPtr context, const WorkQueue& queue);

    const ContextPtr& GetContext() const { return m_context; }

    // Runs the next item, or as much of it as its semaphores allow, and says whether it finished one. An item that
    // faults is given up.
    bool Poll();

private:
    void FinishItem();

    Hardware& m_hardware;
    const ContextPtr m_context;
    const WorkQueue m_queue;
    uint32_t m_cookie;
    uint32_t m_head;
    uint32_t m_tail;
    std::optional<CommandStreamer> m_streamer;  // of the item at the head
};

}  // namespace sim::gpu
