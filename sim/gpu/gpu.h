// The simulated GPU as its driver sees it. The driver owns the one instance; every function may be called from any
// thread, callbacks included, except that a callback must not wait for the GPU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace sim::gpu {

// The layout of commands and states: Kov7 serves render core families 9 and 10.
enum class Generation { Kov7, Kov8 };

struct ContextOptions {
    Generation generation = Generation::Kov8;
    uint32_t tag = 1;                // names the context in counter reports; its low 20 bits must not all be 0
    uint32_t hardwareThreads = 168;  // the front end's thread count until a command sets it
    // Kernels read single-precision subnormal operands as zero and flush subnormal results to zero of the same sign,
    // as the hardware of a device without them does.
    bool flushesSubnormals = false;
};

// The registers and state bases that one command stream builds up. Work that is in flight keeps it alive.
class Context;
using ContextPtr = std::shared_ptr<Context>;

enum class Outcome {
    Completed,
    Faulted,  // abandoned at a bad command, after the fault handler returned
    Dropped,  // never run, because the GPU hung or was destroyed
};

// A patched command buffer. Its memory need not be mapped, but must stay as it is until `onFinished` has run.
struct Batch {
    std::span<const std::byte> commands;   // runs from `startOffset` to its end, or to a BatchEnd; may be empty
    uint32_t startOffset = 0;              // past the driver's header; segment markers must have been zeroed
    std::span<const std::byte> stateArea;  // the surface-state base, unless the batch sets its own
    // Called on the GPU's thread, with no lock held, once everything that the batch wrote is visible.
    std::function<void(Outcome)> onFinished;
};

// A work queue of polling mode: a ring of 16-byte items, each the start of a batch. The GPU reads the tail when it sees
// a new cookie, and moves the head past an item when that has run.
struct WorkQueue {
    std::span<const std::byte> ring;
    uint32_t* head;
    const uint32_t* tail;
    const uint32_t* doorbellCookie;
};

// Numbers the submissions from 1. They finish in that order, whatever their contexts.
using Fence = uint64_t;

using RangeId = uint64_t;

class Gpu {
public:
    using FaultHandler = std::function<void(const std::string& message)>;

    explicit Gpu(uint64_t ticksPerSecond = 12'500'000);
    // Finishes the running batch and drops the others.
    ~Gpu();

    // Commands and states may name only mapped memory. A GPU address is the host address; ranges may overlap.
    RangeId MapRange(const void* start, size_t size);
    // No command touches the range afterwards, but a running kernel may: wait for the last batch that uses it first.
    void UnmapRange(RangeId range);

    ContextPtr CreateContext(const ContextOptions& options);

    // Returns at once. A batch without commands needs no context, and serves to order a signal behind earlier work.
    Fence Submit(ContextPtr context, Batch batch);
    // Return once the submission, or every one so far, has finished and its callback has returned.
    void Wait(Fence fence);
    void WaitForIdle();

    // A context has at most one work queue. Detaching drops what is left in it, and returns when the GPU has let go.
    void AttachWorkQueue(ContextPtr context, const WorkQueue& queue);
    void DetachWorkQueue(const ContextPtr& context);

    // The clock of timestamps. It starts near 0 and follows the performance counter.
    uint64_t Ticks() const;

    // While it has a ring, the sampling unit writes a 256-byte counter report into it after each walker.
    void SetSampleRing(std::span<uint32_t> ring);

    // Each takes effect when the running batch has finished, and lasts until Resume.
    void Stall();  // work waits
    void Hang();   // submissions are dropped, so that nothing they would write appears but their memory can be freed
    void Resume();

    // The default handler prints the message and aborts. A handler runs on the GPU's thread.
    void SetFaultHandler(FaultHandler handler);

private:
    class Scheduler;
    std::unique_ptr<Scheduler> m_scheduler;
};

}  // namespace sim::gpu
