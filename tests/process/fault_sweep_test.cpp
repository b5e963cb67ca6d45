// Fails each driver call and each host allocation of a typical application in turn. Every run
// must end in an OpenCL error or in the right result, and leave nothing behind. Then single host
// allocations whose failure is reported as that of what they were for.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <span>

#include "instrumentation/metrics_packets.h"
#include "memory/gpu_sub_allocator.h"
#include "shared/source/context.h"
#include "sim/driver/control.h"
#include "sim/graphics/opengl.h"
#include "sim/win32/control.h"
#include "support/api_test.h"
#include "support/creation.h"
#include "support/device_queues.h"
#include "support/driver_calls.h"
#include "support/events.h"
#include "support/programs.h"
#include "support/sharing.h"
#include "support/start_up.h"

// The runtime is linked into this program, and the simulator is not: the caller's address tells whose memory it is.
extern "C" char __executable_start[], etext[];

namespace {

// With n in it, the n-th counted allocation from now fails: 3 goes to 2, to 1, and the third call
// brings it to 0 and fails. At 0 it is disarmed, so one arming gives one failure.
std::atomic<int> AllocationsUntilFailure = 0;
// Fails the next counted allocation of exactly this size, once. 0 disarms it.
std::atomic<size_t> SizeThatFails = 0;

// `caller` is the address that the `operator new` returns to. Only callers within this program's
// code count, so what the simulator allocates neither fails nor shifts the count.
void* Allocate(size_t size, std::align_val_t alignment, const void* caller) {
    const bool counts = caller >= __executable_start && caller < etext;
    if (counts && AllocationsUntilFailure > 0 && --AllocationsUntilFailure == 0) return nullptr;
    // A size of 0 is left out because it would match the disarmed state. The exchange lets just
    // one of several threads take the failure.
    if (counts && size != 0 && size == SizeThatFails && SizeThatFails.exchange(0) == size) return nullptr;
    void* block = nullptr;
    return posix_memalign(&block, static_cast<size_t>(alignment), size) == 0 ? block : nullptr;
}

void* OrThrow(void* block) { return block ? block : throw std::bad_alloc(); }

constexpr std::align_val_t kPlain{16};

}  // namespace

// A macro, because the address has to be taken in the operator itself: inside a helper function it
// would be that of the operator.
#define CALLER __builtin_return_address(0)
void* operator new(size_t size) { return OrThrow(Allocate(size, kPlain, CALLER)); }
void* operator new[](size_t size) { return OrThrow(Allocate(size, kPlain, CALLER)); }
void* operator new(size_t size, std::align_val_t align) { return OrThrow(Allocate(size, align, CALLER)); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size, kPlain, CALLER); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size, kPlain, CALLER); }
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return Allocate(size, align, CALLER);
}
// All blocks come from `posix_memalign`, whatever their alignment, so `std::free` fits every form
// of delete.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { std::free(block); }

namespace quarn_test {
namespace {

// One kernel uses a constant table, an image, a sampler, local memory and printf, so that a run
// meets the allocations for each. The factor passed is 3, so the printf is compiled but not
// reached.
constexpr const char* kSource = R"(
    constant int kBias[2] = {5, 7};
    kernel void scale(global int* values, int factor, read_only image2d_t image, sampler_t sampler, local int* shared) {
        size_t i = get_global_id(0);
        shared[get_local_id(0)] = read_imagei(image, sampler, (int2)(i % 16, i / 16)).x;
        barrier(CLK_LOCAL_MEM_FENCE);
        values[i] = values[i] * factor + shared[get_local_id(0)] + kBias[i & 1];
        if (factor == 0) printf("never");
    })";

// Ends a run at its first OpenCL error.
struct Refused {};

void Try(cl_int code) {
    if (code != CL_SUCCESS) throw Refused{};
}

// Calls `create` with the address of a code as its last argument and owns what comes back. The
// object must be null exactly when the code is an error. It is owned before `Try` throws, so it is
// released on that path too. A caller that ignores the result releases the object at once.
template <typename Create, typename... Arguments>
auto Make(Create create, const Arguments&... arguments) {
    cl_int code = CL_SUCCESS;
    Owned object(create(arguments..., &code));
    EXPECT_EQ(object == nullptr, code != CL_SUCCESS);
    Try(code);
    return object;
}

// One run of the application. It allocates nothing itself.
class Application {
public:
    // The input is 1 to 256. The binary is kept by reference and must outlive the run.
    Application(cl_context context, const Bytes& binary) : m_context(context), m_binary(binary) {
        std::iota(m_input.begin(), m_input.end(), 1);
    }

    // Runs also when `Run` has thrown halfway. The gate may then still be closed, and `clFinish`
    // would wait forever for the commands behind it. The finish comes before the arrays go, since
    // commands may still read or write them.
    ~Application() {
        if (m_gate) clSetUserEventStatus(m_gate, CL_COMPLETE);
        if (!m_queue) return;
        // A call that reports a failure of the queue's work may have done nothing else.
        if (clFinish(m_queue) != CL_SUCCESS) {
            // Only one failure is armed per run, so the second call has none left to report.
            EXPECT_CL(clFinish(m_queue));
        }
    }

    void Run() {
        m_queue = Make(clCreateCommandQueue, m_context, m_device, CL_QUEUE_PROFILING_ENABLE);
        const Owned buffer = Make(clCreateBuffer, m_context, CL_MEM_READ_WRITE, 2 * kBytes, nullptr);
        // `values` is the second half of the buffer: 1024 bytes from offset 1024.
        const cl_buffer_region upperHalf = {kBytes, kBytes};
        const Owned values = Make(clCreateSubBuffer, buffer, 0, CL_BUFFER_CREATE_TYPE_REGION, &upperHalf);
        const cl_image_format format = {CL_R, CL_SIGNED_INT32};
        // 16 by 16 texels of one int hold all 256 inputs, and texel (i % 16, i / 16) is input i,
        // just as the kernel reads it.
        const Owned image = Make(clCreateImage2D, m_context, CL_MEM_COPY_HOST_PTR, &format, 16, 16, 0, m_input.data());
        const Owned sampler = Make(clCreateSampler, m_context, CL_FALSE, CL_ADDRESS_CLAMP, CL_FILTER_NEAREST);
        // The program is a temporary, released at the end of this statement. The kernel keeps its
        // own reference to it.
        const Owned kernel = Make(clCreateKernel, LoadProgram(), "scale");
        Try(SetArg(kernel, 0, values));
        Try(SetArg(kernel, 1, 3));
        Try(SetArg(kernel, 2, image));
        Try(SetArg(kernel, 3, sampler));
        Try(SetArg(kernel, 4, LocalMemory{64 * sizeof(int)}));

        const int zero = 0;
        const size_t group = 64, origin[3] = {}, region[3] = {16, 16, 1};
        m_gate = Make(clCreateUserEvent, m_context);
        Try(clEnqueueFillBuffer(m_queue, buffer, &zero, sizeof(zero), 0, 2 * kBytes, 1, m_gate.List(), NextEvent()));
        Try(clEnqueueWriteBuffer(m_queue, values, CL_TRUE, 0, kBytes, m_input.data(), 0, nullptr, NextEvent()));
        Try(clEnqueueNDRangeKernel(m_queue, kernel, 1, nullptr, &kCount, &group, 0, nullptr, NextEvent()));
        // Event 2 is that of the kernel, after those of the fill and the write. A command added
        // before it shifts this index.
        Try(clSetEventCallback(
            m_events[2], CL_COMPLETE, [](cl_event, cl_int, void*) {}, nullptr));
        // Puts the kernel's results into the image, so that the read of the image and the mapping
        // of the buffer must agree.
        Try(clEnqueueCopyBufferToImage(m_queue, values, image, 0, origin, region, 0, nullptr, NextEvent()));
        Try(clSetUserEventStatus(m_gate, CL_COMPLETE));
        Try(clEnqueueReadImage(m_queue, image, CL_TRUE, origin, region, 0, 0, m_read.data(), 0, nullptr, NextEvent()));

        cl_int code = CL_SUCCESS;
        void* mapped =
            clEnqueueMapBuffer(m_queue, values, CL_TRUE, CL_MAP_READ, 0, kBytes, 0, nullptr, NextEvent(), &code);
        Try(code);
        // Copied out now, because the pointer is no longer valid after the unmap.
        std::copy_n(static_cast<int*>(mapped), kCount, m_mapped.begin());
        Try(clEnqueueUnmapMemObject(m_queue, values, mapped, 0, nullptr, NextEvent()));
        Try(clFinish(m_queue));
        // A command that the worker could not submit tells so only through its event.
        for (const Owned<cl_event>& event : std::span(m_events).first(m_eventCount))
            Try(clWaitForEvents(1, event.List()));

        for (size_t i = 0; i < kCount; ++i) {
            // The kernel gives input * 3 + texel + bias, and the texel equals the input. For i = 1
            // that is 2 * 3 + 2 + 7 = 15, or 2 * 4 + 7. A failed assertion leaves only `Run`;
            // `Sweep` notices it afterwards.
            ASSERT_EQ(m_read[i], m_input[i] * 4 + (i & 1 ? 7 : 5)) << i;
            ASSERT_EQ(m_mapped[i], m_read[i]) << i;
        }
    }

private:
    static constexpr size_t kCount = 256;
    static constexpr size_t kBytes = kCount * sizeof(int);

    // Builds from a binary made before the sweep, so the runs do not go through the compilation of
    // the source again.
    Owned<cl_program> LoadProgram() const {
        const size_t size = m_binary.size();
        const uint8_t* bytes = m_binary.data();
        Owned program = Make(clCreateProgramWithBinary, m_context, 1, &m_device, &size, &bytes, nullptr);
        Try(clBuildProgram(program, 0, nullptr, "", nullptr, nullptr));
        return program;
    }

    // Hands out the slots in order of enqueueing, without a check of the bound: `Run` takes seven
    // of the eight. The count also grows for a refused command, but `Try` then throws before the
    // events are waited for.
    cl_event* NextEvent() { return m_events[m_eventCount++].Out(); }

    const cl_device_id m_device = Device();
    const cl_context m_context;
    const Bytes& m_binary;
    std::array<int, kCount> m_input, m_read{}, m_mapped{};
    Owned<cl_command_queue> m_queue;
    Owned<cl_event> m_gate;
    std::array<Owned<cl_event>, 8> m_events;
    size_t m_eventCount = 0;
};

// The first failure does not end them: the second cycle must not hang on what the first has left.
void RunAcquireCycles(cl_context context, auto acquire, auto release, std::array<cl_mem, 2> objects) {
    const Owned queue = Make(clCreateCommandQueue, context, Device(), 0);
    // Failures are only noted here, so a refused acquire is still followed by its release. The
    // exception waits until the queue has drained, and the caller's objects are not released under
    // running commands.
    bool failed = false;
    for (int cycle = 0; cycle < 2; ++cycle) {
        Owned<cl_event> released;
        failed |= acquire(queue, objects.size(), objects.data(), 0, nullptr, nullptr) != CL_SUCCESS;
        failed |= release(queue, objects.size(), objects.data(), 0, nullptr, released.Out()) != CL_SUCCESS;
    }
    while (clFinish(queue) != CL_SUCCESS) failed = true;
    if (failed) throw Refused{};
}

// Arms the n-th failure, or disarms for 0. Returns whether the one armed before is still to come.
using Fault = bool (*)(unsigned n);

bool FailDriverCall(unsigned n) { return sim::driver::FailCall(sim::driver::Call::Any, n); }

// The old count is above 0 only if the armed allocation has not come yet.
bool FailAllocation(unsigned n) { return AllocationsUntilFailure.exchange(n) > 0; }

// Runs `scenario` with the first failure, then the second, and so on until a run gets through without meeting its own.
void Sweep(Fault fault, const std::function<void()>& scenario) {
    // Taken before the first run, so whatever the test has made outside the scenario belongs to
    // the level that each run must come back to.
    const int allocations = sim::driver::CountLive().allocations;
    for (unsigned n = 1;; ++n) {
        bool refused = false;
        fault(n);
        try {
            scenario();
        } catch (Refused) {
            // Nothing but `Refused` is caught, so a `std::bad_alloc` that escaped from an OpenCL
            // call would fail the test.
            refused = true;
        }
        // Disarmed before the checks, whose own allocations would otherwise meet the failure.
        const bool missed = fault(0);
        // The worker may drop an event, and its timestamp block, a little after the application has.
        ASSERT_TRUE(Eventually([&] { return sim::driver::CountLive().allocations == allocations; }))
            << "after failure " << n;
        // Stops at the first n that breaks an expectation, as later ones would probably only
        // repeat it.
        ASSERT_FALSE(testing::Test::HasFailure()) << "at failure " << n;
        // A run that met its failure may have been refused or may have coped with it; both are
        // accepted. If a scenario has 40 places to fail, runs 1 to 40 come by here and run 41 ends
        // the sweep.
        if (!missed) continue;
        // This run met no failure, so it had no reason to end in an error.
        EXPECT_FALSE(refused);
        // If even the first failure was missed, the scenario did nothing that this fault can hit,
        // and the sweep has shown nothing.
        EXPECT_GT(n, 1u) << "the scenario never met a failure";
        return;
    }
}

class FaultSweep : public testing::TestWithParam<std::tuple<const char*, Fault>> {
protected:
    // The adapter is chosen before the test body asks for the device.
    void SetUp() override { UseAdapter(std::get<0>(GetParam())); }
    void Sweep(const std::function<void()>& scenario) { quarn_test::Sweep(std::get<1>(GetParam()), scenario); }
};

TEST_P(FaultSweep, ContextCreation) {
    const cl_device_id device = Device();
    // A failed creation has to be told by its code alone: any call of this callback fails the
    // test.
    const auto notify = [](const char* text, const void*, size_t, void*) { FAIL() << "creation reported " << text; };
    Sweep([&] { Make(clCreateContext, nullptr, 1, &device, notify, nullptr); });
}

TEST_P(FaultSweep, Application) {
    const cl_device_id device = Device();
    const Owned context = Make(clCreateContext, nullptr, 1, &device, nullptr, nullptr);
    // The harness that compiles the kernel is a temporary and is gone before the sweep takes its
    // baseline.
    const Bytes binary = BinaryOf(Harness().BuildProgram(kSource));
    Sweep([&] { Application(context, binary).Run(); });
}

TEST_P(FaultSweep, MemoryObjects) {
    const cl_device_id device = Device();
    const Owned context = Make(clCreateContext, nullptr, 1, &device, nullptr, nullptr);
    // Where SVM is supported, the buffer is laid over an SVM block, elsewhere over the static
    // array. Both outlive every run.
    const SvmBlock svm = SupportsSvm() ? MakeSvmBlock(context, 1024) : nullptr;
    alignas(64) static uint8_t host[1024];
    const bool hasPipes = SupportsOpenCL20();
    Sweep([&] {
        const Owned buffer = Make(clCreateBuffer, context, CL_MEM_USE_HOST_PTR, 1024, svm ? svm.get() : host);
        const cl_image_desc row = DescribeImage(CL_MEM_OBJECT_IMAGE1D_BUFFER, {256}, 0, buffer);
        const Owned image = Make(clCreateImage, context, 0, &kRgba8, &row, nullptr);
        // Registered for the sake of what the registration itself may allocate; the callback has
        // nothing to do.
        Try(clSetMemObjectDestructorCallback(
            image, [](cl_mem, void*) {}, nullptr));
        if (hasPipes) Make(clCreatePipe, context, 0, 4, 16, nullptr);
        const cl_filter_desc_zorva box{.width = 3, .height = 3};
        Make(clCreateAcceleratorZORVA, context, CL_ACCELERATOR_TYPE_ERODE_ZORVA, sizeof(box), &box);
        if (!svm) return;
        void* const another = clSVMAlloc(context, 0, 64, 0);
        // `clSVMAlloc` has no error code and tells of a failure only by null, so `Make` and `Try`
        // do not fit it.
        if (!another) throw Refused{};
        clSVMFree(context, another);
    });
}

TEST_P(FaultSweep, StagedMapping) {
    const cl_device_id device = Device();
    const Owned context = Make(clCreateContext, nullptr, 1, &device, nullptr, nullptr);
    const cl_image_desc desc = DescribeImage(CL_MEM_OBJECT_IMAGE2D, {16, 2});
    cl_uint texel;  // outlives a read whose wait has failed
    Sweep([&] {
        const Owned queue = Make(clCreateCommandQueue, context, device, 0);
        const Owned image = Make(clCreateImage, context, 0, &kRgba8, &desc, nullptr);
        // Part of one row, 14 of 16 texels from (1, 1), and not the whole image.
        const Xyz origin{1, 1}, region{14, 1, 1};
        size_t pitch = 0;
        cl_int code = CL_SUCCESS;
        void* mapped =
            clEnqueueMapImage(queue, image, CL_TRUE, CL_MAP_WRITE, origin, region, &pitch, nullptr, NO_EVENTS, &code);
        Try(code);
        *static_cast<cl_uint*>(mapped) = 7;
        Owned<cl_event> unmapped;
        code = clEnqueueUnmapMemObject(queue, image, mapped, 0, nullptr, unmapped.Out());
        // A refused unmap must leave the mapping counted, an accepted one must have taken it off
        // already. This is checked before `Try`, so that the refused runs are covered too.
        EXPECT_EQ(Info<cl_uint>(clGetMemObjectInfo, image, CL_MEM_MAP_COUNT), code == CL_SUCCESS ? 0u : 1u);
        Try(code);
        Try(WaitFor(unmapped));
        // The variable is shared by all runs. Without this, the 7 of an earlier run would hide a
        // read that wrote nothing.
        texel = 0;
        Try(clEnqueueReadImage(queue, image, CL_TRUE, origin, Xyz{1, 1, 1}, 0, 0, &texel, NO_EVENTS));
        EXPECT_EQ(texel, 7u);
    });
}

TEST_P(FaultSweep, SharingWithOpenGL) {
    using namespace sim::graphics;
    const cl_device_id device = Device();
    // The window and the two objects are made once, before the context, and so outlive it. The
    // runs only share them anew.
    const GLWindow window;
    const GLObject buffer(GLBufferShape{.size = 64});
    const GLObject texture(
        GLImageShape{.target = QUARN::GLTarget::Texture2DMultisample, .samples = 4, .hasControlSurface = true});
    const cl_context_properties properties[] = {CL_GL_CONTEXT_KHR, Property(window.Context()), CL_WGL_HDC_KHR,
                                                Property(window.DeviceContext()), 0};
    const Owned context = Make(clCreateContext, properties, 1, &device, nullptr, nullptr);
    Sweep([&] {
        const Owned first = Make(clCreateFromGLBuffer, context, 0, buffer.Name());
        const Owned second = Make(clCreateFromGLTexture, context, 0, 0x9100, 0, texture.Name());
        RunAcquireCycles(context, clEnqueueAcquireGLObjects, clEnqueueReleaseGLObjects, {first, second});
    });
}

TEST_P(FaultSweep, SharingWithDirect3D) {
    const cl_device_id device = Device();
    // Declared before the device and its resources, so it is destroyed after they have been
    // released.
    const LeakCheck leakCheck;
    const Com<ID3D11Device> d3d(sim::graphics::CreateD3D11Device());
    const D3D11_BUFFER_DESC bufferDesc{.ByteWidth = 64, .MiscFlags = D3D11_RESOURCE_MISC_SHARED};
    const D3D11_TEXTURE2D_DESC textureDesc{4, 4, 1, 1, DXGI_FORMAT_R8_UNORM, {1, 0}};
    ID3D11Buffer* buffer = nullptr;
    ID3D11Texture2D* texture = nullptr;
    d3d->CreateBuffer(&bufferDesc, nullptr, &buffer);
    d3d->CreateTexture2D(&textureDesc, nullptr, &texture);
    const Com<IUnknown> resources[] = {Com<IUnknown>(buffer), Com<IUnknown>(texture)};
    const cl_context_properties properties[] = {CL_CONTEXT_D3D11_DEVICE_KHR, Property(d3d.get()), 0};
    const Owned context = Make(clCreateContext, properties, 1, &device, nullptr, nullptr);
    Sweep([&] {
        const Owned first = Make(clCreateFromD3D11BufferKHR, context, 0, buffer);
        const Owned second = Make(clCreateFromD3D11Texture2DKHR, context, 0, texture, 0);
        // A buffer and a texture go through each acquire and release together, so a failure can
        // come between the two objects.
        RunAcquireCycles(context, clEnqueueAcquireD3D11ObjectsKHR, clEnqueueReleaseD3D11ObjectsKHR, {first, second});
    });
}

TEST_P(FaultSweep, Build) {
    const cl_device_id device = Device();
    const Owned context = Make(clCreateContext, nullptr, 1, &device, nullptr, nullptr);
    Sweep([&] {
        // N is defined only by the build option. If a failed allocation lost the options, the
        // source would not compile, and the code would be CL_BUILD_PROGRAM_FAILURE instead of one
        // that tells of the lack of memory.
        const char* source = "constant int kTable[2] = {5, N}; kernel void get(global int* p) { *p = kTable[*p]; }";
        const Owned program = Make(clCreateProgramWithSource, context, 1, &source, nullptr);
        const cl_int code = clBuildProgram(program, 0, nullptr, "-D N=1", nullptr, nullptr);
        EXPECT_NE(code, CL_BUILD_PROGRAM_FAILURE) << "the build went on without its options";
        // Whatever the code of a failed build, the status must be an error and must not stay at
        // none or in progress.
        EXPECT_EQ(Info<cl_build_status>(clGetProgramBuildInfo, program, device, CL_PROGRAM_BUILD_STATUS),
                  code == CL_SUCCESS ? CL_BUILD_SUCCESS : CL_BUILD_ERROR);
        Try(code);
        Make(clCreateKernel, program, "get");
    });
}

// Only for the adapters with device-side enqueue.
class FaultSweepWithDeviceQueues : public FaultSweep {};

TEST_P(FaultSweepWithDeviceQueues, ParentKernel) {
    const Harness harness;
    const Bytes binary = BinaryOf(harness.BuildProgram(R"(
        kernel void parent(global int* out) {
            enqueue_kernel(get_default_queue(), CLK_ENQUEUE_FLAGS_NO_WAIT, ndrange_1D(1), ^{ *out = 7; });
        })",
                                                       "-cl-std=CL2.0"));
    // It outlives the runs, so one that leaves it claimed stops the next.
    const Owned deviceQueue = MakeDeviceQueue(harness);
    Sweep([&] {
        const size_t size = binary.size();
        const uint8_t* bytes = binary.data();
        const Owned program =
            Make(clCreateProgramWithBinary, harness.context, 1, &harness.device, &size, &bytes, nullptr);
        const Owned parent = Make(clCreateKernel, program, "parent");
        const Owned queue = Make(clCreateCommandQueue, harness.context, harness.device, 0);
        // The parent itself writes nothing; only the block it enqueues stores 7. The 0 put in here
        // thus shows whether the child ran.
        int value = 0;
        const Owned out = Make(clCreateBuffer, harness.context, CL_MEM_COPY_HOST_PTR, sizeof(value), &value);
        Try(SetArg(parent, 0, out));
        Try(clEnqueueTask(queue, parent, NO_EVENTS));
        // A parent kernel is complete only when its children are, so this covers the child as
        // well.
        Try(clFinish(queue));
        Try(clEnqueueReadBuffer(queue, out, CL_TRUE, 0, sizeof(value), &value, NO_EVENTS));
        EXPECT_EQ(value, 7);
    });
}

// ---- Queue creation when memory runs out ----

cl_command_queue CreateOnTheHost(cl_context context, cl_int* code) {
    return clCreateCommandQueue(context, Device(), 0, code);
}

cl_command_queue CreateWithProperties(cl_context context, cl_int* code) {
    return clCreateCommandQueueWithProperties(context, Device(), nullptr, code);
}

// The size is one above the maximum, so this creation has a reason of its own to fail, and the
// code shows whether the handle came before that check.
cl_command_queue CreateTooLargeOnTheDevice(cl_context context, cl_int* code) {
    const cl_queue_properties properties[] = {CL_QUEUE_PROPERTIES,
                                              CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE | CL_QUEUE_ON_DEVICE,
                                              CL_QUEUE_SIZE, QUARN::kDeviceQueueMaxSize + 1, 0};
    return clCreateCommandQueueWithProperties(context, Device(), properties, code);
}

// With no stamp slot left either, the code tells which of the two a creation meets first.
TEST(QueueCreation, MeetsTheStampSlotAndTheHandleInItsOrder) {
    UseAdapter("kov8");
    const cl_device_id device = Device();
    const Owned context = Make(clCreateContext, nullptr, 1, &device, nullptr, nullptr);
    QUARN::COCLGpuSubAllocator& stampPool = context.Get()->object->StampPool();
    // Holding every unit empties the pool. The loop below ends at the first empty unit that
    // `Allocate` returns.
    std::vector<QUARN::CPoolUnit> everySlot;
    while (QUARN::CPoolUnit slot = stampPool.Allocate()) everySlot.push_back(std::move(slot));

    const struct {
        cl_command_queue (*create)(cl_context, cl_int*);
        cl_int code;
    } cases[] = {
        {CreateOnTheHost, CL_OUT_OF_RESOURCES},              // the slot, before any allocation
        {CreateWithProperties, CL_OUT_OF_HOST_MEMORY},       // the handle, before the slot
        {CreateTooLargeOnTheDevice, CL_OUT_OF_HOST_MEMORY},  // the handle, before the size
    };
    // Disarms at once, so that a failure that the creation left unmet falls on none of the test's own allocations.
    const auto createAsMemoryRunsOut = [&](auto create, cl_int& code) {
        // The very next counted allocation fails. If the creation gives up before it allocates
        // anything, the count is still 1 afterwards and the failure is unmet.
        AllocationsUntilFailure = 1;
        const cl_command_queue queue = create(context, &code);
        const bool unmet = AllocationsUntilFailure.exchange(0) > 0;
        EXPECT_EQ(queue, nullptr);
        return unmet;
    };
    for (const auto& c : cases) {
        cl_int code = CL_SUCCESS;
        // Only the creation that stops at the missing slot leaves the failure unmet; the other two
        // must run into it.
        EXPECT_EQ(createAsMemoryRunsOut(c.create, code), c.code == CL_OUT_OF_RESOURCES) << &c - cases;
        EXPECT_EQ(code, c.code) << &c - cases;
    }

    // A slot taken before a refused handle goes back: the eight of one whole region are all there for queues.
    everySlot.resize(everySlot.size() - 8);
    cl_int code = CL_SUCCESS;
    // With slots free again, the same creation gets past the slot and meets the failure at the
    // handle.
    EXPECT_FALSE(createAsMemoryRunsOut(CreateOnTheHost, code));
    EXPECT_EQ(code, CL_OUT_OF_HOST_MEMORY);
    std::vector<Owned<cl_command_queue>> queues;
    // Eight slots were given back, so eight queues must succeed and a ninth must not. Had the
    // refused creation kept its slot, the eighth would already fail.
    for (int i = 0; i < 8; ++i) queues.push_back(Make(CreateOnTheHost, context));
    EXPECT_EQ(CreateOnTheHost(context, &code), nullptr);
    EXPECT_EQ(code, CL_OUT_OF_RESOURCES);
}

// ---- Host allocations whose failure is that of what they serve, not the application's want of memory ----

TEST(HostAllocation, ForAResourceOfAnotherDriverFailsItsOpening) {
    UseAdapter("kov8");
    const LeakCheck leakCheck;
    const Com<ID3D11Device> d3d(sim::graphics::CreateD3D11Device());
    const D3D11_BUFFER_DESC desc{.ByteWidth = 64, .MiscFlags = D3D11_RESOURCE_MISC_SHARED};
    ID3D11Buffer* buffer = nullptr;
    ASSERT_EQ(d3d->CreateBuffer(&desc, nullptr, &buffer), S_OK);
    const Com<ID3D11Buffer> owned(buffer);
    Harness harness(std::vector<cl_context_properties>{CL_CONTEXT_D3D11_DEVICE_KHR, Property(d3d.get()), 0}.data());
    {
        // The first allocation after the driver has told the sizes is that of the buffers to open with.
        const OnCall<QUARN::D3DKMT_QUERYRESOURCEINFO> failNext(sim::driver::Call::QueryResourceInfo,
                                                               [](auto&, const sim::driver::Proceed& proceed) {
                                                                   // The driver answers first and the failure is armed
                                                                   // after that, so it cannot fall on an allocation
                                                                   // made before the query.
                                                                   const QUARN::KmtStatus status = proceed();
                                                                   AllocationsUntilFailure = 1;
                                                                   return status;
                                                               });
        // The code blames the resource and does not say CL_OUT_OF_HOST_MEMORY.
        EXPECT_EQ(CodeOf(clCreateFromD3D11BufferKHR, harness.context, 0, buffer), CL_INVALID_D3D11_RESOURCE_KHR);
    }
    // A count of 0 shows that the failure was met. The exchange also disarms it if it was not,
    // before the calls below.
    EXPECT_EQ(AllocationsUntilFailure.exchange(0), 0) << "nothing was opened";
    EXPECT_EQ(harness.TakeNotifications(),
              (std::vector<std::string>{"Open device resource failure.", "Invalid D3D11 resource."}));
    // The same buffer opens once memory is there, so the failed attempt has not spoilt it.
    EXPECT_CL(CodeOf(clCreateFromD3D11BufferKHR, harness.context, 0, buffer));
}

TEST(HostAllocation, ForACounterConfigurationFailsItsQueue) {
    UseAdapter("kov8");
    const Harness harness;
    const auto create = [&](cl_int& code) {
        return Owned(clCreatePerfCountersCommandQueueZORVA(harness.context, harness.device, CL_QUEUE_PROFILING_ENABLE,
                                                           0, &code));
    };
    cl_int code = CL_SUCCESS;
    // Armed after the harness is made, so only the creation of the queue can meet it. The size
    // picks out the configuration without counting the allocations before it.
    SizeThatFails = sizeof(QUARN::PerfConfiguration);
    // The queue itself is made, and returned along with the code.
    Owned queue = create(code);
    // The size is cleared when the failure is taken, so anything but 0 here means that no
    // allocation of that size was made.
    EXPECT_EQ(SizeThatFails.exchange(0), 0u) << "no configuration was read";
    EXPECT_EQ(code, CL_OUT_OF_RESOURCES);
    // Without a failure armed the same creation succeeds; the assignment releases the first queue.
    queue = create(code);
    EXPECT_CL(code);
}

// ---- Pages kept for the next copy ----

// A freed block is kept only while a thread stands ready to give it back once it is unused. When that thread cannot
// be had, the block goes back at once; the next one is kept again.
TEST(KeptPages, GoBackAtOnceWhenNothingCouldGiveThemBackLater) {
    using namespace sim::win32;
    // So that a kept block falls due only when the test says.
    HoldClock(true);
    UseAdapter("kov8");
    const Harness harness;
    // 4 << 20 is 4194304 bytes, the size of both the buffer and each write.
    constexpr size_t kSize = 4 << 20;
    const std::vector<uint8_t> data(kSize, 0x5a);
    const Owned<cl_mem> buffer = harness.MakeBuffer(kSize);
    const auto writeAndFinish = [&] {
        ASSERT_CL(clEnqueueWriteBuffer(harness.queue, buffer, CL_TRUE, 0, kSize, data.data(), NO_EVENTS));
        ASSERT_CL(clFinish(harness.queue));
    };
    // Two things are needed for a thread that stands ready, an event and the thread's start, and
    // each is refused once.
    for (const Fallible call : {Fallible::EventCreation, Fallible::ThreadStart}) {
        const LiveCounts before = CountLive();
        FailCall(call, 1);
        writeAndFinish();
        // Nothing more is alive than before the write, so the block was not kept.
        EXPECT_EQ(CountLive(), before) << static_cast<int>(call);
        FailCall(call, 0);

        writeAndFinish();
        // With nothing refused, exactly one more range stays after the write: the kept block.
        EXPECT_EQ(CountLive().virtualRanges, before.virtualRanges + 1) << static_cast<int>(call);
        AdvanceClock(1000);
        // Another thread gives the block back, hence the polling. The counts must be back at their
        // start, which also gives the next round a clean baseline.
        EXPECT_TRUE(Eventually([&] { return CountLive() == before; })) << static_cast<int>(call);
    }
    // The contents have arrived whichever way the pages went.
    EXPECT_EQ(harness.ReadBuffer<uint8_t>(buffer), data);
}

// Gives names such as `kov8_DriverCalls`. The fault is a plain function pointer, so it is told
// apart by its address.
std::string CaseName(const testing::TestParamInfo<FaultSweep::ParamType>& info) {
    const auto [adapter, fault] = info.param;
    return adapter + std::string(fault == FailDriverCall ? "_DriverCalls" : "_HostAllocations");
}

const auto kEachFault = testing::Values(FailDriverCall, FailAllocation);
INSTANTIATE_TEST_SUITE_P(, FaultSweep, testing::Combine(testing::Values("kov8", "kov7_5"), kEachFault), CaseName);
// Two cases, one for each fault, against the four of `FaultSweep`, which also runs on the second
// adapter.
INSTANTIATE_TEST_SUITE_P(, FaultSweepWithDeviceQueues, testing::Combine(testing::Values("kov8"), kEachFault), CaseName);

}  // namespace
}  // namespace quarn_test
