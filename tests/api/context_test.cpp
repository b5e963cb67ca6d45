// Contexts: their properties, their lifetime, and the validation of handles against them.

#include <CL/cl_d3d10.h>
#include <CL/cl_d3d11.h>
#include <CL/cl_dx9_media_sharing.h>
#include <CL/opencl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <fstream>
#include <memory>
#include <thread>

#include <unistd.h>

#include "shared/source/context.h"
#include "sim/driver/control.h"
#include "sim/win32/control.h"
#include "support/api_test.h"
#include "support/bytes.h"
#include "support/events.h"

namespace quarn_test {
namespace {

#ifdef __SANITIZE_ADDRESS__
extern "C" size_t __sanitizer_get_heap_size();
#endif

// The process's address space, with its threads' stacks. The address sanitizer's allocator keeps freed blocks a while
// and never gives its heap back, so there the heap is left out: its leaks are for the leak checker.
size_t AddressSpaceSize() {
    size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    size_t size = pages * sysconf(_SC_PAGESIZE);
#ifdef __SANITIZE_ADDRESS__
    size -= __sanitizer_get_heap_size();
#endif
    return size;
}

using Properties = std::vector<cl_context_properties>;

cl_context_properties PlatformValue() { return reinterpret_cast<cl_context_properties>(Platform()); }

TEST(Context, PropertyListsAreCheckedAndKept) {
    const std::pair<Properties, cl_int> cases[] = {
        {{0}, CL_SUCCESS},
        {{CL_CONTEXT_PLATFORM, PlatformValue(), 0x1234, 5, 0}, CL_SUCCESS},
        {{CL_CONTEXT_D3D11_DEVICE_KHR, 0, CL_CONTEXT_INTEROP_USER_SYNC, 1, 0}, CL_SUCCESS},
        {{CL_CONTEXT_PLATFORM, 1, 0}, CL_INVALID_PLATFORM},
        {{CL_CONTEXT_PLATFORM, PlatformValue(), CL_CONTEXT_PLATFORM, 1, 0}, CL_INVALID_PROPERTY},
        {{0x1234, 1, 0x1234, 1, 0}, CL_INVALID_PROPERTY},
        {{0x9999, 1, 0}, CL_INVALID_PROPERTY},
        {{CL_CONTEXT_ADAPTER_D3D9_KHR, 0, 0x4026, 0, 0}, CL_INVALID_PROPERTY},
        {{CL_EGL_DISPLAY_KHR, 1, 0x9999, 1, 0}, CL_INVALID_OPERATION},
        {{CL_CONTEXT_INTEROP_USER_SYNC, 1, 0}, CL_INVALID_OPERATION},
        {{CL_GL_CONTEXT_KHR, 1, 0}, CL_INVALID_OPERATION},
        {{CL_CONTEXT_D3D10_DEVICE_KHR, 0, CL_CONTEXT_D3D11_DEVICE_KHR, 0, 0}, CL_INVALID_OPERATION},
        {{CL_GL_CONTEXT_KHR, 0, CL_WGL_HDC_KHR, 0, CL_CONTEXT_D3D10_DEVICE_KHR, 0, 0}, CL_INVALID_OPERATION},
    };
    const cl_device_id device = Device();
    for (const auto& [properties, expected] : cases) {
        SCOPED_TRACE(testing::PrintToString(properties));
        cl_int code = 1;
        const Owned context(clCreateContext(properties.data(), 1, &device, nullptr, nullptr, &code));
        EXPECT_EQ(code, expected);
        ASSERT_EQ(context != nullptr, expected == CL_SUCCESS);
        if (!context) continue;
        EXPECT_EQ(InfoArray<cl_context_properties>(clGetContextInfo, context, CL_CONTEXT_PROPERTIES), properties);
    }
}

TEST(Context, DevicesAndTypesAreChecked) {
    const auto fromList = [](std::vector<cl_device_id> devices, void* userData = nullptr) {
        cl_int code = 1;
        Owned(clCreateContext(nullptr, devices.size(), devices.data(), nullptr, userData, &code)).Reset();
        return code;
    };
    EXPECT_EQ(fromList({}), CL_INVALID_VALUE);
    EXPECT_EQ(fromList({Device()}, Device()), CL_INVALID_VALUE);
    EXPECT_EQ(fromList({Device(), Device()}), CL_INVALID_DEVICE);
    EXPECT_EQ(fromList({nullptr}), CL_INVALID_DEVICE);

    const auto fromType = [](cl_device_type type, const Properties& properties = {}) {
        cl_int code = 1;
        Owned(clCreateContextFromType(properties.data(), type, nullptr, nullptr, &code)).Reset();
        return code;
    };
    EXPECT_CL(fromType(CL_DEVICE_TYPE_ALL, {CL_CONTEXT_PLATFORM, PlatformValue(), 0}));
    EXPECT_EQ(fromType(CL_DEVICE_TYPE_CPU), CL_DEVICE_NOT_FOUND);
    EXPECT_EQ(fromType(CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_CPU), CL_INVALID_DEVICE_TYPE);
    EXPECT_EQ(fromType(CL_DEVICE_TYPE_GPU | 1ull << 32), CL_INVALID_DEVICE_TYPE);
    EXPECT_EQ(fromType(CL_DEVICE_TYPE_GPU, {0x1234, 1, CL_CONTEXT_PLATFORM, PlatformValue(), 0}), CL_INVALID_VALUE);
    EXPECT_EQ(fromType(CL_DEVICE_TYPE_CPU, {CL_CONTEXT_PLATFORM, 1, 0}), CL_INVALID_PLATFORM);
}

TEST(Context, LivesUntilItsLastChildGoes) {
    Device();
    const sim::driver::LiveCounts before = sim::driver::CountLive();
    Harness harness;
    Owned buffer = harness.MakeBuffer(64);
    const cl_context context = harness.context;
    EXPECT_EQ(Info<cl_uint>(clGetContextInfo, context, CL_CONTEXT_REFERENCE_COUNT), 1u);

    harness.context.Reset();
    harness.queue.Reset();
    EXPECT_CL(clReleaseContext(context)) << "one release too many takes nothing from the children";
    EXPECT_CL(clRetainContext(context));
    EXPECT_EQ(Info<cl_uint>(clGetContextInfo, context, CL_CONTEXT_REFERENCE_COUNT), 1u);
    EXPECT_CL(clReleaseContext(context));

    buffer.Reset();
    EXPECT_EQ(clRetainContext(context), CL_INVALID_CONTEXT);
    EXPECT_EQ(sim::driver::CountLive(), before);
}

TEST(Context, IsDestroyedOnceWhenItsLastReferencesRace) {
    Device();
    const sim::driver::LiveCounts before = sim::driver::CountLive();
    for (int round = 0; round < 50; ++round) {
        Harness harness;
        Owned buffer = harness.MakeBuffer(64);
        Owned event = harness.MakeUserEvent();
        std::barrier start(4);
        const auto release = [&](auto& object) {
            return std::jthread([&] {
                start.arrive_and_wait();
                object.Reset();
            });
        };
        const std::jthread threads[] = {release(harness.context), release(harness.queue), release(buffer),
                                        release(event)};
    }
    EXPECT_EQ(sim::driver::CountLive(), before);
}

// The race above in the one order that matters, step by step: two releases have dropped the last two references, and
// the one that looks at the context second finds it destroyed by the other.
TEST(Context, ALateLookAtADestroyedContextFindsItGone) {
    Device();
    const sim::driver::LiveCounts before = sim::driver::CountLive();
    Harness harness;
    Owned buffer = harness.MakeBuffer(64);
    harness.queue.Reset();
    const cl_context handle = harness.context;
    QUARN::COCLContext& context = *handle->object;

    context.IncInternalRef();  // the frame of another thread's release
    harness.context.Reset();
    ASSERT_TRUE(context.DecInternalRef()) << "the other thread is to look whether the context is unused";
    buffer.Reset();
    EXPECT_EQ(clRetainContext(handle), CL_INVALID_CONTEXT) << "the last child's release destroyed the context";
    QUARN::PlatformInstance.DestroyContextIfUnused(handle);
    EXPECT_EQ(sim::driver::CountLive(), before);
}

// One context after another, each with a queue and a buffer, eight writes with event callbacks, and the release of all
// that the application made. The callbacks hold the worker until then, so that their events are the context's last
// children, and the last of them goes on the context's own worker. Each context's thread and address space go with it.
// The process's first context leaves what the process keeps, so the address space is measured after one.
TEST(Context, GoesWithItsThreadAndAddressSpaceWhenItsLastChildDiesOnItsWorker) {
    constexpr int kContexts = 100;
    constexpr cl_uint kWrites = 8;
    constexpr size_t kSlack = 64 << 20;
    struct Round {
        void Release() {
            released = true;
            released.notify_all();
        }
        std::atomic<bool> released = false;
        std::atomic<cl_uint> registered = 0;
        std::atomic<cl_uint> fired = 0;
    };
    // Also when the test fails half-way, no callback may wait for good or outlive its round.
    struct Rounds {
        ~Rounds() {
            for (Round& round : rounds) round.Release();
            EXPECT_TRUE(Eventually([&] {
                return std::ranges::all_of(rounds, [](const Round& round) { return round.fired == round.registered; });
            }));
        }
        std::array<Round, 1 + kContexts> rounds;
    };
    const auto rounds = std::make_unique<Rounds>();
    const std::vector<cl_uint> data(1024, 7);
    const auto run = [&](Round& round) {
        const auto holdUntilReleased = [](cl_event, cl_int, void* data) {
            Round& round = *static_cast<Round*>(data);
            round.released.wait(false);
            ++round.fired;
        };
        {
            const Harness harness;
            const Owned buffer = harness.MakeBuffer(data.size() * sizeof(cl_uint));
            for (cl_uint i = 0; i < kWrites; ++i) {
                Owned<cl_event> written;
                Check(clEnqueueWriteBuffer(harness.queue, buffer, CL_FALSE, 0, data.size() * sizeof(cl_uint),
                                           data.data(), 0, nullptr, written.Out()));
                Check(clSetEventCallback(written, CL_COMPLETE, holdUntilReleased, &round));
                ++round.registered;
            }
            Check(clFinish(harness.queue));
        }
        round.Release();
    };

    const int threads = sim::win32::CountLive().threads;
    run(rounds->rounds[0]);
    ASSERT_TRUE(Eventually([&] { return sim::win32::CountLive().threads <= threads; })) << "the first one's stays";
    const size_t addressSpace = AddressSpaceSize();
    const int handles = sim::win32::CountLive().handles;
    for (int i = 1; i <= kContexts; ++i) run(rounds->rounds[i]);
    const auto extraMiB = [&] { return (static_cast<double>(AddressSpaceSize()) - addressSpace) / (1 << 20); };
    EXPECT_TRUE(Eventually([&] {
        return sim::win32::CountLive().threads <= threads && AddressSpaceSize() <= addressSpace + kSlack;
    })) << sim::win32::CountLive().threads - threads
        << " more threads and " << extraMiB() << " MiB more";
    // A worker that destroyed its own context leaves the two handles of its thread until the next context comes or
    // goes and finds it ended: at the end those of the last few.
    EXPECT_LE(sim::win32::CountLive().handles, handles + 2 * 8);
}

// The application's last references go in a destructor callback that a call on the queue runs as it retires, so that
// the queue goes as the call lets go of its use, and the context with it: in no release call, and after the call's
// last look at the context. An enqueue that retires a finished command before it makes its own refuses its command
// once the queue has gone, and reports that to the context.
TEST(Context, GoesWithTheLastUseOfItsQueue) {
    const std::pair<const char*, void (*)(cl_command_queue)> lastUses[] = {
        {"clFinish", [](cl_command_queue queue) { EXPECT_CL(clFinish(queue)); }},
        {"an enqueue",
         [](cl_command_queue queue) {
             EXPECT_CL(clFlush(queue));
             sim::driver::WaitForGpuIdle();
             clEnqueueMarkerWithWaitList(queue, 0, nullptr, nullptr);
         }},
    };
    const cl_device_id device = Device();
    struct Handles {
        cl_context context;
        cl_command_queue queue;
    };
    const auto releaseBoth = [](cl_mem, void* data) {
        const Handles& handles = *static_cast<Handles*>(data);
        EXPECT_CL(clReleaseCommandQueue(handles.queue));
        EXPECT_CL(clReleaseContext(handles.context));
    };
    for (const auto& [call, lastUse] : lastUses) {
        SCOPED_TRACE(call);
        // A polling queue's work does not go through the driver, whose idle the enqueue's case waits for.
        if (IsPollingMode() && lastUse != lastUses[0].second) continue;
        const sim::driver::LiveCounts before = sim::driver::CountLive();
        Handles handles{clCreateContextFromType(nullptr, CL_DEVICE_TYPE_GPU, nullptr, nullptr, nullptr)};
        handles.queue = clCreateCommandQueue(handles.context, device, 0, nullptr);
        {
            const Owned buffer(clCreateBuffer(handles.context, 0, 16, nullptr, nullptr));
            ASSERT_CL(clSetMemObjectDestructorCallback(buffer, releaseBoth, &handles));
            ASSERT_CL(clEnqueueFillBuffer(handles.queue, buffer, "x", 1, 0, 16, NO_EVENTS));
        }
        lastUse(handles.queue);
        EXPECT_EQ(clRetainContext(handles.context), CL_INVALID_CONTEXT);
        EXPECT_EQ(sim::driver::CountLive(), before);
    }
}

TEST_F(ApiTest, HandlesOfAnotherKindOrContextAreRefused) {
    const Harness other;
    const Owned buffer = MakeBuffer(64);
    const Owned foreignEvent = other.MakeUserEvent();

    // The entry itself refuses these, so nothing reaches the callback.
    EXPECT_EQ(clRetainKernel(reinterpret_cast<cl_kernel>(queue.Get())), CL_INVALID_KERNEL);
    EXPECT_EQ(clRetainEvent(reinterpret_cast<cl_event>(buffer.Get())), CL_INVALID_EVENT);
    EXPECT_EQ(clRetainMemObject(reinterpret_cast<cl_mem>(context.Get())), CL_INVALID_MEM_OBJECT);
    EXPECT_EQ(clRetainContext(reinterpret_cast<cl_context>(queue.Get())), CL_INVALID_CONTEXT);
    EXPECT_EQ(clFinish(nullptr), CL_INVALID_COMMAND_QUEUE);
    EXPECT_EQ(TakeNotifications(), Texts{});

    EXPECT_EQ(clRetainSampler(reinterpret_cast<cl_sampler>(buffer.Get())), CL_INVALID_SAMPLER);
    EXPECT_EQ(clRetainProgram(reinterpret_cast<cl_program>(buffer.Get())), CL_INVALID_PROGRAM);
    EXPECT_EQ(clFlush(reinterpret_cast<cl_command_queue>(buffer.Get())), CL_INVALID_COMMAND_QUEUE);
    EXPECT_EQ(clEnqueueMarkerWithWaitList(queue, 1, foreignEvent.List(), nullptr), CL_INVALID_CONTEXT);
    EXPECT_EQ(clEnqueueMarkerWithWaitList(queue, 0, foreignEvent.List(), nullptr), CL_INVALID_EVENT_WAIT_LIST);
    EXPECT_EQ(clGetContextInfo(context, 0x9999, 0, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(TakeNotifications(), (Texts{"Invalid sampler.", "Invalid program.", "Invalid command queue.",
                                          "Invalid context.", "Invalid event wait list.", "Invalid value."}));

    const Owned event = MakeUserEvent();
    cl_event inAndOut = event;
    EXPECT_EQ(clEnqueueMarkerWithWaitList(queue, 1, &inAndOut, &inAndOut), CL_INVALID_EVENT_WAIT_LIST);
}

}  // namespace
}  // namespace quarn_test
