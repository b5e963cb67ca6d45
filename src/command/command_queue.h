// The root of the objects behind cl_command_queue. The context makes a queue, which lives until the application has
// released it and the runtime has no use for it either. All that changes here is atomic.
#pragma once

#include <CL/cl.h>

#include <atomic>

#include "shared/source/context_ref.h"
#include "shared/source/info_writer.h"
#include "shared/source/internal_ref.h"

namespace QUARN {

enum class QueueKind { KernelModeDriver, Polling, Device };

class COCLCommandQueue {
public:
    struct Released {
        cl_int code = CL_SUCCESS;
        // The application's last reference is gone and the queue may be disposed of.
        bool last = false;
    };

    virtual ~COCLCommandQueue() = default;

    COCLContext& Context() const { return *m_context; }
    cl_command_queue Handle() const { return m_handle; }
    void SetHandle(cl_command_queue handle) { m_handle = handle; }
    bool IsDeviceQueue() const { return m_kind == QueueKind::Device; }
    bool IsProfilingEnabled() const { return (m_properties & CL_QUEUE_PROFILING_ENABLE) != 0; }

    void AddRef() { ++m_apiCount; }
    virtual Released Release() = 0;
    // The handle is one use; for an on-device queue, each command that names it is another. Whoever gives up the last
    // one destroys the queue, unless the queue hands its work over to be seen through.
    void AddUse() { ++m_useCount; }
    // For a queue found in a list that its destructor may be about to leave: false once the last use has gone.
    bool TryAddUse() {
        for (int32_t count = m_useCount; count > 0;) {
            if (m_useCount.compare_exchange_weak(count, count + 1)) return true;
        }
        return false;
    }
    void Dispose() {
        if (--m_useCount == 0 && !HandOverWork()) delete this;
    }

    virtual cl_uint GetQueueSize() const { return 0; }
    cl_int GetInfo(cl_command_queue_info param, const CInfoWriter& info) const;
    void SetProperty(cl_command_queue_properties properties, bool enable, cl_command_queue_properties* old);

protected:
    // Once the last use has gone: true when the queue still has work, and somebody has taken a use to see it through.
    virtual bool HandOverWork() { return false; }

    // The queue starts with the application's reference.
    COCLCommandQueue(COCLContext& context, QueueKind kind, cl_command_queue_properties properties)
        : m_context(context), m_kind(kind), m_properties(properties) {}

    const CContextRef m_context;
    std::atomic<int32_t> m_apiCount = 1;

private:
    const QueueKind m_kind;
    cl_command_queue m_handle = nullptr;
    std::atomic<int32_t> m_useCount = 1;
    std::atomic<cl_command_queue_properties> m_properties;
};

template <typename Queue>
InternalRef<Queue> TakeUse(Queue& queue) {
    queue.AddUse();
    return InternalRef<Queue>(&queue);
}

}  // namespace QUARN
