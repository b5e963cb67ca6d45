// Contexts: their properties, their lifetime, and the validation of handles against them.

#include <CL/cl_d3d10.h>
#include <CL/cl_d3d11.h>
#include <CL/cl_dx9_media_sharing.h>
#include <CL/opencl.h>

#include <barrier>
#include <thread>

#include "shared/source/context.h"
#include "sim/driver/control.h"
#include "support/api_test.h"
#include "support/bytes.h"

namespace quarn_test {
namespace {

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
