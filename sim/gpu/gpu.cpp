/*
 * Runs submitted batches and polls attached work queues on one thread of its own, while the public
 * Gpu methods mostly forward to its scheduler. Submit queues a batch and returns a fence; the
 * thread takes batches from the front, executes or drops them, calls back and then raises the
 * finished count that Wait watches. One mutex guards the queues, the mode and the fault handler.
 * It is released around execution, polling and callbacks, so those may call back into the Gpu.
 */
#include "sim/gpu/gpu.h"

#include <algorithm>
#include <cfenv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <list>

#include "sim/gpu/command_streamer.h"
#include "sim/gpu/work_queue_reader.h"

namespace sim::gpu {
namespace {

using namespace std::chrono_literals;

// More work tends to follow at once, and waking from sleep costs more than most batches.
constexpr auto kWatchfulTime = 100us;
// A doorbell is only a memory write, so nothing wakes the GPU for it.
constexpr auto kDoorbellInterval = 250us;

// With this handler the process ends at the first fault, so Outcome::Faulted is seen only after a
// custom handler has returned.
void AbortOnFault(const std::string& message) {
    std::fprintf(stderr, "GPU fault: %s\n", message.c_str());
    std::abort();
}

}  // namespace

// The GPU's thread, and the work that waits for it.
class Gpu::Scheduler {
public:
    // Stalled keeps submissions waiting, while Hung and Stopping drop them. Work queues are polled
    // in Running alone.
    enum class Mode { Running, Stalled, Hung, Stopping };

    explicit Scheduler(uint64_t ticksPerSecond) : hardware(ticksPerSecond), m_thread(&Scheduler::Main, this) {}

    // Stopping also replaces Stalled, so held-back submissions drain as dropped, with their
    // callbacks, before the join returns.
    ~Scheduler() {
        SetMode(Mode::Stopping);
        m_thread.join();
    }

    Fence Submit(ContextPtr context, Batch batch) {
        std::unique_lock lock(m_lock);
        m_submissions.push_back({std::move(context), std::move(batch)});
        // Numbered under the same lock as the push, so fences follow the order of the deque. The
        // local copy matters because m_submitted may move on after the unlock.
        const Fence fence = ++m_submitted;
        lock.unlock();
        m_workArrived.notify_one();
        return fence;
    }

    Fence LastFence() const { return m_submitted; }

    // A fence of 0 returns at once. During a stall this blocks until the mode changes. On the
    // GPU's thread it would block the very thread that raises m_finished.
    void Wait(Fence fence) {
        std::unique_lock lock(m_lock);
        m_workFinished.wait(lock, [&] { return m_finished >= fence; });
    }

    void Attach(ContextPtr context, const WorkQueue& queue) {
        const std::lock_guard lock(m_lock);
        m_queues.emplace_back(hardware, std::move(context), queue);
        m_workArrived.notify_one();
    }

    void Detach(const ContextPtr& context) {
        std::unique_lock lock(m_lock);
        const auto queue = std::ranges::find(m_queues, context, &WorkQueueReader::GetContext);
        if (queue == m_queues.end()) return;
        // Keeps PollQueues from starting another turn. A turn already under way runs without the
        // lock, so the entry may be erased only once polled is false.
        queue->detaching = true;
        m_workFinished.wait(lock, [&] { return !queue->polled; });
        m_queues.erase(queue);
    }

    void SetMode(Mode mode) {
        const std::lock_guard lock(m_lock);
        m_mode = mode;
        m_workArrived.notify_one();
    }

    void SetFaultHandler(FaultHandler handler) {
        const std::lock_guard lock(m_lock);
        m_faultHandler = handler ? std::move(handler) : AbortOnFault;
    }

    Hardware hardware;

private:
    using Lock = std::unique_lock<std::mutex>;

    struct Submission {
        ContextPtr context;
        Batch batch;
    };

    struct AttachedQueue : WorkQueueReader {
        using WorkQueueReader::WorkQueueReader;
        bool polled = false;
        bool detaching = false;
    };

    void Main() {
        // Conversions such as lrint follow the thread's rounding mode, so it is set to the
        // default, whatever the thread started with.
        std::fesetenv(FE_DFL_ENV);
        auto lastWork = std::chrono::steady_clock::time_point();
        Lock lock(m_lock);
        // Stopping alone does not end the loop: each remaining submission still gets its callback
        // and its fence.
        while (m_mode != Mode::Stopping || !m_submissions.empty()) {
            const bool ranSubmission = RunSubmission(lock);
            // PollQueues stands first, since the short circuit would otherwise skip it after each
            // submission and a steady stream of batches would starve the queues.
            if (PollQueues(lock) || ranSubmission) {
                lastWork = std::chrono::steady_clock::now();
            } else {
                Idle(lock, lastWork + kWatchfulTime);
            }
        }
        hardware.units.ReleaseCallingThread();
    }

    // True in Hung and Stopping as well, because RunSubmission has to take submissions out to drop
    // them.
    bool HasSubmission() const { return m_mode != Mode::Stalled && !m_submissions.empty(); }

    void Idle(Lock& lock, std::chrono::steady_clock::time_point watchUntil) {
        // PollQueues lets go of the lock, so work or a stop may have arrived since the last look,
        // with its notification sent while nobody waited.
        if (HasSubmission() || m_mode == Mode::Stopping) return;
        if (std::chrono::steady_clock::now() < watchUntil) {
            const Fence seen = m_submitted;
            const bool polling = !m_queues.empty();
            lock.unlock();
            // With queues attached this yields once and returns, so that they are polled again.
            // Without them it watches the atomic counter until a submission arrives or the time is
            // up.
            do {
                std::this_thread::yield();
            } while (!polling && m_submitted == seen && std::chrono::steady_clock::now() < watchUntil);
            lock.lock();
        } else if (m_queues.empty()) {
            // Needs no condition: the lock is held from the checks above until the wait begins, so
            // no change slips between, and a spurious wake only takes Main round its loop again.
            m_workArrived.wait(lock);
        } else {
            m_workArrived.wait_for(lock, kDoorbellInterval);
        }
    }

    bool RunSubmission(Lock& lock) {
        if (!HasSubmission()) return false;
        {
            // The inner block destroys the submission, with its context reference and callback,
            // before the lock is retaken and the fence finishes. Whatever the callback captured is
            // thus released by the time Wait returns.
            const Submission submission = std::move(m_submissions.front());
            m_submissions.pop_front();
            // Decided once, under the lock: a later change of mode does not touch this batch.
            const bool dropped = m_mode != Mode::Running;
            lock.unlock();
            const Outcome outcome = dropped ? Outcome::Dropped : Execute(submission);
            if (submission.batch.onFinished) submission.batch.onFinished(outcome);
        }
        lock.lock();
        // Counts dropped batches too. As one thread takes them in order, the count equals the
        // fence of the latest one finished.
        ++m_finished;
        m_workFinished.notify_all();
        return true;
    }

    Outcome Execute(const Submission& submission) {
        // Returns before the context is dereferenced, since a batch without commands may have
        // none.
        if (submission.batch.commands.empty()) return Outcome::Completed;
        const bool ran =
            Guarded([&] { return CommandStreamer(hardware, *submission.context, submission.batch).Run(); });
        return ran ? Outcome::Completed : Outcome::Faulted;
    }

    // Gives each queue one turn, so that one which waits for another's semaphore holds nothing up.
    bool PollQueues(Lock& lock) {
        bool progress = false;
        for (AttachedQueue& queue : m_queues) {
            // Checked again for each queue, because the mode and the flag can change while another
            // queue is being polled.
            if (m_mode != Mode::Running || queue.detaching) continue;
            queue.polled = true;
            lock.unlock();
            progress |= Guarded([&] { return queue.Poll(); });
            lock.lock();
            queue.polled = false;
            // The lock stays held until the loop has moved past this entry, so Detach cannot erase
            // it under the iterator.
            if (queue.detaching) m_workFinished.notify_all();
        }
        return progress;
    }

    // The result of `work`, or false after its fault has been handled.
    template <typename Work>
    bool Guarded(Work work) {
        // Must be entered without m_lock, which the catch block takes. The handler is copied and
        // called unlocked, so it may itself call SetFaultHandler.
        try {
            return work();
        } catch (const std::exception& fault) {
            Lock lock(m_lock);
            const FaultHandler handler = m_faultHandler;
            lock.unlock();
            handler(fault.what());
            return false;
        }
    }

    std::mutex m_lock;  // guards the rest
    std::condition_variable m_workArrived;
    std::condition_variable m_workFinished;
    Mode m_mode = Mode::Running;
    std::deque<Submission> m_submissions;
    std::atomic<Fence> m_submitted = 0;  // may be read without the lock
    Fence m_finished = 0;
    // A list, because entries are added and erased while PollQueues is in the middle of it without
    // the lock; the other entries stay where they are.
    std::list<AttachedQueue> m_queues;
    FaultHandler m_faultHandler = AbortOnFault;

    // Declared last, so that every other member is constructed before Main starts to use it.
    std::thread m_thread;
};

Gpu::Gpu(uint64_t ticksPerSecond) : m_scheduler(std::make_unique<Scheduler>(ticksPerSecond)) {}

// Defined here, where Scheduler is a complete type, as unique_ptr needs to delete it.
Gpu::~Gpu() = default;

RangeId Gpu::MapRange(const void* start, size_t size) {
    return m_scheduler->hardware.memory.Map(AddressOf(start), size);
}

void Gpu::UnmapRange(RangeId range) { m_scheduler->hardware.memory.Unmap(range); }

ContextPtr Gpu::CreateContext(const ContextOptions& options) {
    return std::make_shared<Context>(options, m_scheduler->hardware.clock);
}

Fence Gpu::Submit(ContextPtr context, Batch batch) { return m_scheduler->Submit(std::move(context), std::move(batch)); }

void Gpu::Wait(Fence fence) { m_scheduler->Wait(fence); }

// Covers submissions made before the call, not items in attached work queues, which have no fence.
void Gpu::WaitForIdle() { Wait(m_scheduler->LastFence()); }

void Gpu::AttachWorkQueue(ContextPtr context, const WorkQueue& queue) {
    m_scheduler->Attach(std::move(context), queue);
}

void Gpu::DetachWorkQueue(const ContextPtr& context) { m_scheduler->Detach(context); }

uint64_t Gpu::Ticks() const { return m_scheduler->hardware.clock.Ticks(); }

void Gpu::SetSampleRing(std::span<uint32_t> ring) { m_scheduler->hardware.sampling.SetRing(ring); }

void Gpu::Stall() { m_scheduler->SetMode(Scheduler::Mode::Stalled); }

void Gpu::Hang() { m_scheduler->SetMode(Scheduler::Mode::Hung); }

void Gpu::Resume() { m_scheduler->SetMode(Scheduler::Mode::Running); }

void Gpu::SetFaultHandler(FaultHandler handler) { m_scheduler->SetFaultHandler(std::move(handler)); }

}  // namespace sim::gpu
