// Callbacks that take a lock of the application's own while another thread holds that lock and calls the runtime: the
// runtime runs none of them under a lock of its own, so each gets the application's lock once the other thread lets it
// go, and nothing stops for good.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/win32/control.h"
#include "support/creation.h"
#include "support/events.h"

using namespace quarn_test;

namespace {

using namespace std::chrono_literals;

// Calls `rescue` once when `progress` has stayed the same for minutes: so long that only a hang explains it. The rescue
// lets what hangs go on, so that the test ends and reports. A pass never waits for it.
class Watchdog {
public:
    Watchdog(std::function<int()> progress, std::function<void()> rescue)
        : m_thread([this, progress = std::move(progress), rescue = std::move(rescue)] {
              int seen = progress();
              auto since = std::chrono::steady_clock::now();
              while (!m_stop) {
                  std::this_thread::sleep_for(10ms);
                  if (const int now = progress(); now != seen) {
                      seen = now;
                      since = std::chrono::steady_clock::now();
                  } else if (!m_fired && std::chrono::steady_clock::now() - since > kStall) {
                      m_fired = true;
                      rescue();
                  }
              }
          }) {}
    ~Watchdog() {
        m_stop = true;
        m_thread.join();
    }

    bool Fired() const { return m_fired; }

private:
    static constexpr auto kStall = 3min;

    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_fired = false;
    std::thread m_thread;
};

// The application's lock. Its callbacks take it only for a moment; one that a hang keeps from it gives up once the
// watchdog says so, and counts that.
class AppLock {
public:
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }

    void TakeInCallback() {
        ++m_entered;
        while (!m_mutex.try_lock_for(10ms)) {
            if (m_giveUp) {
                ++m_gaveUp;
                return;
            }
        }
        m_mutex.unlock();
        ++m_taken;
    }
    void GiveUp() { m_giveUp = true; }

    int Entered() const { return m_entered; }
    int Taken() const { return m_taken; }
    int GaveUp() const { return m_gaveUp; }

private:
    std::timed_mutex m_mutex;
    std::atomic<bool> m_giveUp = false;
    std::atomic<int> m_entered = 0;
    std::atomic<int> m_taken = 0;
    std::atomic<int> m_gaveUp = 0;
};

void CL_CALLBACK TakeTheLock(cl_mem, void* lock) { static_cast<AppLock*>(lock)->TakeInCallback(); }

void CL_CALLBACK FreeUnderTheLock(cl_command_queue queue, cl_uint count, void* pointers[], void* lock) {
    static_cast<AppLock*>(lock)->TakeInCallback();
    const cl_context context = Info<cl_context>(clGetCommandQueueInfo, queue, CL_QUEUE_CONTEXT);
    for (cl_uint i = 0; i < count; ++i) clSVMFree(context, pointers[i]);
}

enum class Retires { BuffersWithDestructorCallbacks, SvmFreesWithCallbacks };

class CallbackLocks : public ApiTest {};

// One thread makes buffers whose destructor callbacks take the lock, writes each and releases it, so that the
// retirements inside its writes destroy them; or it frees SVM blocks through callbacks that take the lock. Another
// writes to a second context under that lock. Each gets the lock in its turn.
class CallbackLocksOfRetirements : public CallbackLocks, public testing::WithParamInterface<Retires> {};

TEST_P(CallbackLocksOfRetirements, CallbacksThatTakeALockOfAnotherContextsWriterRunOnceItLetsGo) {
    if (GetParam() == Retires::SvmFreesWithCallbacks) REQUIRE_SVM();
    constexpr int kRounds = 2000;
    constexpr size_t kSize = 4096;
    static const std::array<std::byte, kSize> data{};
    const Harness other;
    const Owned<cl_mem> otherBuffer = other.MakeBuffer(kSize);
    AppLock lock;
    std::atomic<int> rounds = 0;
    const Watchdog watchdog([&] { return rounds + lock.Taken(); }, [&] { lock.GiveUp(); });

    auto destroyer = std::async(std::launch::async, [&] {
        for (int i = 0; i < kRounds; ++i, ++rounds) {
            if (GetParam() == Retires::SvmFreesWithCallbacks) {
                void* block = clSVMAlloc(context, CL_MEM_READ_WRITE, kSize, 0);
                EXPECT_CL(clEnqueueSVMFree(queue, 1, &block, FreeUnderTheLock, &lock, NO_EVENTS));
                continue;
            }
            const Owned<cl_mem> buffer = MakeBuffer(kSize);
            EXPECT_CL(clSetMemObjectDestructorCallback(buffer, TakeTheLock, &lock));
            EXPECT_CL(clEnqueueWriteBuffer(queue, buffer, CL_FALSE, 0, kSize, data.data(), NO_EVENTS));
        }
        EXPECT_CL(clFinish(queue));
    });
    auto writer = std::async(std::launch::async, [&] {
        for (int i = 0; i < kRounds; ++i, ++rounds) {
            const std::scoped_lock held(lock);
            EXPECT_CL(clEnqueueWriteBuffer(other.queue, otherBuffer, CL_FALSE, 0, kSize, data.data(), NO_EVENTS));
            if (i % 10 == 9) {
                EXPECT_CL(clFinish(other.queue));
            }
        }
        EXPECT_CL(clFinish(other.queue));
    });
    destroyer.get();
    writer.get();

    EXPECT_FALSE(watchdog.Fired()) << "stopped for good";
    EXPECT_EQ(lock.GaveUp(), 0);
    EXPECT_EQ(lock.Taken(), kRounds);
}

INSTANTIATE_TEST_SUITE_P(Both, CallbackLocksOfRetirements,
                         testing::Values(Retires::BuffersWithDestructorCallbacks, Retires::SvmFreesWithCallbacks));

// Queue O of a second context holds a write behind user event u. A destructor callback that the retirement inside a
// blocking write on the first context's queue runs releases O, which waits for that write. The thread that will set u
// first writes through a third queue, of O's context. Everything goes on once u is set: O's write arrives, the release
// succeeds, and so does the blocking write around it.
TEST_F(CallbackLocks, AReleaseInACallbackWaitsForItsQueueWhileTheThreadThatSetsTheGateGoesOn) {
    const Harness other;
    const cl_uint value = 7;
    const Owned<cl_mem> target = other.MakeBuffer(std::vector<cl_uint>{0});
    const Owned<cl_mem> third = other.MakeBuffer(std::vector<cl_uint>{0});
    const Owned<cl_mem> written = MakeBuffer(sizeof(value));
    const Owned<cl_event> gate = other.MakeUserEvent();
    QueueReleaseInACallback callback{.queue = other.MakeQueue().Detach()};
    ASSERT_CL(
        clEnqueueWriteBuffer(callback.queue, target, CL_FALSE, 0, sizeof(value), &value, 1, gate.List(), nullptr));
    ASSERT_CL(clFlush(callback.queue));
    // The first context's write lands where the test sees it without retiring it, so that the blocking write retires
    // it.
    struct alignas(4096) Landing {
        cl_uint word = 0;
    } landing;
    {
        const Owned<cl_mem> carried = MakeBuffer(sizeof(landing), CL_MEM_USE_HOST_PTR, &landing);
        ASSERT_CL(clSetMemObjectDestructorCallback(carried, QueueReleaseInACallback::Release, &callback));
        ASSERT_CL(clEnqueueWriteBuffer(queue, carried, CL_FALSE, 0, sizeof(value), &value, NO_EVENTS));
    }
    ASSERT_CL(clFlush(queue));
    ASSERT_TRUE(Eventually([&] { return std::atomic_ref(landing.word).load() == value; }));
    ASSERT_FALSE(callback.entered);

    std::atomic<int> done = 0;
    // What hangs waits for the gate within the runtime's time limit: past it, the release gives up.
    const Watchdog watchdog([&] { return done.load(); }, [] { sim::win32::AdvanceClock(601'000); });
    auto setter = std::async(std::launch::async, [&] {
        EXPECT_TRUE(Eventually([&] { return callback.entered.load(); }));
        const Owned<cl_command_queue> thirdQueue = other.MakeQueue();
        EXPECT_CL(clEnqueueWriteBuffer(thirdQueue, third, CL_TRUE, 0, sizeof(value), &value, NO_EVENTS));
        ++done;
        EXPECT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    });
    EXPECT_CL(clEnqueueWriteBuffer(queue, written, CL_TRUE, 0, sizeof(value), &value, NO_EVENTS));
    ++done;
    setter.get();

    EXPECT_FALSE(watchdog.Fired()) << "stopped until the time limit";
    EXPECT_TRUE(callback.entered);
    EXPECT_EQ(callback.released, CL_SUCCESS);
    EXPECT_EQ(other.ReadBuffer<cl_uint>(target), std::vector<cl_uint>{value});
    EXPECT_EQ(other.ReadBuffer<cl_uint>(third), std::vector<cl_uint>{value});
    EXPECT_EQ(ReadBuffer<cl_uint>(written), std::vector<cl_uint>{value});
}

// A callback that the runtime calls on a thread of its own, or on the thread whose call fails, takes the application's
// lock while the test's thread holds it and calls the runtime: a build's callback while the test builds another
// program, the context's notify function for a creation that fails while the test creates an object.
enum class Caller { ABuildsCallback, TheNotifyOfAFailedCreation };

void CL_CALLBACK OnBuilt(cl_program, void* lock) { static_cast<AppLock*>(lock)->TakeInCallback(); }

void CL_CALLBACK OnNotified(const char*, const void*, size_t, void* lock) {
    static_cast<AppLock*>(lock)->TakeInCallback();
}

TEST_F(CallbackLocks, ACallbackThatTakesALockHeldByAThreadInTheRuntimeGetsItOnceThatThreadLetsGo) {
    constexpr const char* kSource = "kernel void k(global int* out) { *out = 1; }";
    for (const Caller caller : {Caller::ABuildsCallback, Caller::TheNotifyOfAFailedCreation}) {
        SCOPED_TRACE(testing::Message() << "caller " << int(caller));
        AppLock lock;
        std::atomic<int> done = 0;
        const Watchdog watchdog([&] { return done.load(); }, [&] { lock.GiveUp(); });
        const Owned<cl_context> notifying = Create(clCreateContext, nullptr, 1, &device, OnNotified, &lock);
        const Owned<cl_mem> whole = Create(clCreateBuffer, notifying.Get(), CL_MEM_READ_WRITE, 64, nullptr);
        const Owned<cl_program> first = MakeProgram(kSource);
        const Owned<cl_program> second = MakeProgram(kSource);
        std::future<void> failing;
        {
            const std::scoped_lock held(lock);
            if (caller == Caller::ABuildsCallback) {
                ASSERT_CL(clBuildProgram(first, 0, nullptr, "", OnBuilt, &lock));
            } else {
                failing = std::async(std::launch::async, [&] {
                    const cl_buffer_region empty{0, 0};
                    EXPECT_EQ(
                        CodeOf(clCreateSubBuffer, whole.Get(), CL_MEM_READ_WRITE, CL_BUFFER_CREATE_TYPE_REGION, &empty),
                        CL_INVALID_BUFFER_SIZE);
                });
            }
            ASSERT_TRUE(Eventually([&] { return lock.Entered() == 1; }));
            if (caller == Caller::ABuildsCallback) {
                EXPECT_CL(clBuildProgram(second, 0, nullptr, "", nullptr, nullptr));
            } else {
                const Owned<cl_mem> made = Create(clCreateBuffer, notifying.Get(), CL_MEM_READ_WRITE, 64, nullptr);
            }
            ++done;
        }
        if (failing.valid()) failing.get();
        ASSERT_TRUE(Eventually([&] { return lock.Taken() + lock.GaveUp() == 1; }));
        EXPECT_FALSE(watchdog.Fired()) << "stopped for good";
        EXPECT_EQ(lock.Taken(), 1);
        // The build thread lets go of the first program once its callback has returned.
        if (caller == Caller::ABuildsCallback) {
            EXPECT_EQ(Info<cl_build_status>(clGetProgramBuildInfo, first.Get(), device, CL_PROGRAM_BUILD_STATUS),
                      CL_BUILD_SUCCESS);
        }
    }
}

}  // namespace
