// Buffers, sub-buffers, pipes and samplers: creation, queries and lifetime.

#include <CL/opencl.h>

#include <algorithm>
#include <bit>
#include <random>
#include <thread>

#include "api/vendor_entries.h"
#include "sim/driver/control.h"
#include "support/creation.h"
#include "support/memory_objects.h"

namespace quarn_test {
namespace {

using MemObject = ApiTest;
using Sampler = ApiTest;
using sim::driver::Call;

// The caller chooses T, and it must match the type the query answers with, such as size_t for
// CL_MEM_OFFSET or cl_uint for CL_MEM_REFERENCE_COUNT.
template <typename T>
T MemInfo(cl_mem object, cl_mem_info param) {
    return Info<T>(clGetMemObjectInfo, object, param);
}

// The region is taken by value so that a table row can hold it. The address of this local copy is
// enough because the call reads it before returning.
cl_int SubBufferCode(cl_mem parent, cl_mem_flags flags, cl_buffer_region region) {
    return CodeOf(clCreateSubBuffer, parent, flags, CL_BUFFER_CREATE_TYPE_REGION, &region);
}

// Rows can be wrong in several ways at once, and the expected code then shows which check comes
// first. The first row has an unknown flag, a zero size and a host pointer that no flag asks for,
// and the flag decides.
TEST_F(MemObject, BufferArgumentsAreCheckedInOrderAndAheadOfTheContext) {
    int host[16] = {};
    // One byte above the device's limit, the smallest size that is too large.
    const auto tooLarge =
        static_cast<size_t>(Info<cl_ulong>(clGetDeviceInfo, device, CL_DEVICE_MAX_MEM_ALLOC_SIZE)) + 1;
    // The fine-grain flag is accepted only from OpenCL 2.0 on. The atomics flag needs it as a
    // companion, so on its own it is refused on every version.
    const cl_int fineGrained = SupportsOpenCL20() ? CL_SUCCESS : CL_INVALID_VALUE;
    const std::tuple<cl_mem_flags, size_t, void*, cl_int> cases[] = {
        {0x40, 0, host, CL_INVALID_VALUE},
        {CL_MEM_READ_WRITE | CL_MEM_READ_ONLY, 64, nullptr, CL_INVALID_VALUE},
        {CL_MEM_USE_HOST_PTR | CL_MEM_ALLOC_HOST_PTR, 64, host, CL_INVALID_VALUE},
        {CL_MEM_USE_HOST_PTR | CL_MEM_COPY_HOST_PTR, 64, host, CL_INVALID_VALUE},
        {CL_MEM_HOST_NO_ACCESS | CL_MEM_HOST_READ_ONLY, 64, nullptr, CL_INVALID_VALUE},
        {CL_MEM_SVM_ATOMICS, 64, nullptr, CL_INVALID_VALUE},
        {CL_MEM_SVM_ATOMICS | CL_MEM_SVM_FINE_GRAIN_BUFFER, 64, nullptr, fineGrained},
        {CL_MEM_USE_HOST_PTR, 0, nullptr, CL_INVALID_HOST_PTR},
        {CL_MEM_ALLOC_HOST_PTR, 64, host, CL_INVALID_HOST_PTR},
        {0, 0, nullptr, CL_INVALID_BUFFER_SIZE},
        {0, tooLarge, nullptr, CL_INVALID_BUFFER_SIZE},
        {CL_MEM_ALLOC_HOST_PTR | CL_MEM_COPY_HOST_PTR | CL_MEM_HOST_NO_ACCESS, 64, host, CL_SUCCESS},
        {cl_mem_flags{1} << 40, 1, nullptr, CL_SUCCESS},
    };
    for (const auto& [flags, size, pointer, code] : cases) {
        EXPECT_EQ(CodeOf(clCreateBuffer, context, flags, size, pointer), code) << std::hex << flags;
        // The same arguments with a null context must give the same error. CL_SUCCESS is zero, so
        // only the rows that would have succeeded fall through to CL_INVALID_CONTEXT.
        EXPECT_EQ(CodeOf(clCreateBuffer, nullptr, flags, size, pointer), code ? code : CL_INVALID_CONTEXT);
    }
    // None of the refusals above reaches the context's notification callback, even where the
    // context is valid.
    EXPECT_EQ(TakeNotifications(), Texts{});

    // The arguments are good here, so the error comes from the driver call. Unlike an argument
    // error it is reported, first with its cause and then with the returned code.
    sim::driver::FailCall(Call::CreateAllocation, 1);
    EXPECT_EQ(CodeOf(clCreateBuffer, context, 0, 64, nullptr), CL_OUT_OF_RESOURCES);
    EXPECT_EQ(TakeNotifications(), (Texts{"Out of device memory.", "Out of resources."}));
}

TEST_F(MemObject, ASubBufferIsAWindowOnItsParentWithItsFlags) {
    // The two extra bytes put the buffer's start at host[2] instead of at the start of the vector.
    // An offset counted from the wrong base would then show: 252 into the buffer is host[254], and
    // the four bytes of the window end exactly at host[258].
    Bytes host = CountingBytes(256 + 2);
    const cl_mem_flags flags = CL_MEM_READ_ONLY | CL_MEM_USE_HOST_PTR | CL_MEM_HOST_READ_ONLY;
    Owned<cl_mem> parent = MakeBuffer(256, flags, &host[2]);
    const Owned<cl_mem> part = MakeSubBuffer(parent, 252, 4);
    // The sub-buffer was made without flags of its own, so it reports all three of its parent's.
    EXPECT_EQ(MemInfo<cl_mem_flags>(part, CL_MEM_FLAGS), flags);
    EXPECT_EQ(MemInfo<cl_mem_object_type>(part, CL_MEM_TYPE), cl_uint{CL_MEM_OBJECT_BUFFER});
    EXPECT_EQ(MemInfo<void*>(part, CL_MEM_HOST_PTR), &host[254]);
    EXPECT_EQ(MemInfo<size_t>(part, CL_MEM_OFFSET), 252u);
    EXPECT_EQ(MemInfo<cl_mem>(part, CL_MEM_ASSOCIATED_MEMOBJECT), parent.Get());
    EXPECT_EQ(MemInfo<cl_context>(part, CL_MEM_CONTEXT), context.Get());
    // The sub-buffer keeps its parent alive, but that hold must not appear in the count the
    // application sees.
    EXPECT_EQ(MemInfo<cl_uint>(parent, CL_MEM_REFERENCE_COUNT), 1u);
    // This gives up the application's only reference to the parent. The read below works only if
    // the sub-buffer still holds the parent's storage.
    parent.Reset();
    EXPECT_EQ(ReadBuffer<uint8_t>(part), Bytes(host.begin() + 254, host.end()));
}

// The rows follow the order of the checks: null parent, flags, empty region, kind of parent,
// range, alignment. A row that breaks two rules expects the code of the earlier one, so moving a
// check changes a result here.
TEST_F(MemObject, SubBufferArgumentsAreCheckedInOrder) {
    // The narrow flags give the rows something to contradict: CL_MEM_READ_WRITE and
    // CL_MEM_HOST_READ_ONLY would both widen what the parent allows, while repeating
    // CL_MEM_WRITE_ONLY is accepted.
    const Owned<cl_mem> parent = MakeBuffer(256, CL_MEM_WRITE_ONLY | CL_MEM_HOST_NO_ACCESS);
    const Owned<cl_mem> part = MakeSubBuffer(parent, 0, 64);
    const Owned<cl_mem> image = MakeImage(context, kRgba8, DescribeImage(CL_MEM_OBJECT_IMAGE2D, {8, 8}));
    // A row that leaves out `reported` expects silence. Bad flags and a null parent are not
    // reported, while the failures found after them are. The region {254, 3} ends at 257 and is
    // also misaligned, so range is tested before alignment. The sum 0xFFFFFFF0 + 0x20 would be
    // 0x10 in 32 bits and must not pass as a small region. The last row ends exactly at 256 and is
    // allowed.
    const struct {
        cl_mem parent;
        cl_mem_flags flags;
        cl_buffer_region region;
        cl_int code;
        Texts reported;
    } cases[] = {
        {nullptr, 0x40, {0, 4}, CL_INVALID_MEM_OBJECT},
        {parent, CL_MEM_COPY_HOST_PTR, {0, 0}, CL_INVALID_VALUE},
        {parent, CL_MEM_READ_WRITE, {0, 4}, CL_INVALID_VALUE},
        {parent, CL_MEM_HOST_READ_ONLY, {0, 4}, CL_INVALID_VALUE},
        {parent, CL_MEM_SVM_FINE_GRAIN_BUFFER, {0, 4}, CL_INVALID_VALUE},
        {image, 0, {0, 0}, CL_INVALID_BUFFER_SIZE, {"Invalid buffer size."}},
        {image, 0, {0, 4}, CL_INVALID_MEM_OBJECT, {"Invalid memory object."}},
        {part, 0, {0, 4}, CL_INVALID_MEM_OBJECT, {"Invalid memory object."}},
        {reinterpret_cast<cl_mem>(queue.Get()), 0, {0, 4}, CL_INVALID_MEM_OBJECT, {"Invalid memory object."}},
        {parent, 0, {254, 3}, CL_INVALID_VALUE, {"Invalid value."}},
        {parent, 0, {0xFFFFFFF0, 0x20}, CL_INVALID_VALUE, {"Invalid value."}},
        {parent, 0, {2, 4}, CL_MISALIGNED_SUB_BUFFER_OFFSET, {"Misaligned sub-buffer offset."}},
        {parent, CL_MEM_WRITE_ONLY, {4, 252}, CL_SUCCESS},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(&row - cases);
        EXPECT_EQ(SubBufferCode(row.parent, row.flags, row.region), row.code);
        EXPECT_EQ(TakeNotifications(), row.reported);
    }
    // SubBufferCode always passes the address of a region, so the null case needs a direct call.
    EXPECT_EQ(CodeOf(clCreateSubBuffer, parent, 0, CL_BUFFER_CREATE_TYPE_REGION, nullptr), CL_INVALID_VALUE);
}

// Each query goes through three stages: a buffer one byte too small is refused and left untouched,
// a large enough one is filled with zero although the call returns an error, and a call that asks
// only for the size succeeds.
TEST_F(MemObject, QueriesForAGraphicsResourceWriteTheirAnswerAndFail) {
    const Owned<cl_mem> buffer = MakeBuffer(64);
    const std::tuple<cl_mem_info, size_t, cl_int> cases[] = {
        {0x2029, 8, -1011}, {0x4015, 4, -1003}, {0x401E, 4, -1007}, {0x4027, 4, -1011}};
    for (const auto& [param, answerSize, code] : cases) {
        // The sevens show whether the call wrote anything, since the answer itself is zero.
        cl_uint value[2] = {7, 7};
        size_t size = 0;
        EXPECT_EQ(clGetMemObjectInfo(buffer, param, answerSize - 1, value, &size), CL_INVALID_VALUE);
        EXPECT_EQ(value[0], 7u);
        EXPECT_EQ(clGetMemObjectInfo(buffer, param, sizeof(value), value, &size), code);
        // When the query fails with its own code, the reported size is zero and not answerSize.
        // Only the size query below gives the real one.
        EXPECT_EQ(std::pair(value[0], size), std::pair(0u, 0u));
        EXPECT_CL(clGetMemObjectInfo(buffer, param, 0, nullptr, &size));
        EXPECT_EQ(size, answerSize);
    }
    // An image query is refused through both entry points, but for different reasons: the first
    // does not know the parameter, the second does not accept the object.
    EXPECT_EQ(clGetMemObjectInfo(buffer, CL_IMAGE_WIDTH, 0, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clGetImageInfo(buffer, CL_IMAGE_WIDTH, 0, nullptr, nullptr), CL_INVALID_MEM_OBJECT);
}

TEST_F(MemObject, ABufferOverSharedVirtualMemoryStartsAtItsPointer) {
    REQUIRE_SVM();
    SvmBlock block = MakeSvmBlock(context, 1024);
    std::fill_n(block.get(), 1024, 0);
    const Owned<cl_mem> buffer = MakeBuffer(512, CL_MEM_USE_HOST_PTR, &block[512]);
    EXPECT_TRUE(MemInfo<cl_bool>(buffer, CL_MEM_USES_SVM_POINTER));
    EXPECT_EQ(MemInfo<void*>(buffer, CL_MEM_HOST_PTR), &block[512]);
    EXPECT_EQ(MemInfo<size_t>(buffer, CL_MEM_OFFSET), 0u);
    // The block has 1024 bytes, so 513 bytes from offset 512 would run one byte past its end.
    EXPECT_EQ(CodeOf(clCreateBuffer, context, CL_MEM_USE_HOST_PTR, 513, &block[512]), CL_INVALID_BUFFER_SIZE);
    // The temporary harness has a context of its own. The block belongs to the fixture's context,
    // so here the same kind of pointer counts as ordinary host memory.
    EXPECT_FALSE(MemInfo<cl_bool>(Harness().MakeBuffer(64, CL_MEM_USE_HOST_PTR, &block[0]), CL_MEM_USES_SVM_POINTER));

    const Owned<cl_kernel> kernel = BuildKernel("kernel void mark(global uchar* p) { p[1] = 1; }", "mark");
    SetArgs(kernel, buffer);
    // The buffer starts at block[512], so p[1] is block[513].
    Launch(kernel, {{1}});
    const uint8_t two = 2;
    // The temporary sub-buffer is released as soon as the statement ends, and the queued command
    // has to keep it alive. Its bytes land at 512 + 128 + 2 = 642.
    ASSERT_CL(clEnqueueFillBuffer(queue, MakeSubBuffer(buffer, 128, 4), &two, 1, 2, 1, NO_EVENTS));
    // This buffer starts at an odd address. Filling 39 bytes from its offset 1 covers block[4] to
    // block[42] and must leave block[3] alone.
    ASSERT_CL(clEnqueueFillBuffer(queue, MakeBuffer(40, CL_MEM_USE_HOST_PTR, &block[3]), &two, 1, 1, 39, NO_EVENTS));
    // The host reads the block directly below, so all commands must have finished first.
    ASSERT_CL(clFinish(queue));
    Bytes expected(1024);
    std::fill_n(&expected[4], 39, 2);
    expected[513] = 1;
    expected[642] = 2;
    EXPECT_EQ(Bytes(&block[0], &block[1024]), expected);
    // The buffer outlives the allocation.
    block.reset();
}

// A pipe takes 128 bytes of control data plus its packets, so 16 * 4 bytes of packets make 192 in
// all.
TEST_F(MemObject, PipeArgumentsAreCheckedAndItsSizeCannotWrap) {
    size_t size = 0;
    // With only the size requested, the call needs no context and returns no pipe.
    EXPECT_EQ(QUARN::CreatePipeWithHostMemory(nullptr, 0, 16, 4, nullptr, nullptr, &size, nullptr), nullptr);
    EXPECT_EQ(size, 192u);
    // 1024 * 0x400000 is exactly 2^32, which would be zero in 32 bits and pass as a tiny pipe.
    EXPECT_EQ(CodeOf(QUARN::CreatePipeWithHostMemory, context, 0, 1024, 0x400000, nullptr, nullptr, &size),
              CL_INVALID_PIPE_SIZE);
    // The checks above go through the vendor entry and hold on every version. The standard entry
    // is refused before OpenCL 2.0, so the rest does not apply there.
    if (!SupportsOpenCL20()) {
        EXPECT_EQ(CodeOf(clCreatePipe, context, 0, 16, 4, nullptr), CL_INVALID_DEVICE);
        return;
    }

    const cl_pipe_properties none[] = {0};
    // The packet size of zero is wrong too, but the flags are checked first.
    EXPECT_EQ(CodeOf(clCreatePipe, context, CL_MEM_HOST_READ_ONLY, 0, 4, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(CodeOf(clCreatePipe, context, cl_mem_flags{1} << 32, 16, 4, nullptr), CL_INVALID_VALUE);
    // A property list must be null. Even one holding nothing but its terminator is refused, and
    // ahead of the bad packet size.
    EXPECT_EQ(CodeOf(clCreatePipe, context, 0, 0, 4, none), CL_INVALID_VALUE);
    // The first pair spells out its type so that the braced ones after it can convert. 1025 * 4 is
    // a small product, so it fails for the packet size alone. 0xFFFFFF7F packets of one byte plus
    // 128 come to 0xFFFFFFFF, where any rounding up would wrap.
    for (const auto& [packetSize, count] : {std::pair{0u, 4u}, {1025, 4}, {16, 0}, {1024, 0x400000}, {1, 0xFFFFFF7F}}) {
        EXPECT_EQ(CodeOf(clCreatePipe, context, 0, packetSize, count, nullptr), CL_INVALID_PIPE_SIZE) << count;
    }

    const Owned<cl_mem> pipe = Create(clCreatePipe, context, 0, 16, 4, nullptr);
    EXPECT_EQ(MemInfo<size_t>(pipe, CL_MEM_SIZE), 192u);
    // Created with flags of zero, the pipe reports the default access.
    EXPECT_EQ(MemInfo<cl_mem_flags>(pipe, CL_MEM_FLAGS), cl_mem_flags{CL_MEM_READ_WRITE});
    EXPECT_EQ(Info<cl_uint>(clGetPipeInfo, pipe, CL_PIPE_PACKET_SIZE), 16u);
    EXPECT_EQ(Info<cl_uint>(clGetPipeInfo, pipe, CL_PIPE_MAX_PACKETS), 4u);
    EXPECT_EQ(clGetPipeInfo(MakeBuffer(4), CL_PIPE_MAX_PACKETS, 0, nullptr, nullptr), CL_INVALID_MEM_OBJECT);
}

TEST_F(MemObject, APipeOverCallerMemoryWorksOnTheCallersControlBlock) {
    REQUIRE_OPENCL_2_0();
    // The first 32 words are the 128 bytes of control data and the last 8 are room for packets.
    // The 7 marks the first word so that a write during creation would show.
    alignas(64) cl_uint memory[32 + 8] = {7};
    const auto create = [&](void* at) {
        return Create(QUARN::CreatePipeWithHostMemory, context, 0, 4, 4, nullptr, at, nullptr);
    };
    // An address two bytes off is refused for its alignment.
    EXPECT_EQ(CodeOf(QUARN::CreatePipeWithHostMemory, context, 0, 4, 4, nullptr, reinterpret_cast<char*>(memory) + 2,
                     nullptr),
              CL_MEM_OBJECT_ALLOCATION_FAILURE);
    const Owned<cl_mem> pipe = create(memory);
    // Creation leaves the control block as the caller filled it, so the caller must set it up
    // before a kernel uses the pipe.
    EXPECT_EQ(memory[0], 7u);
    EXPECT_EQ(MemInfo<void*>(pipe, CL_MEM_HOST_PTR), nullptr);

    memory[0] = 5;
    const Owned<cl_kernel> kernel = BuildKernel(
        "kernel void put(write_only pipe uint out) { uint v = 42; write_pipe(out, &v); }", "put", "-cl-std=CL2.0");
    SetArgs(kernel, pipe);
    Launch(kernel, {{1}});
    // The first packet lands directly behind the control data, at byte 128, which is word 32.
    EXPECT_EQ(memory[32], 42u);
}

TEST_F(MemObject, DestructorCallbacksRunOnceInReverseWhenTheLastUserIsDone) {
    // The callback is passed as a plain C function pointer, so its lambda cannot capture and
    // shares its results through statics. They outlive the test body, hence the clear below.
    static std::string log;
    static int allocationsAtCallback;
    log.clear();
    const auto watch = [](cl_mem object, const char* name) {
        const auto onDestroyed = [](cl_mem, void* text) {
            log += static_cast<const char*>(text);
            // Each callback overwrites this, so the final value is the one seen by the last
            // callback to run.
            allocationsAtCallback = sim::driver::CountLive().allocations;
        };
        return clSetMemObjectDestructorCallback(object, onDestroyed, const_cast<char*>(name));
    };
    // Counted before the buffer exists. Finding the same number in the last callback proves that
    // the memory was already freed by then.
    const int allocations = sim::driver::CountLive().allocations;
    Owned<cl_mem> parent = MakeBuffer(256);
    Owned<cl_mem> part = MakeSubBuffer(parent, 0, 64);
    ASSERT_CL(watch(parent, "a"));
    ASSERT_CL(watch(parent, "b"));
    ASSERT_CL(watch(part, "c"));
    EXPECT_EQ(clSetMemObjectDestructorCallback(part, nullptr, nullptr), CL_INVALID_VALUE);
    // A null object gives the context's error code, not the one for memory objects.
    EXPECT_EQ(watch(nullptr, ""), CL_INVALID_CONTEXT);

    // The fill waits for this event, so the command still uses the sub-buffer after every handle
    // has been released.
    const Owned<cl_event> gate = MakeUserEvent();
    ASSERT_CL(clEnqueueFillBuffer(queue, part, "", 1, 0, 64, 1, gate.List(), nullptr));
    ASSERT_CL(clRetainMemObject(part));
    EXPECT_EQ(MemInfo<cl_uint>(part, CL_MEM_REFERENCE_COUNT), 2u);
    ASSERT_CL(clReleaseMemObject(part));
    parent.Reset();
    part.Reset();
    // No references are left to the application, yet nothing may be destroyed while the command is
    // pending.
    EXPECT_EQ(log, "");
    ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    ASSERT_CL(clFinish(queue));
    // The parent's callbacks come first, in reverse order of registration, and then the
    // sub-buffer's own.
    EXPECT_EQ(log, "bac");
    EXPECT_EQ(allocationsAtCallback, allocations);
}

// This test has no fixture because a fixture's context would stay alive throughout. Here each
// round builds its own harness, and everything in it must be gone by the end of the round.
TEST(MemObjects, ReleasedInAnyOrderFromSeveralThreadsLeaveNothingBehind) {
    // Called before counting so that whatever it creates belongs to the baseline and is not taken
    // for a leak.
    Device();
    const sim::driver::LiveCounts before = sim::driver::CountLive();
    // The fixed seed repeats the same shuffles in every run; only the timing of the threads
    // varies.
    std::mt19937 random(1);
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> destroyed = 0;
        std::vector<std::function<cl_int()>> releases;
        {
            Harness harness;
            // Leaves the object with two references and queues one release for each. Detach ends
            // the ownership here, so the queued calls alone decide when the object dies, while the
            // returned handle can still serve as a parent.
            const auto keep = [&](Owned<cl_mem> object) {
                Check(clSetMemObjectDestructorCallback(
                    object, [](cl_mem, void* count) { ++*static_cast<std::atomic<int>*>(count); }, &destroyed));
                Check(clRetainMemObject(object));
                releases.insert(releases.end(), 2, [handle = object.Get()] { return clReleaseMemObject(handle); });
                return object.Detach();
            };
            // The buffer, the sub-buffer and the image over it form a chain in which each object
            // depends on the one before, so releasing them out of order tests those holds.
            const cl_mem part = keep(MakeSubBuffer(keep(harness.MakeBuffer(4096)), 1024, 1024));
            keep(MakeImage(harness.context, kRgba8, DescribeImage(CL_MEM_OBJECT_IMAGE1D_BUFFER, {16}, 0, part)));
            keep(MakeImage(harness.context, kRgba8, DescribeImage(CL_MEM_OBJECT_IMAGE3D, {4, 4, 4})));
            const cl_sampler sampler =
                Create(clCreateSampler, harness.context, 0, CL_ADDRESS_NONE, CL_FILTER_LINEAR).Detach();
            releases.push_back([=] { return clReleaseSampler(sampler); });
            // This must come last in the block, because the calls above still use harness.context.
            // The context is then released at a random point among its objects.
            releases.push_back([handle = harness.context.Detach()] { return clReleaseContext(handle); });
        }
        std::ranges::shuffle(releases, random);
        std::vector<std::jthread> threads;
        // Each thread refers to an element of `releases`, which must therefore stay unchanged
        // until the threads are joined. There are ten: two for each of the four memory objects,
        // one for the sampler and one for the context.
        for (const auto& release : releases) threads.emplace_back([&] { EXPECT_CL(release()); });
        // Destroying a jthread joins it, so both checks below see the final state.
        threads.clear();
        // One callback for each object, although each was released twice.
        ASSERT_EQ(destroyed, 4);
        ASSERT_EQ(sim::driver::CountLive(), before);
    }
}

TEST_F(Sampler, KeepsItsModesAndRefusesUnknownOnes) {
    const Owned<cl_sampler> sampler =
        Create(clCreateSampler, context, CL_FALSE, CL_ADDRESS_MIRRORED_REPEAT, CL_FILTER_LINEAR);
    ASSERT_CL(clRetainSampler(sampler));
    const std::pair<cl_sampler_info, cl_uint> answers[] = {{0x1150, 2},         {0x1152, CL_FALSE}, {0x1153, 0x1134},
                                                           {0x1154, 0x1141},    {0x1155, 0x1140},   {0x1156, 0},
                                                           {0x1157, 0x7F7FFFFF}};
    for (const auto& [param, value] : answers) EXPECT_EQ(Info<cl_uint>(clGetSamplerInfo, sampler, param), value);
    EXPECT_EQ(Info<cl_context>(clGetSamplerInfo, sampler, CL_SAMPLER_CONTEXT), context.Get());
    // Balances the retain above. The sampler stays valid for the queries below, and its owner
    // releases it at the end.
    ASSERT_CL(clReleaseSampler(sampler));

    size_t size = 4;
    EXPECT_EQ(clGetSamplerInfo(sampler, 0x1158, 0, nullptr, &size), CL_INVALID_VALUE);
    // A refused query still writes the size, replacing the 4 with zero.
    EXPECT_EQ(size, 0u);
    // Each pair has one value just outside the accepted range: 0x112F and 0x1135 on either side of
    // the addressing modes, 0x1142 above the filter modes.
    for (const auto& [addressing, filter] : {std::pair{0x112F, 0x1140}, {0x1135, 0x1140}, {0x1130, 0x1142}}) {
        EXPECT_EQ(CodeOf(clCreateSampler, context, CL_TRUE, addressing, filter), CL_INVALID_VALUE);
    }
    // One message for the refused query and three for the refused samplers; the successful calls
    // left none.
    EXPECT_EQ(TakeNotifications(), Texts(4, "Invalid value."));
}

TEST_F(Sampler, TakesAPropertyListFromOpenCL20On) {
    using List = std::vector<cl_sampler_properties>;
    // The call gets no length, so each list must end with a zero.
    const auto codeOf = [&](const List& list) { return CodeOf(clCreateSamplerWithProperties, context, list.data()); };
    if (!SupportsOpenCL20()) {
        EXPECT_EQ(codeOf({0}), CL_INVALID_VALUE);
        return;
    }
    // This names something that can be queried but not set.
    EXPECT_EQ(codeOf({CL_SAMPLER_CONTEXT, 0, 0}), CL_INVALID_VALUE);
    // Property names are 64 bits wide. If the upper half were dropped, this one would pass as the
    // valid filter mode.
    EXPECT_EQ(codeOf({CL_SAMPLER_FILTER_MODE | cl_ulong{1} << 32, CL_FILTER_LINEAR, 0}), CL_INVALID_VALUE);
    EXPECT_EQ(codeOf({CL_SAMPLER_MIP_FILTER_MODE, 0, 0}), CL_INVALID_VALUE);

    // A repeated property takes its last value, and only that one is judged: the zero mip filter
    // is refused alone above but is harmless here. The level-of-detail limits travel as the bits
    // of a float and are kept even with the minimum above the maximum.
    const List list = {CL_SAMPLER_MIP_FILTER_MODE,
                       0,
                       CL_SAMPLER_MIP_FILTER_MODE,
                       CL_FILTER_LINEAR,
                       CL_SAMPLER_LOD_MIN,
                       std::bit_cast<cl_uint>(3.0f),
                       CL_SAMPLER_LOD_MAX,
                       std::bit_cast<cl_uint>(1.5f),
                       0};
    const Owned<cl_sampler> sampler = Create(clCreateSamplerWithProperties, context, list.data());
    // The list names neither the coordinates nor the addressing mode, so these two answers are the
    // defaults.
    EXPECT_TRUE(Info<cl_bool>(clGetSamplerInfo, sampler, CL_SAMPLER_NORMALIZED_COORDS));
    EXPECT_EQ(Info<cl_uint>(clGetSamplerInfo, sampler, CL_SAMPLER_ADDRESSING_MODE), cl_uint{CL_ADDRESS_CLAMP});
    EXPECT_EQ(Info<cl_uint>(clGetSamplerInfo, sampler, CL_SAMPLER_MIP_FILTER_MODE), cl_uint{CL_FILTER_LINEAR});
    EXPECT_EQ(Info<float>(clGetSamplerInfo, sampler, CL_SAMPLER_LOD_MIN), 3.0f);
    EXPECT_EQ(Info<float>(clGetSamplerInfo, sampler, CL_SAMPLER_LOD_MAX), 1.5f);
}

}  // namespace
}  // namespace quarn_test
