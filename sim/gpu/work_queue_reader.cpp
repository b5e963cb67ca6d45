#include "sim/gpu/work_queue_reader.h"

#include <atomic>

#include "sim/gpu/fault.h"

namespace sim::gpu {
namespace {

constexpr uint32_t kItemBytes = 16;
constexpr uint32_t kItemHeader = 0x00030001;

uint32_t Acquire(const uint32_t* word) {
    return std::atomic_ref(*const_cast<uint32_t*>(word)).load(std::memory_order_acquire);
}

}  // namespace

WorkQueueReader::WorkQueueReader(Hardware& hardware, ContextPtr context, const WorkQueue& queue)
    : m_hardware(hardware),
      m_context(std::move(context)),
      m_queue(queue),
      m_cookie(Acquire(queue.doorbellCookie)),
      m_head(Acquire(queue.head)),
      m_tail(m_head) {}

bool WorkQueueReader::Poll() {
    if (const uint32_t cookie = Acquire(m_queue.doorbellCookie); cookie != m_cookie) {
        m_cookie = cookie;
        const uint32_t tail = Acquire(m_queue.tail);
        if (tail % kItemBytes != 0 || tail >= m_queue.ring.size()) {
            throw Fault(Printed("the tail of a work queue (0x%X) names no item", tail));
        }
        m_tail = tail;
    }
    if (m_head == m_tail) return false;

    try {
        if (!m_streamer) {
            const auto item = m_queue.ring.subspan(m_head, kItemBytes);
            const auto header = LoadUnaligned<uint32_t>(item.data());
            if (header != kItemHeader) throw Fault(Printed("unknown work item 0x%08X at offset 0x%X", header, m_head));
            m_streamer.emplace(m_hardware, *m_context, item.subspan(sizeof(header)));
        }
        if (!m_streamer->Run()) return false;
    } catch (const Fault&) {
        FinishItem();
        throw;
    }
    FinishItem();
    return true;
}

void WorkQueueReader::FinishItem() {
    m_streamer.reset();
    m_head = (m_head + kItemBytes) % m_queue.ring.size();
    std::atomic_ref(*m_queue.head).store(m_head, std::memory_order_release);
}

}  // namespace sim::gpu
