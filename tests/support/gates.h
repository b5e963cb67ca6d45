// Kernels that hold a queue until the test lets them go, for tests of what the runtime does while the GPU is busy.
#pragma once

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <utility>

#include "support/api_test.h"
#include "support/events.h"

namespace quarn_test {

// Kernels that hold their queue until the test opens their gate. The gates lie in host memory that the GPU reads as it
// changes. Each kernel marks there that it has started, which also shows that all before it are done.
class Gates {
public:
    Gates(const Harness& harness, cl_command_queue queue)
        : m_queue(queue),
          m_buffer(harness.MakeBuffer(sizeof(m_words), CL_MEM_USE_HOST_PTR, &m_words)),
          m_kernel(harness.BuildKernel(R"(
              kernel void hold(volatile global int* words, int gate, global int* carried) {
                  words[512 + gate] = 1;
                  while (!words[gate]) {}
              })",
                                       "hold")) {}
    ~Gates() {
        for (int gate = 0; gate < kCount; ++gate) Open(gate);
        EXPECT_CL(clFinish(m_queue));
    }

    // The command also holds `carried`, which goes when the command retires.
    void Hold(int gate, cl_mem carried = nullptr) {
        const std::scoped_lock lock(m_mutex);
        SetArgs(m_kernel, m_buffer, gate, carried ? carried : m_buffer.Get());
        Check(EnqueueKernel(m_queue, m_kernel, {{1}}));
        Check(clFlush(m_queue));
    }
    void Open(int gate) { std::atomic_ref(m_words.open[gate]).store(1); }
    // False when the kernel has not started within a generous limit.
    bool AwaitStart(int gate) {
        return Eventually([&] { return std::atomic_ref(m_words.started[gate]).load() != 0; });
    }

    static constexpr auto kGenerousLimit = std::chrono::seconds(60);

private:
    static constexpr int kCount = 512;

    struct alignas(4096) Words {
        cl_int open[kCount] = {};
        cl_int started[kCount] = {};
    };

    const cl_command_queue m_queue;
    Words m_words;
    const Owned<cl_mem> m_buffer;
    const Owned<cl_kernel> m_kernel;
    std::mutex m_mutex;
};

// Whether `call`, made on a thread of its own, returns within a generous limit. Its result goes to `code`; when it
// does not return in time, `release` has to make it.
template <typename Call, typename Release>
bool ReturnsInTime(Call&& call, Release&& release, cl_int& code) {
    std::future<cl_int> result = std::async(std::launch::async, std::forward<Call>(call));
    const bool returned = result.wait_for(Gates::kGenerousLimit) == std::future_status::ready;
    release();
    code = result.get();
    return returned;
}

}  // namespace quarn_test
