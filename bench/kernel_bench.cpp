// What it costs to get a kernel to the GPU and back, and how fast it runs there.

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "bench.h"

namespace quarn_bench {
namespace {

// One thread wakes another and sleeps until that has answered: the least that a submission and its wait can cost.
double MeasureThreadRoundTrip(int runs) {
    enum class Turn { Caller, Partner, Done };
    std::mutex mutex;
    std::condition_variable changed;
    Turn turn = Turn::Caller;

    // The turn changes under the lock, so the other thread cannot miss it between testing the turn
    // and falling asleep.
    const auto pass = [&](Turn next) {
        std::unique_lock lock(mutex);
        turn = next;
        lock.unlock();
        changed.notify_one();
    };
    // Returns the turn that came after `other`, which lets the partner tell a new request from
    // Done.
    const auto awaitEndOf = [&](Turn other) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return turn != other; });
        return turn;
    };

    // The jthread joins when the function returns, so Done must have been passed by then or the
    // join would never end.
    std::jthread partner([&] {
        while (awaitEndOf(Turn::Caller) != Turn::Done) pass(Turn::Caller);
    });
    const Timing timing = Measure(runs, [&] {
        pass(Turn::Partner);
        awaitEndOf(Turn::Partner);
    });
    // The last awaitEndOf left the turn at Caller, which is what the partner sleeps on; Done wakes
    // it and ends its loop.
    pass(Turn::Done);
    return timing.median;
}

const Benchmark kLatency("latency", [](Session& session) {
    constexpr int kRuns = 10'000;
    const auto kernel = session.BuildKernel("kernel void nothing() {}", "nothing");
    const Timing timing = Measure(kRuns, [&] {
        session.Enqueue(kernel.get(), 1);
        session.Finish();
    });
    Report("empty kernel and clFinish", timing.median, "round trip between two threads", MeasureThreadRoundTrip(kRuns),
           2);
    // The baseline is a fixed 0.1 s, not a measurement: with a goal of 1 the slowest run may take
    // up to 100 ms.
    Report("  the slowest of 10,000", timing.worst, "limit", 0.1, 1);
});

const Benchmark kEnqueue("enqueue", [](Session& session) {
    const auto kernel = session.BuildKernel("kernel void count(global int* n) { ++*n; }", "count");
    std::vector<Owned<cl_mem>> buffers;
    const auto keepBuffers = [&](size_t count) {
        while (buffers.size() < count) buffers.push_back(session.MakeBuffer(sizeof(cl_int)));
    };
    // Returns seconds per enqueue, with the setting of the argument and a share of the final
    // clFinish included. keepBuffers must have run first, since back() needs a buffer.
    const auto costPerEnqueue = [&](int count, int runs) {
        const Timing timing = Measure(runs, [&] {
            for (int i = 0; i < count; ++i) {
                SetArg(kernel.get(), 0, buffers.back().get());
                session.Enqueue(kernel.get(), 1);
            }
            session.Finish();
        });
        return timing.median / count;
    };

    keepBuffers(10);
    const double baseline = costPerEnqueue(1'000, 21);
    // Taken after the baseline, so what the first series of enqueues leaves in memory counts on
    // both sides of the comparison.
    const double residentBefore = ResidentBytes();
    Report("one enqueue of 100,000", costPerEnqueue(100'000, 3), "one of 1,000", baseline, 1.2);
    Report("  resident memory afterwards", ResidentBytes(), "before", residentBefore, 1.05, Unit::Bytes);

    // Adds 9,990 buffers that stay alive but that the kernel never uses; only the last one is its
    // argument. The figure thus shows whether an enqueue grows dearer with the number of live
    // buffers.
    keepBuffers(10'000);
    Report("one enqueue with 10,000 live buffers", costPerEnqueue(1'000, 21), "with 10", baseline, 1.5);
});

const Benchmark kSaxpy("saxpy", [](Session& session) {
    // 16,777,216 elements, or 64 MiB for each array.
    constexpr size_t kCount = 16 << 20;
    constexpr int kRuns = 9;
    constexpr float kFactor = 2.5f;
    std::vector<float> x(kCount, 1.0f);
    std::vector<float> y(kCount, 2.0f);

    const auto kernel = session.BuildKernel(R"(
        kernel void saxpy(float a, global const float* x, global float* y) {
            const size_t i = get_global_id(0);
            y[i] += a * x[i];
        })",
                                            "saxpy");
    const auto deviceX = session.MakeBuffer(kCount * sizeof(float), CL_MEM_COPY_HOST_PTR, x.data());
    const auto deviceY = session.MakeBuffer(kCount * sizeof(float), CL_MEM_COPY_HOST_PTR, y.data());
    SetArg(kernel.get(), 0, kFactor);
    SetArg(kernel.get(), 1, deviceX.get());
    SetArg(kernel.get(), 2, deviceY.get());

    const Timing device = Measure(kRuns, [&] {
        session.Enqueue(kernel.get(), kCount);
        session.Finish();
    });
    const Timing host = Measure(kRuns, [&] {
        for (size_t i = 0; i < kCount; ++i) y[i] += kFactor * x[i];
        Consume(y.data());
    });
    Report("saxpy over 16 Mi floats", device.median, "C++ loop on one core", host.median, 2);
});

}  // namespace
}  // namespace quarn_bench
