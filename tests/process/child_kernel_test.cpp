// Kernels that enqueue kernels, from the enqueue functions through the scheduler to the host's event.

#include <array>
#include <numeric>
#include <thread>

#include "sim/driver/control.h"
#include "support/creation.h"
#include "support/device_queues.h"
#include "support/events.h"
#include "support/memory_objects.h"
#include "support/programs.h"
#include "support/start_up.h"

using namespace quarn_test;

namespace {

using Ints = std::vector<cl_int>;

// Blocks, queue_t and enqueue_kernel belong to OpenCL C 2.0, and a build without -cl-std is
// compiled as 1.x, so a parent cannot be built without this option.
constexpr const char* kOpenCL20 = "-cl-std=CL2.0";

// With WAIT_KERNEL a child does not start before the kernel that enqueued it has finished. APPEND
// turns the order of execution into a number: children that append 1, 2 and 3 to a zeroed cell
// leave 123, and any other order leaves other digits. Its update is not atomic, so it suits only
// children that events or nesting keep apart.
constexpr const char* kPrelude = R"(
    #define ENQUEUE(...) enqueue_kernel(get_default_queue(), CLK_ENQUEUE_FLAGS_WAIT_KERNEL, __VA_ARGS__)
    #define ONE ndrange_1D(1)
    #define APPEND(digit) ^{ out[0] = 10 * out[0] + digit; }
)";

// Every work item enqueues a child, whose three work items each add `amount` to the parent's cell.
constexpr const char* kFanOut = R"(
    kernel void parent(global int* out, int amount) {
        global int* cell = out + get_global_id(0);
        if (ENQUEUE(ndrange_1D(3), ^{ atomic_add(cell, amount); }) != CLK_SUCCESS) *cell = -1;
    })";

// Adds an on-device default queue to the harness, which get_default_queue() in the kernels then
// returns. The base is constructed first and destroyed last, so the context is there for as long
// as deviceQueue needs it.
struct Rig : Harness {
    explicit Rig(cl_uint queueSize = 0, cl_command_queue_properties properties = 0)
        : deviceQueue(MakeDeviceQueue(*this, CL_QUEUE_ON_DEVICE_DEFAULT | properties, queueSize)) {}

    // The source must define a kernel named "parent". Extra options go behind -cl-std, and the
    // string joined here lives until BuildKernel has returned, so its c_str() is valid throughout
    // the call.
    Owned<cl_kernel> Parent(const std::string& source, const std::string& options = "") const {
        return BuildKernel(kPrelude + source, "parent", (kOpenCL20 + (" " + options)).c_str());
    }

    // The parent's first argument is a buffer of `count` zeros, whose final contents are returned.
    template <typename... Arguments>
    Ints Run(cl_kernel parent, size_t items, size_t count, const Arguments&... arguments) const {
        // The value-initialised vector supplies the zeros. Since this buffer takes argument 0, the
        // caller's arguments start at index 1, and a test that needs the same buffer in two runs
        // must make its own.
        const auto out = MakeBuffer(Ints(count));
        SetArgs(parent, out, arguments...);
        Launch(parent, {{items}});
        return ReadBuffer<cl_int>(out);
    }

    // The height follows from the number of texels, which must be a multiple of the width: width 4
    // with eight texels gives a 4 by 2 image. COPY_HOST_PTR makes the image take its contents
    // during the call, so the by-value vector may die on return.
    Owned<cl_mem> MakeImage(size_t width, Ints texels) const {
        const cl_image_format format{CL_R, CL_SIGNED_INT32};
        const cl_image_desc description{CL_MEM_OBJECT_IMAGE2D, width, texels.size() / width};
        return Create(clCreateImage, context, CL_MEM_COPY_HOST_PTR, &format, &description, texels.data());
    }

    // Tests may reset this handle while commands still wait, which leaves those commands to keep
    // the queue alive.
    Owned<cl_command_queue> deviceQueue;
};

// With and without shared virtual memory, which decides who writes the addresses that a child needs.
class ChildKernelsOn : public testing::TestWithParam<const char*> {
    // Runs before the test body, so the adapter is chosen before Rig creates the context.
    void SetUp() override { UseAdapter(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Adapters, ChildKernelsOn, testing::Values("kov8", "kov8-patched"));

// The parent's locals are gone by the time a child runs, so each block has to carry copies of what
// it names. The last enqueue waits for the event of the thousand increments and so reads the
// finished total. The program-scope total keeps its value between runs, which is why this program
// runs once.
TEST_P(ChildKernelsOn, CaptureScalarsVectorsStructsAndBuffers) {
    const Rig rig;
    const auto parent = rig.Parent(R"(
        typedef struct { char small; long large; } Pair;
        constant int table[] = {10, 20, 30};
        global int total;
        kernel void parent(global int* out, constant int* in, int scale) {
            const char letter = 'a';
            const short small = -scale;
            const int4 vector = (int4)(1, 2, 3, 4) * scale;
            const Pair pair = {scale, (long)scale << 32};
            void (^named)(void) = ^{
                const size_t i = get_global_id(0);
                out[i] = in[i] * small + vector[i] + table[i] + letter;
            };
            ENQUEUE(ndrange_1D(3), named);
            ENQUEUE(ONE, ^{ out[3] = pair.small + (pair.large >> 32); });
            clk_event_t counted;
            ENQUEUE(ndrange_1D(1000), 0, 0, &counted, ^{ atomic_inc(&total); });
            ENQUEUE(ONE, 1, &counted, 0, ^{ out[4] = total; });
            release_event(counted);
            out[5] = get_kernel_work_group_size(named);
            out[6] = get_kernel_preferred_work_group_size_multiple(named);
        })");
    const auto in = rig.MakeBuffer(Ints{5, 6, 7});
    // With scale 2, small is -2 and vector is {2, 4, 6, 8}, so out[0] = 5 * -2 + 2 + 10 + 97 = 99,
    // where 97 is 'a'. The pair gives 2 + (2 << 32 >> 32) = 4, and the last two values are what
    // the work-group queries answer for the block.
    EXPECT_EQ(rig.Run(parent, 1, 7, in, 2),
              (Ints{-10 + 2 + 10 + 97, -12 + 4 + 20 + 97, -14 + 6 + 30 + 97, 4, 1000, 256, 16}));
}

TEST(ChildKernels, RunEveryItemOfANonUniformRangeOnce) {
    const Rig rig;
    // The groups of 5, 4 and 2 do not divide 13, 7 and 5, so the last groups have 3, 3 and 1
    // items. Each item checks its own ids and then adds offset(1) + groups(0) = 20 + 3 to its
    // cell, or 0 if a check failed. The linear id leaves out the offset, so the cells start at 0.
    const std::string source = R"(
        kernel void parent(global int* out) {
            const size_t offset[] = {100, 20, 3}, size[] = {13, 7, 5}, group[] = {5, 4, 2};
            ENQUEUE(ndrange_3D(offset, size, group), ^{
                bool right = get_work_dim() == 3;
                for (uint d = 0; d < 3; ++d) {
                    const size_t first = get_group_id(d) * get_enqueued_local_size(d);
                    right &= get_global_id(d) == get_global_offset(d) + first + get_local_id(d) &&
                             get_local_size(d) == min(get_enqueued_local_size(d), get_global_size(d) - first);
                }
                right &= work_group_reduce_add(1) == get_local_size(0) * get_local_size(1) * get_local_size(2);
                atomic_add(out + get_global_linear_id(), right * (get_global_offset(1) + get_num_groups(0)));
            });
        })";
    // An item that is skipped leaves 0 and one that runs twice leaves 46, so comparing with 23
    // catches both, at each of the three SIMD widths.
    for (const char* options : {"-DZORVA_SIMD=8", "-DZORVA_SIMD=16", "-DZORVA_SIMD=32"}) {
        EXPECT_EQ(rig.Run(rig.Parent(source, options), 1, 13 * 7 * 5), Ints(13 * 7 * 5, 20 + 3)) << options;
    }
}

// The sizes behind the block belong to its local pointers in order: 65 bytes, then 5064 ints. The
// odd 65 means that the second pointer cannot simply follow the first and still be aligned for
// int. The barrier is needed because each item reads cells that other items of its group wrote.
TEST_P(ChildKernelsOn, TakeLocalMemoryArgumentsAndPrivateArrays) {
    const Rig rig;
    const auto parent = rig.Parent(R"(
        kernel void parent(global int* out, int one) {
            int own[100];
            for (int i = 0; i < 100 * one; ++i) own[i] = i;
            const int last = own[99 * one];
            ENQUEUE(ndrange_1D(128, 64), ^(local void* first, local void* second) {
                local char* bytes = first;
                local int* words = second;
                int steps[100];
                for (int i = 0; i < 100 * one; ++i) steps[i] = i * get_group_id(0);
                const int id = get_local_id(0);
                bytes[id] = id;
                words[5000 + id] = 1000 * id;
                barrier(CLK_LOCAL_MEM_FENCE);
                out[get_global_id(0)] = bytes[63 - id] + words[5000 + (id + 1) % 64] + steps[id] + last;
            }, 65u, 5064u * 4);
        })");
    Ints expected(128);
    // Item 0 gets 63 + 1000 * 1 + 0 + 99 = 1162. Item 127 is the last of the second group: 0 +
    // 1000 * (64 % 64) + 63 * 1 + 99 = 162.
    for (int i = 0; i < 128; ++i) expected[i] = 63 - i % 64 + 1000 * ((i + 1) % 64) + i % 64 * (i / 64) + 99;
    EXPECT_EQ(rig.Run(parent, 1, 128, 1), expected);
}

// Visit is called with two sets of images and samplers, so the same two blocks must use whatever
// each call captured. The inner block takes its values from the outer block's capture, one level
// further from the parent's arguments. One sampler comes from the host and the other is a constant
// in the kernel.
TEST_P(ChildKernelsOn, UseWhicheverImagesAndSamplersTheyCapture) {
    const Rig rig;
    const auto parent = rig.Parent(R"(
        void Visit(global int* out, read_only image2d_t source, sampler_t sampler, write_only image2d_t target, int row) {
            ENQUEUE(ONE, ^{
                out[0] = get_image_width(source);
                ENQUEUE(ndrange_1D(4), ^{
                    const int x = get_global_id(0);
                    out[1] = get_image_height(target);
                    write_imagei(target, (int2)(x, row), read_imagei(source, sampler, (int2)(x, 0)));
                });
            });
        }
        kernel void parent(global int* out, read_only image2d_t a, write_only image2d_t target, read_only image2d_t b, sampler_t edge) {
            const sampler_t border = CLK_ADDRESS_CLAMP | CLK_FILTER_NEAREST;
            Visit(out, a, edge, target, 0);
            Visit(out + 2, b, border, target, 1);
        })");
    // The target starts as -1 everywhere, a value that neither source holds, so a texel that no
    // child writes shows up.
    const auto a = rig.MakeImage(3, {1, 2, 3}), b = rig.MakeImage(2, {8, 9}), target = rig.MakeImage(4, Ints(8, -1));
    const auto edge = MakeSampler(rig.context, CL_FALSE, CL_ADDRESS_CLAMP_TO_EDGE);
    // The first call stores the width 3 of a and the target's height 2, the second call the width
    // 2 of b and the same height.
    EXPECT_EQ(rig.Run(parent, 1, 4, a, target, b, edge), (Ints{3, 2, 2, 2}));

    Ints texels(8);
    const size_t origin[3] = {}, region[3] = {4, 2, 1};
    ASSERT_CL(clEnqueueReadImage(rig.queue, target, CL_TRUE, origin, region, 0, 0, texels.data(), NO_EVENTS));
    // The reads run past both sources. In row 0 the edge sampler repeats the last texel, so x = 3
    // gives 3 again, and in row 1 the border sampler gives 0 for x = 2 and x = 3.
    EXPECT_EQ(texels, (Ints{1, 2, 3, 3, 8, 9, 0, 0}));
}

// The parent itself has no printf, so its own code gives no sign that output must be collected;
// the calls are in the child's and the grandchild's blocks.
TEST_P(ChildKernelsOn, PrintThroughAParentThatDoesNot) {
    const Rig rig;
    const auto parent = rig.Parent(R"(
        kernel void parent(global int* out, int number) {
            ENQUEUE(ONE, ^{
                printf("child %d\n", number);
                ENQUEUE(ONE, ^{ printf("%s %d\n", "grandchild", number + 1); });
            });
        })");
    testing::internal::CaptureStdout();
    rig.Run(parent, 1, 1, 7);
    rig.Run(parent, 1, 1, 20);
    // WAIT_KERNEL puts each child's line before its grandchild's. The second run must add just its
    // own two lines, without repeating those of the first.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "child 7\ngrandchild 8\nchild 20\ngrandchild 21\n");
}

// The event called family completes after the child's descendants, so 1, 2 and 3 are in place
// before the child that waits for it appends 4. That child then opens the gate, which lets 5 run,
// then the marker, then 6. The status -1 keeps 8 from running and passes on through dropped to 9.
// Releasing late, marker and family right after use is allowed, because the commands that wait for
// them still refer to them.
TEST(ChildKernels, EventsWaitForDescendantsUserEventsAndMarkers) {
    const Rig rig;
    const auto parent = rig.Parent(R"(
        kernel void parent(global int* out, queue_t queue) {
            const clk_event_t gate = create_user_event(), failing = create_user_event();
            clk_event_t late, family, marker, dropped;
            ENQUEUE(ONE, 1, &gate, &late, APPEND(5));
            enqueue_marker(queue, 1, &late, &marker);
            ENQUEUE(ONE, 1, &marker, 0, APPEND(6));

            enqueue_kernel(queue, CLK_ENQUEUE_FLAGS_NO_WAIT, ONE, 0, 0, &family, ^{
                out[0] = 1;
                ENQUEUE(ONE, ^{
                    out[0] = 10 * out[0] + 2;
                    clk_event_t unused;
                    ENQUEUE(ONE, 0, 0, &unused, APPEND(3));
                    release_event(unused);
                });
            });
            ENQUEUE(ONE, 1, &family, 0, ^{
                out[0] = 10 * out[0] + 4;
                set_user_event_status(gate, CL_COMPLETE);
                set_user_event_status(failing, -1);
            });

            ENQUEUE(ONE, 1, &failing, &dropped, APPEND(8));
            ENQUEUE(ONE, 1, &dropped, 0, APPEND(9));
            release_event(late);
            release_event(marker);
            release_event(family);
        })");
    EXPECT_EQ(rig.Run(parent, 1, 1, rig.deviceQueue), Ints{123456});
}

// 3280 children, far more than the batch has blocks, in passes that are all full.
TEST(ChildKernels, ATreeGrowsEightLevelsDeep) {
    const Rig rig(400'000);
    // An event is requested below level 5 only, so both ways of enqueueing occur in one tree. The
    // release repeats that condition and also checks the result, since event holds nothing to
    // release when the enqueue was refused or given no event address.
    const auto parent = rig.Parent(R"(
        void Grow(global int* out, int level) {
            clk_event_t event;
            const int result = ENQUEUE(ndrange_1D(3), 0, 0, level < 5 ? &event : 0, ^{
                atomic_inc(out + level);
                if (level < 7) Grow(out, level + 1);
            });
            if (result == CLK_SUCCESS && level < 5) release_event(event);
        }
        kernel void parent(global int* out) { Grow(out, 0); })");
    // Each item of a level enqueues one command of three items, so each count is three times the
    // one before, from 3 up to 3^8 = 6561. The commands themselves number 1 + 3 + 9 + ... + 2187 =
    // 3280.
    EXPECT_EQ(rig.Run(parent, 1, 8), (Ints{3, 9, 27, 81, 243, 729, 2187, 6561}));
}

TEST(ChildKernels, ALongChainRunsInTheSmallestUsefulQueue) {
    // Each of the 3000 steps enqueues two commands. 2048 bytes could not hold even one byte for
    // each of the 6000, so the chain reaches its end only if the space of finished commands is
    // used again.
    const Rig rig(2048);
    // The second command waits for the increment's event, so ++out[0] needs no atomic even though
    // both commands are enqueued at once.
    const auto parent = rig.Parent(R"(
        void Step(global int* out, int left) {
            clk_event_t event;
            ENQUEUE(ONE, 0, 0, &event, ^{ ++out[0]; });
            ENQUEUE(ONE, 1, &event, 0, ^{ if (left > 1) Step(out, left - 1); });
            release_event(event);
        }
        kernel void parent(global int* out) { Step(out, 3000); })");
    EXPECT_EQ(rig.Run(parent, 1, 1), Ints{3000});
}

// Six parents share one device queue, and none of them may disturb the children of another.
TEST(ChildKernels, ParentsFollowOneAnotherFromOneAndFromTwoHostQueues) {
    const Rig rig;
    const auto parent = rig.Parent(kFanOut);
    const std::array queues = {rig.MakeQueue(), rig.MakeQueue(CL_QUEUE_PROFILING_ENABLE)};
    std::vector<Owned<cl_mem>> outs;
    std::vector<Owned<cl_event>> events(6);
    for (cl_int run = 0; run < 6; ++run) {
        SetArgs(parent, outs.emplace_back(rig.MakeBuffer(Ints(331))), run + 1);
        // Runs 0, 1, 4 and 5 go to the first queue and runs 2 and 3 to the second, so neighbours
        // share a queue in some places and change it in others. The kernel's arguments are taken
        // at the enqueue, which allows SetArgs to replace them for the next run.
        ASSERT_CL(EnqueueKernel(queues[run / 2 % 2], parent, {{331}}, {}, events[run].Out()));
    }
    // Both queues are flushed before the first wait, so that no wait below depends on work that
    // still sits unsubmitted in the other queue.
    for (const auto& queue : queues) EXPECT_CL(clFlush(queue));

    // The reads go through a third queue, so only the event stands between them and the children.
    for (const cl_int run : {5, 2, 3, 0, 1, 4}) {
        ASSERT_CL(WaitFor(events[run]));
        EXPECT_EQ(rig.ReadBuffer<cl_int>(outs[run]), Ints(331, 3 * (run + 1))) << run;
    }
}

// The host looks at the memory itself the moment the event completes, with no command in between.
TEST(ChildKernels, TheHostEventCompletesOnlyAfterTheLastChild) {
    const Rig rig;
    const auto parent = rig.Parent(R"(
        void Step(global int* out) { ENQUEUE(ONE, ^{ if (++out[0] < 20000) Step(out); }); }
        kernel void parent(global int* out) { Step(out); })");
    // Fine-grained shared memory can be read and written by the host without mapping, so no
    // command on the queue could hide an event that completes too early.
    auto* count = static_cast<cl_int*>(
        clSVMAlloc(rig.context, CL_MEM_SVM_FINE_GRAIN_BUFFER | CL_MEM_READ_WRITE, sizeof(cl_int), 0));
    // The second queue also collects performance counters, so the event's completion is checked on
    // both kinds of queue.
    const std::array queues = {
        rig.MakeQueue(CL_QUEUE_PROFILING_ENABLE),
        Owned(clCreatePerfCountersCommandQueueZORVA(rig.context, rig.device, CL_QUEUE_PROFILING_ENABLE, 1, nullptr))};
    for (const auto& queue : queues) {
        *count = 0;
        ASSERT_CL(clSetKernelArgSVMPointer(parent, 0, count));
        Owned<cl_event> event;
        ASSERT_CL(clEnqueueTask(queue, parent, 0, nullptr, event.Out()));
        ASSERT_CL(WaitFor(event));
        // Each child increments once and enqueues its successor while the count is below 20000,
        // which makes a chain of 20000 children. A lower number here means that the event
        // completed before the chain had ended.
        EXPECT_EQ(*count, 20000);

        const auto time = [&](cl_profiling_info name) { return Info<cl_ulong>(clGetEventProfilingInfo, event, name); };
        EXPECT_LE(time(CL_PROFILING_COMMAND_START), time(CL_PROFILING_COMMAND_END));
        // END is the time at which the parent itself finished and COMPLETE the time at which its
        // last descendant did. With a chain of children in between, the two must differ.
        EXPECT_LT(time(CL_PROFILING_COMMAND_END), time(CL_PROFILING_COMMAND_COMPLETE));
    }
    // The memory is freed after both events have completed, when no child can still write to it.
    clSVMFree(rig.context, count);
}

TEST(ChildKernels, AProfilingQueueTimesAChildWithAndWithoutItsDescendants) {
    // capture_event_profiling_info needs a device queue that was created with profiling enabled.
    const Rig rig(0, CL_QUEUE_PROFILING_ENABLE);
    // The two results take times[0] and times[1], and the cell behind them serves as the counter.
    // Of the first 5000 items just the one that finds the counter at 0 enqueues the second 5000.
    // The capture may be requested before the child has run, since the values are written when its
    // event completes.
    const auto parent = rig.Parent(R"(
        kernel void parent(global ulong* times) {
            global int* out = (global int*)(times + 2);
            clk_event_t event;
            ENQUEUE(ndrange_1D(5000), 0, 0, &event, ^{
                if (atomic_inc(out) == 0) ENQUEUE(ndrange_1D(5000), ^{ atomic_inc(out); });
            });
            capture_event_profiling_info(event, CLK_PROFILING_COMMAND_EXEC_TIME, times);
            release_event(event);
        })");
    const auto out = rig.MakeBuffer(std::vector<cl_ulong>(3));
    SetArgs(parent, out);
    rig.Launch(parent, {{1}});
    const auto times = rig.ReadBuffer<cl_ulong>(out);
    EXPECT_GT(times[0], 0u);
    // The first time covers the child's own run and the second also its descendants, which under
    // WAIT_KERNEL start after the child has finished.
    EXPECT_GT(times[1], times[0]);
    // The counter is the low half of this ulong, and the high half keeps its zero.
    EXPECT_EQ(times[2], 10000u);
}

TEST(ChildKernels, RefusedEnqueuesGetTheirCodesAndTheNextParentRuns) {
    // The small queue lets the parent fill it within one run.
    const Rig rig(4096);
    // The order of the steps matters. Events are used up after the checks that do not concern
    // them, and the queue is filled last, since a full queue would give the earlier enqueues
    // another code. The command that waits for never takes up its place without running, and if it
    // ran, out[0] would show it by -1000.
    const auto parent = rig.Parent(R"(
        kernel void parent(global int* out) {
            clk_event_t event, none = CLK_NULL_EVENT;
            const queue_t noQueue = CLK_NULL_QUEUE;
            out[2] = enqueue_kernel(noQueue, 0, ONE, ^{}) == CLK_INVALID_QUEUE;
            out[3] = ENQUEUE(ndrange_1D(0), ^{}) == CLK_INVALID_NDRANGE && ENQUEUE(ndrange_1D(1024, 1024), ^{}) == CLK_INVALID_NDRANGE;
            out[4] = ENQUEUE(ONE, 1, &none, 0, ^{}) == CLK_INVALID_EVENT_WAIT_LIST;
            out[5] = ENQUEUE(ONE, ^(local void* p) {}, 0u) == CLK_INVALID_ARG_SIZE;
            out[6] = ENQUEUE(ONE, ^(local void* p) {}, 1u << 20) == CLK_OUT_OF_RESOURCES;

            // Nobody ever sets this one.
            const clk_event_t never = create_user_event();
            ENQUEUE(ONE, 1, &never, 0, ^{ out[0] = -1000; });
            int events = 1;
            while (is_valid_event(create_user_event())) ++events;
            out[7] = events;
            out[8] = ENQUEUE(ONE, 0, 0, &event, ^{}) == CLK_EVENT_ALLOCATION_FAILURE;

            int result;
            while ((result = ENQUEUE(ONE, ^{ atomic_inc(out); })) == CLK_SUCCESS) ++out[1];
            out[9] = result == CLK_DEVICE_QUEUE_FULL;
        })");
    // After the header of 1088 bytes, one command of 144 bytes and twenty-one of 136 fit.
    for (int run = 0; run < 2; ++run) EXPECT_EQ(rig.Run(parent, 1, 10), (Ints{21, 21, 1, 1, 1, 1, 1, 1024, 1, 1}));
    // A further kernel then finds the queue usable: each of its 8 cells gets three additions of 2.
    // The second run in the loop above likewise needs all 1024 events and the whole queue again,
    // although the first left a command waiting.
    EXPECT_EQ(rig.Run(rig.Parent(kFanOut), 8, 8, 2), Ints(8, 6));
}

// The harness alone makes no device queue, so the program builds but both ways of enqueueing the
// parent are refused.
TEST(ChildKernels, AParentNeedsADefaultQueue) {
    const Harness harness;
    const auto parent = harness.BuildKernel(kPrelude + std::string(kFanOut), "parent", kOpenCL20);
    const auto out = harness.MakeBuffer(Ints(1));
    SetArgs(parent, out, 1);
    EXPECT_EQ(EnqueueKernel(harness.queue, parent, {{1}}), CL_INVALID_COMMAND_QUEUE);
    EXPECT_EQ(clEnqueueTask(harness.queue, parent, NO_EVENTS), CL_INVALID_COMMAND_QUEUE);

    // The kernel keeps the arguments set before the refusals. The result 3 comes from one run of
    // three children, so the refused enqueues left nothing behind to run.
    const auto deviceQueue = MakeDeviceQueue(harness);
    harness.Launch(parent, {{1}});
    EXPECT_EQ(harness.ReadBuffer<cl_int>(out), Ints{3});
}

// The caller must choose the adapter or settings first, because Rig creates the context. Context,
// device queue and program still succeed without a scheduler, and the refusal comes at the
// enqueue. The buffer keeps its 5, so the parent did not run without its children either.
void ExpectNoScheduler() {
    const Rig rig;
    const auto parent = rig.Parent(kFanOut);
    const auto out = rig.MakeBuffer(Ints{5});
    SetArgs(parent, out, 1);
    EXPECT_EQ(EnqueueKernel(rig.queue, parent, {{1}}), CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(rig.ReadBuffer<cl_int>(out), Ints{5});
}

TEST(ChildKernels, AnAdapterWithoutASchedulerRefusesAParent) {
    UseAdapter({.name = "kov8", .workarounds = {QUARN::Workaround::SteppingSpecificBinaries}, .revisionId = 0});
    ExpectNoScheduler();
}

TEST(ChildKernels, ASchedulerIndexBeyondTheThreeRefusesAParent) {
    // Indices 0 and 1 are exercised by SchedulerKernels; 3 is the first one past the end.
    UseSettings([](QUARN::COCLDebugSettings& settings) { settings.DeviceEnqueueSchedulerIndex = 3; });
    ExpectNoScheduler();
}

// The image handle dies at the end of each round and the device queue's before the gate opens, so
// the waiting commands alone keep them alive. Each command must also keep its own arguments,
// although the same kernel object is given new ones in every round.
TEST(ChildKernels, WaitingParentsKeepTheirArgumentsAndTheirDeviceQueue) {
    Rig rig;
    const auto parent = rig.Parent(R"(
        kernel void parent(global int* out, read_only image2d_t image, int at) {
            ENQUEUE(ONE, ^{ out[at] = 100 * get_image_width(image) + read_imagei(image, (int2)0).x; });
        })");
    const auto out = rig.MakeBuffer(Ints(3));
    const auto gate = rig.MakeUserEvent();
    for (cl_int at = 0; at < 3; ++at) {
        const auto image = rig.MakeImage(at + 1, Ints(at + 1, at + 7));
        SetArgs(parent, out, image, at);
        ASSERT_CL(EnqueueKernel(rig.queue, parent, {{1}}, {gate}));
    }
    rig.deviceQueue.Reset();
    ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    // Round at = 1 has an image two texels wide and filled with 8, so its child writes 100 * 2 + 8
    // = 208.
    EXPECT_EQ(rig.ReadBuffer<cl_int>(out), (Ints{107, 208, 309}));
}

TEST_P(ChildKernelsOn, AQueueThatIsOnlyAnArgumentLivesAsLongAsTheCommand) {
    Rig rig;
    const auto parent =
        rig.Parent("kernel void parent(global int* out, queue_t queue) { enqueue_kernel(queue, 0, ONE, APPEND(7)); }");
    const auto newDefault = MakeDeviceQueue(rig);
    const auto out = rig.MakeBuffer(Ints(1));
    const auto gate = rig.MakeUserEvent();
    SetArgs(parent, out, rig.deviceQueue);
    ASSERT_CL(EnqueueKernel(rig.queue, parent, {{1}}, {gate}));
    // Counted after the enqueue, so that what the waiting command itself allocated is already
    // included and the Reset is the one step between the two counts.
    const sim::driver::LiveCounts before = sim::driver::CountLive();
    rig.deviceQueue.Reset();
    // Equal counts mean that dropping the host's last handle freed nothing, since the command
    // still needs the queue.
    EXPECT_EQ(sim::driver::CountLive(), before);
    ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    EXPECT_EQ(rig.ReadBuffer<cl_int>(out), Ints{7});
}

// The program and the device queue are shared, while each thread has its own host queue and its
// own kernel, because setting arguments of one kernel object from several threads is not allowed.
TEST(ChildKernels, ThreadsShareTheDeviceQueueAndTheBlocks) {
    const Rig rig;
    const auto program = rig.MakeProgram(kPrelude + std::string(kFanOut));
    ASSERT_CL(Build(program, kOpenCL20));
    // Declared after the rig and the program, so the threads are joined before either is
    // destroyed.
    std::vector<std::jthread> threads;
    for (cl_int amount = 1; amount <= 4; ++amount) {
        // The loop changes amount while the threads run, so it is captured by value.
        threads.emplace_back([&, amount] {
            const auto queue = rig.MakeQueue();
            const auto parent = Rig::MakeKernel(program, "parent");
            const auto out = rig.MakeBuffer(Ints(70));
            SetArgs(parent, out, amount);
            for (int run = 0; run < 20; ++run) EXPECT_CL(EnqueueKernel(queue, parent, {{70}}));
            EXPECT_CL(clFinish(queue));
            // Twenty runs with three additions each: amount 4 leaves 240 in each cell, and a lost
            // or doubled child leaves another multiple of 4.
            EXPECT_EQ(rig.ReadBuffer<cl_int>(out), Ints(70, 20 * 3 * amount));
        });
    }
}

// No child ever runs here, so a parent that waited for the one before it to finish with the device
// queue would wait for good.
TEST(ChildKernels, WithNullHardwareParentsDoNotWaitForOneAnother) {
    UseSettings([](QUARN::COCLDebugSettings& settings) { settings.NullHardware = 1; });
    const Rig rig;
    const auto parent = rig.Parent(kFanOut);
    const auto out = rig.MakeBuffer(Ints(1));
    SetArgs(parent, out, 1);
    Owned<cl_event> event;
    for (int run = 0; run < 2; ++run) ASSERT_CL(EnqueueKernel(rig.queue, parent, {{1}}, {}, event.Out()));
    ASSERT_CL(clFlush(rig.queue));
    // The event is that of the second parent. Status values count down from queued (3) through
    // submitted (2) to running (1) and complete (0), so a lower value means that the command has
    // moved past submission.
    EXPECT_LT(StatusOf(event), CL_SUBMITTED);
}

// Two parents fail at different points, the first through its wait list and the second at the
// driver's render call. Neither may leave the device queue marked as in use, or the last launch
// would not get its turn.
TEST(ChildKernels, AParentThatNeverReachesTheGpuLeavesTheDeviceQueueFree) {
    const Rig rig;
    const auto parent = rig.Parent(kFanOut);
    const auto out = rig.MakeBuffer(Ints(1));
    SetArgs(parent, out, 1);

    Owned<cl_event> event;
    const auto gate = rig.MakeUserEvent();
    ASSERT_CL(EnqueueKernel(rig.queue, parent, {{1}}, {gate}, event.Out()));
    ASSERT_CL(clSetUserEventStatus(gate, -1));
    EXPECT_EQ(WaitFor(event), CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST);

    // Armed after the first parent has been dealt with, so the one failure meets the second
    // parent's submission.
    sim::driver::FailCall(sim::driver::Call::Render, 1);
    ASSERT_CL(EnqueueKernel(rig.queue, parent, {{1}}, {}, event.Out()));
    EXPECT_NE(WaitFor(event), CL_SUCCESS);
    EXPECT_LT(StatusOf(event), 0);

    rig.Launch(parent, {{1}});
    // The value 3 is the work of one parent, so the two failed ones enqueued no children.
    EXPECT_EQ(rig.ReadBuffer<cl_int>(out), Ints{3});
}

// The blocks have so many surfaces between them that the run's surface-state heap must grow.
TEST(ChildKernels, SixtyOneBlocksFitBesideTheParentAndTheScheduler) {
    const Rig rig;
    // Writes a parent with count blocks, where block n adds n to cell n. factors[one] is 1 but has
    // to be read from program-scope memory, so each block uses constant and global data besides
    // its buffer.
    const auto withBlocks = [&](int count) {
        std::string source =
            "constant int factors[] = {0, 1}; global int one = 1;\nkernel void parent(global int* out) {";
        for (int block = 0; block < count; ++block) {
            source +=
                "ENQUEUE(ONE, ^{ if (get_default_queue() != CLK_NULL_QUEUE) atomic_add(out + $, factors[one] * $); "
                "});\n";
            // Earlier blocks have no placeholder left, so find() hits this block's two in turn.
            for (int use = 0; use < 2; ++use) source.replace(source.find('$'), 1, std::to_string(block));
        }
        return rig.Parent(source + "}");
    };
    const auto out = rig.MakeBuffer(Ints(62));
    const auto tooMany = withBlocks(62), most = withBlocks(61);
    SetArgs(tooMany, out);
    // 62 blocks are one too many, and the enqueue itself says so, before anything is submitted.
    EXPECT_EQ(EnqueueKernel(rig.queue, tooMany, {{1}}), CL_OUT_OF_HOST_MEMORY);

    Owned<cl_event> event;
    SetArgs(most, out);
    ASSERT_CL(EnqueueKernel(rig.queue, most, {{1}}, {}, event.Out()));
    // The failure is armed after the enqueue has succeeded, so it meets an allocation made while
    // the command is being submitted. The error can then be reported through the event alone.
    sim::driver::FailCall(sim::driver::Call::CreateAllocation, 1);
    EXPECT_NE(WaitFor(event), CL_SUCCESS);
    EXPECT_EQ(StatusOf(event), CL_OUT_OF_RESOURCES);

    Ints expected(61);
    std::iota(expected.begin(), expected.end(), 0);
    // The failed attempt must not spoil the kernel: the same object runs here with a fresh buffer,
    // and cell n receives n from block n, up to 60.
    EXPECT_EQ(rig.Run(most, 1, 61), expected);
}

// The children must come from the latest build, so the digit changes from 4 to 9. The names that
// the program reports leave out the block, which is a kernel to the runtime but not to the
// application.
TEST(ChildKernels, ARebuildReplacesTheBlocks) {
    const Rig rig;
    const auto program =
        rig.MakeProgram(kPrelude + std::string("kernel void parent(global int* out) { ENQUEUE(ONE, APPEND(DIGIT)); }"));
    EXPECT_EQ(Info<cl_uint>(clGetProgramInfo, program, CL_PROGRAM_NUM_DEVICES), 1u);
    for (const cl_int digit : {4, 9}) {
        const std::string options = kOpenCL20 + (" -DDIGIT=" + std::to_string(digit));
        ASSERT_CL(clBuildProgram(program, 0, nullptr, options.c_str(), nullptr, nullptr));
        EXPECT_EQ(InfoString(clGetProgramInfo, program, CL_PROGRAM_KERNEL_NAMES), "parent");
        // The kernel is a temporary and gone at the end of this statement. That matters, because
        // clBuildProgram refuses a program to which kernels are still attached.
        EXPECT_EQ(rig.Run(Rig::MakeKernel(program, "parent"), 1, 1), Ints{digit});
    }
}

// Each unit has blocks of its own, and after linking every enqueue must still find the right one.
// The child writes 1 and then calls Second, whose block appends 2, giving 12; a mix-up with the
// block of other would bring in a 9.
TEST(ChildKernels, BlocksOfSeparateUnitsSurviveLinkingAndABinary) {
    const Rig rig;
    const auto library =
        rig.MakeProgram(kPrelude + std::string("void Second(global int* out) { ENQUEUE(ONE, APPEND(2)); }"));
    const auto caller = rig.MakeProgram(kPrelude + std::string(R"(
        void Second(global int* out);
        kernel void other(global int* out) { ENQUEUE(ONE, APPEND(9)); }
        kernel void parent(global int* out) { ENQUEUE(ONE, ^{ out[0] = 1; Second(out); }); })"));
    ASSERT_CL(Compile(library, kOpenCL20));
    ASSERT_CL(Compile(caller, kOpenCL20));
    const auto loaded = Load(rig.context, BinaryOf(Link(rig.context, {library, caller}))).program;
    // The binary holds compiled code already, so this build needs no -cl-std.
    ASSERT_CL(Build(loaded));
    EXPECT_EQ(KernelNames(loaded), "other;parent");
    EXPECT_EQ(rig.Run(Rig::MakeKernel(loaded, "parent"), 1, 1), Ints{12});
}

TEST(ChildKernels, BlocksCallKernelsAndCaptureQueuesPipesAndLargeValues) {
    const Rig rig;
    // The child of reverse runs a whole kernel with its own local array, where item 2 reads ids[5]
    // = 5. Large is captured through two levels with 800 bytes at each, and out[1] is still 0 when
    // it is filled and when it is used as an index, which gives 199. The reader waits for the
    // writer's event, as it would otherwise find the pipe empty.
    const auto parent = rig.Parent(R"(
        typedef struct { int values[200]; } Large;
        kernel void reverse(global int* out) {
            local int ids[8];
            ids[get_local_id(0)] = get_local_id(0);
            barrier(CLK_LOCAL_MEM_FENCE);
            if (get_local_id(0) == 2) *out = ids[7 - get_local_id(0)];
        }
        kernel void parent(global int* out, write_only pipe int sink, read_only pipe int source) {
            ENQUEUE(ndrange_1D(8, 8), ^{ reverse(out); });

            Large large;
            for (int i = 0; i < 200; ++i) large.values[i] = i + out[1];
            const queue_t queue = get_default_queue();
            ENQUEUE(ONE, ^{ enqueue_kernel(queue, 0, ONE, ^{ out[1] = large.values[199 + out[1]]; }); });

            clk_event_t written;
            ENQUEUE(ONE, 0, 0, &written, ^{ const int packet = 42; write_pipe(sink, &packet); });
            ENQUEUE(ONE, 1, &written, 0, ^{ read_pipe(source, out + 2); });
        })");
    const Owned<cl_mem> pipe(clCreatePipe(rig.context, 0, sizeof(cl_int), 8, nullptr, nullptr));
    // One pipe is passed twice because a kernel argument can be declared for reading or for
    // writing, but not for both.
    EXPECT_EQ(rig.Run(parent, 1, 3, pipe, pipe), (Ints{5, 199, 42}));
}

class SchedulerKernels : public testing::TestWithParam<uint32_t> {};

TEST_P(SchedulerKernels, EachRunsAllChildren) {
    // The setting comes before Rig, so that it is in force when the context is created.
    UseSettings([](QUARN::COCLDebugSettings& settings) { settings.DeviceEnqueueSchedulerIndex = GetParam(); });
    const Rig rig;
    // 200 parents' items with three additions of 5 each leave 15 in every cell, whichever
    // scheduler kernel runs them.
    EXPECT_EQ(rig.Run(rig.Parent(kFanOut), 200, 200, 5), Ints(200, 15));
}

INSTANTIATE_TEST_SUITE_P(BesideTheDefault, SchedulerKernels, testing::Values(0, 1));

TEST(ChildKernels, NullHardwareDoesNotKeepTheDeviceQueueBusy) {
    UseSettings([](auto& settings) { settings.NullHardware = 1; });
    const Rig rig;
    const auto parent = rig.Parent(kFanOut);
    const auto out = rig.MakeBuffer(Ints(1));
    SetArgs(parent, out, 1);
    // There is no result to compare. The test passes by returning, as a second launch would hang
    // if the first still held the device queue.
    for (int run = 0; run < 2; ++run) rig.Launch(parent, {{1}});
}

}  // namespace
