// What a write that waits for room costs its thread while the rest of the process goes on.

#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "bench.h"
#include "sim/win32/control.h"

namespace quarn_bench {
namespace {

constexpr size_t kWriteSize = 4 << 20;
constexpr auto kWait = std::chrono::seconds(1);

double ThreadSeconds() {
    timespec time;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Owned<cl_command_queue> MakeQueue(const Session& session) {
    cl_device_id device;
    Check(clGetContextInfo(session.Context(), CL_CONTEXT_DEVICES, sizeof(device), &device, nullptr));
    cl_int code;
    Owned<cl_command_queue> queue(clCreateCommandQueue(session.Context(), device, 0, &code), clReleaseCommandQueue);
    Check(code);
    return queue;
}

// A blocking write waits a second for the room that a blocking write on another queue holds behind a kernel, while a
// third thread enqueues markers on a queue of its own as fast as it can. Those give nothing back, and each began after
// the write ran short, so none of them can bring its room: the waiting thread should sleep.
const Benchmark kRoomWait("room-wait", [](Session& session) {
    // Blocks that earlier benchmarks left kept go back to the system once unused for a second; the write would take
    // one of them.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const Owned<cl_command_queue> holding = MakeQueue(session);
    const Owned<cl_command_queue> marking = MakeQueue(session);
    alignas(4096) static cl_int gate[1024];
    std::atomic_ref(gate[0]).store(0);
    const auto gateBuffer = session.MakeBuffer(sizeof(gate), CL_MEM_USE_HOST_PTR, gate);
    const auto hold = session.BuildKernel("kernel void hold(volatile global int* open) { while (!*open) {} }", "hold");
    SetArg(hold.get(), 0, gateBuffer.get());
    const auto heldTarget = session.MakeBuffer(kWriteSize);
    const auto waitingTarget = session.MakeBuffer(kWriteSize);
    static char contents[kWriteSize];

    // Room for one copy and a half.
    sim::win32::LimitAddressSpace(kWriteSize * 3 / 2);
    const size_t one = 1;
    Check(clEnqueueNDRangeKernel(holding.get(), hold.get(), 1, nullptr, &one, nullptr, 0, nullptr, nullptr));
    Check(clFlush(holding.get()));
    std::thread holder([&] {
        Check(clEnqueueWriteBuffer(holding.get(), heldTarget.get(), CL_TRUE, 0, kWriteSize, contents, 0, nullptr,
                                   nullptr));
    });
    // The holder's copy is made by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    std::atomic<bool> marked = false;
    std::thread marker([&] {
        while (!marked) Check(clEnqueueMarkerWithWaitList(marking.get(), 0, nullptr, nullptr));
        Check(clFinish(marking.get()));
    });
    double busy = 0;
    double wall = 0;
    std::thread waiter([&] {
        const double cpuStart = ThreadSeconds();
        const auto start = std::chrono::steady_clock::now();
        Check(clEnqueueWriteBuffer(session.Queue(), waitingTarget.get(), CL_TRUE, 0, kWriteSize, contents, 0, nullptr,
                                   nullptr));
        wall = Since(start);
        busy = ThreadSeconds() - cpuStart;
    });
    std::this_thread::sleep_for(kWait);
    std::atomic_ref(gate[0]).store(1);
    waiter.join();
    holder.join();
    marked = true;
    marker.join();
    session.Finish();
    Check(clFinish(holding.get()));
    sim::win32::LimitAddressSpace(SIZE_MAX);
    Report("busy share of a write waiting for room", busy, "its wall time", wall, 0.05);
});

}  // namespace
}  // namespace quarn_bench
