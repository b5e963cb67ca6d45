// Kernels against results computed on the host.

#include <algorithm>
#include <array>
#include <functional>
#include <numeric>
#include <string>

#include "support/driver_calls.h"
#include "support/events.h"

using namespace quarn_test;

namespace {

using LaunchTest = ApiTest;

// Build options, tried one at a time. The expected results do not depend on which is in force, so
// a test repeats the same checks for all three.
const char* const kSimdSizes[] = {"-DZORVA_SIMD=8", "-DZORVA_SIMD=16", "-DZORVA_SIMD=32"};

// A range may list fewer than three dimensions, or none at all. A dimension that is not listed
// counts as `unused`. The default of 1 leaves products alone, so Extent({20}, 1) is 1.
size_t Extent(const std::vector<size_t>& sizes, size_t dim, size_t unused = 1) {
    return dim < sizes.size() ? sizes[dim] : unused;
}

// The offset plays no part here: {64, 24} from {3, 5} still has 64 * 24 * 1 = 1536 items.
size_t ItemCount(const NDRange& range) {
    return Extent(range.global, 0) * Extent(range.global, 1) * Extent(range.global, 2);
}

std::string Describe(const NDRange& range) {
    return testing::PrintToString(range.global) + " in groups of " + testing::PrintToString(range.local) + " from " +
           testing::PrintToString(range.offset);
}

// Every work item counts its visit and writes down all that it knows of itself.
class WorkItemProbe {
public:
    // The kernel takes the offset off each global ID and lets dimension 0 run fastest, so `item`
    // goes from 0 to the item count less one. In {64, 24} from {3, 5}, the global ID (4, 6)
    // becomes (6 - 5) * 64 + (4 - 3) = 65. The counter grows by get_work_dim() instead of 1, so
    // that one comparison tests both the number of visits and the number of dimensions. Each item
    // stores three groups of four facts, one group per dimension, even in a range of one
    // dimension.
    WorkItemProbe(const Harness& harness, const std::string& options)
        : m_harness(harness),
          m_kernel(harness.BuildKernel(R"(
            kernel void probe(global uint* visits, global uint* facts) {
                uint item = 0;
                for (int d = 2; d >= 0; --d) item = item * get_global_size(d) + get_global_id(d) - get_global_offset(d);
                atomic_add(&visits[item], get_work_dim());
                for (int d = 0; d < 3; ++d) {
                    vstore4((uint4)(get_local_id(d), get_group_id(d), get_local_size(d), get_num_groups(d)), item * 3 + d, facts);
                }
            })",
                                       "probe", options.c_str())) {}

    // The assertions return from this method alone, so a range that fails does not keep the caller
    // from probing the next one.
    void Expect(const NDRange& range) const {
        SCOPED_TRACE(Describe(range));
        const size_t count = ItemCount(range);
        // The counters have to start at zero, because the kernel adds to them.
        const auto visits = m_harness.MakeBuffer(std::vector<cl_uint>(count));
        const auto facts = m_harness.MakeBuffer(count * 3 * sizeof(Facts));
        SetArgs(m_kernel, visits, facts);
        m_harness.Launch(m_kernel, range);
        // An item that was left out shows 0 and one that ran twice shows double the number of
        // dimensions. This comes before the facts are read, as an item that never ran has written
        // none.
        ASSERT_EQ(m_harness.ReadBuffer<cl_uint>(visits), std::vector<cl_uint>(count, range.global.size()));

        const std::vector<Facts> seen = m_harness.ReadBuffer<Facts>(facts);
        for (size_t item = 0; item < count; ++item) {
            // `rest` undoes the kernel's numbering by taking one dimension off at a time. Item 65
            // of {64, 24} gives ID 1 in dimension 0, then 65 / 64 = 1 is left for dimension 1. The
            // division uses `dim` before it is incremented, which makes it the extent of the
            // dimension just handled.
            for (size_t dim = 0, rest = item; dim < 3; rest /= Extent(range.global, dim++)) {
                const size_t global = Extent(range.global, dim);
                // The first group is a whole one, and shows what the runtime chose.
                const size_t local = Extent(range.local, dim, seen[dim][2]);
                const size_t id = rest % global;
                // The order matches the kernel's vstore4: local ID, group ID, group size, number
                // of groups. For ID 99 of 100 in groups of 16 that is 3, 6, min(16, 100 - 96) = 4
                // and (100 + 15) / 16 = 7.
                const Facts expected{id % local, id / local, std::min(local, global - id / local * local),
                                     (global + local - 1) / local};
                ASSERT_EQ(seen[item * 3 + dim], expected) << "item " << item << ", dimension " << dim;
            }
        }
    }

private:
    using Facts = std::array<cl_uint, 4>;

    // Held by reference, so the harness has to outlive the probe. The tests pass themselves and
    // keep the probe inside a loop body.
    const Harness& m_harness;
    Owned<cl_kernel> m_kernel;
};

TEST_F(LaunchTest, EveryWorkItemRunsOnceAndKnowsItsPlace) {
    // Where a group size is named here it divides the global size, so these ranges need no OpenCL
    // 2.0. The primes 997, 53 and 59 leave an even split no choice but groups of one or of the
    // full extent.
    const NDRange ranges[] = {
        {{1}},
        {{20}, {20}},
        {{1024}},
        {{1000}, {}, {7}},
        {{997}},
        {{111}, {37}, {1000}},
        {{64, 24}, {16, 4}, {3, 5}},
        {{100, 60}},
        {{53, 59}, {}, {3, 1}},
        {{12, 10, 6}, {4, 5, 3}, {1, 2, 3}},
        {{32, 9, 5}},
    };
    for (const char* simd : kSimdSizes) {
        // The second option begins with a space because it is appended straight to the SIMD
        // option.
        for (const char* payload : {"", " -DZORVA_INDIRECT_PAYLOAD"}) {
            SCOPED_TRACE(std::string(simd) + payload);
            // The kernel is built once for each pair of options, six times in all, and then serves
            // every range.
            const WorkItemProbe probe(*this, std::string(simd) + payload);
            for (const NDRange& range : ranges) probe.Expect(range);
        }
    }
}

TEST_F(LaunchTest, NonUniformRangesHaveSmallerLastGroups) {
    REQUIRE_OPENCL_2_0();
    // These leave a remainder: 100 in groups of 16 makes six whole groups and one of 4, and {11,
    // 10, 7} in {4, 3, 5} ends in groups of 3, 1 and 2. The last range has a remainder in its
    // third dimension alone.
    const NDRange ranges[] = {
        {{100}, {16}, {5}},
        {{997}},
        {{100, 50}, {16, 16}},
        {{53, 59}, {}, {3, 1}},
        {{11, 10, 7}, {4, 3, 5}, {1, 2, 3}},
        {{8, 6, 7}, {4, 3, 5}},
    };
    for (const char* simd : kSimdSizes) {
        for (const char* payload : {"", " -DZORVA_INDIRECT_PAYLOAD"}) {
            SCOPED_TRACE(std::string(simd) + payload);
            // Groups of unequal size are a feature of OpenCL C 2.0, so the program has to be built
            // for that version.
            const WorkItemProbe probe(*this, std::string("-cl-std=CL2.0 ") + simd + payload);
            for (const NDRange& range : ranges) probe.Expect(range);
        }
    }
}

// The runtime splits these ranges of its own accord, because the kernel cannot tell.
TEST_F(LaunchTest, SplitsThatTheKernelCannotSeeCoverTheRangeExactly) {
    // Has to agree with the 400 written out in the kernel source. Each range below, offset
    // included, ends before 400 in both dimensions.
    constexpr size_t kEdge = 400;
    for (const char* simd : kSimdSizes) {
        // The kernel uses global IDs and nothing else, so no group size can change its result. The
        // increment need not be atomic, because each item has a cell of its own.
        const auto kernel =
            BuildKernel("kernel void mark(global uchar* grid) { ++grid[get_global_id(1) * 400 + get_global_id(0)]; }",
                        "mark", simd);
        for (const NDRange& range : {NDRange{{100, 300}, {}, {3, 2}}, NDRange{{77, 32}, {}, {3, 0}},
                                     NDRange{{96, 20}, {}, {21, 0}}, NDRange{{263, 269}, {}, {1, 1}}}) {
            std::vector<cl_uchar> expected(kEdge * kEdge);
            const auto grid = MakeBuffer(expected);
            for (size_t y = 0; y < range.global[1]; ++y) {
                // Marks one row of the range. For {100, 300} from {3, 2}, row 0 starts at 2 * 400
                // + 3 = 803 and covers 100 cells.
                std::fill_n(&expected[(y + range.offset[1]) * kEdge + range.offset[0]], range.global[0], 1);
            }
            SetArgs(kernel, grid);
            Launch(kernel, range);
            // The whole grid is compared: a missing item leaves 0, a repeated one leaves 2, and
            // one outside the range marks a cell that should be 0.
            EXPECT_TRUE(ReadBuffer<cl_uchar>(grid) == expected) << simd << ": " << Describe(range);
        }
    }
}

TEST_F(LaunchTest, GroupsShareLocalMemoryAcrossBarriers) {
    constexpr size_t kGroup = 64, kGroups = 50;
    std::vector<cl_uint> values(kGroup * kGroups), expected(kGroups);
    std::iota(values.begin(), values.end(), 1);
    // Over a group, each value comes in once as itself and once doubled, with a 1 from `ones`,
    // hence 3 * value + 1. The first group holds 1 to 64, which add up to 2080, so its sum is 3 *
    // 2080 + 64 = 6304.
    for (size_t i = 0; i < values.size(); ++i) expected[i / kGroup] += values[i] * 3 + 1;
    const auto input = MakeBuffer(values);

    for (const char* simd : kSimdSizes) {
        // Every item reads what item 63 - id wrote, so the sum is right only if the first barrier
        // makes the writes of others visible. The loop then folds the upper half onto the lower,
        // from 32 down to 1, until partial[0] holds the total. Each round needs its barrier first,
        // as it reads what other items wrote in the round before. Within a round no item writes an
        // element that another reads.
        const auto kernel = BuildKernel(R"(
            kernel void sum(global const uint* input, global uint* sums, local uchar* ones, local uint* partial) {
                local uint doubled[64];
                const uint id = get_local_id(0);
                ones[id] = 1;
                doubled[63 - id] = 2 * input[get_global_id(0)];
                barrier(CLK_LOCAL_MEM_FENCE);
                partial[id] = input[get_global_id(0)] + doubled[id] + ones[63 - id];
                for (uint half_ = 32; half_ > 0; half_ /= 2) {
                    barrier(CLK_LOCAL_MEM_FENCE);
                    if (id < half_) partial[id] += partial[id + half_];
                }
                if (id == 0) sums[get_group_id(0)] = partial[0];
            })",
                                        "sum", simd);
        const auto sums = MakeBuffer(kGroups * sizeof(cl_uint));
        // `ones` gets 65 bytes, one more than it uses. That is no multiple of four, so a uint
        // block placed directly behind it would be misaligned.
        SetArgs(kernel, input, sums, LocalMemory{kGroup + 1}, LocalMemory{kGroup * sizeof(cl_uint)});
        Launch(kernel, {{values.size()}, {kGroup}});
        EXPECT_EQ(ReadBuffer<cl_uint>(sums), expected) << simd;
    }
}

TEST_F(LaunchTest, StructsPrivateArraysAndProgramConstantsReachTheKernel) {
    // The layout has to match the kernel's own Line, since the struct is passed as raw bytes:
    // `sign` at 0, `slope` at 4 after three bytes of padding, `offsets` from 8 to 13, and 16 bytes
    // in all.
    struct Line {
        cl_char sign;
        cl_int slope;
        cl_short offsets[3];
    };
    // The table takes 1200 bytes of private memory for each item, and the index into it comes from
    // a buffer, so it is not known when the kernel is built.
    const auto kernel = BuildKernel(R"(
        typedef struct { char sign; int slope; short offsets[3]; } Line;
        constant int kPrimes[] = {2, 3, 5, 7, 11};
        kernel void evaluate(global int* out, Line line, constant int* picks) {
            const int id = get_global_id(0);
            int table[300];
            for (int i = 0; i < 300; ++i) table[i] = line.sign * line.slope * (i + id) + line.offsets[i % 3];
            out[id] = table[picks[id]] * kPrimes[id % 5];
        })",
                                    "evaluate");

    const Line line{-1, 7, {10, 20, 30}};
    const int primes[] = {2, 3, 5, 7, 11};
    std::vector<cl_int> picks(2000), expected(picks.size());
    for (int id = 0; id < std::ssize(picks); ++id) {
        // 37 and 300 have no common factor, so any 300 consecutive items pick every table entry
        // once.
        picks[id] = id * 37 % 300;
        // -7 is sign times slope. Item 9 picks 333 % 300 = 33, which gives -7 * (33 + 9) + 10 =
        // -284, times primes[4] = 11, or -3124.
        expected[id] = (-7 * (picks[id] + id) + line.offsets[picks[id] % 3]) * primes[id % 5];
    }
    const auto out = MakeBuffer(expected.size() * sizeof(cl_int));
    const auto pickBuffer = MakeBuffer(picks);
    SetArgs(kernel, out, line, pickBuffer);
    Launch(kernel, {{picks.size()}});
    EXPECT_EQ(ReadBuffer<cl_int>(out), expected);
}

TEST_F(LaunchTest, ProgramVariablesLastFromKernelToKernel) {
    REQUIRE_SVM();
    // `report` reaches the total only through `where`, so the address stored by the initializer
    // has to be right as well as the number.
    const auto program = BuildProgram(R"(
        global int total = 1000;
        global int* global where = &total;
        kernel void add() { atomic_add(&total, get_global_id(0)); }
        kernel void report(global int* out) { *out = *where; })",
                                      "-cl-std=CL2.0");
    const auto out = MakeBuffer(sizeof(cl_int));
    const auto report = MakeKernel(program, "report");
    SetArgs(report, out);

    // Two separate kernel objects of one program add to the same variable: 0 to 99 make 4950, and
    // 0 to 9 make 45.
    Launch(MakeKernel(program, "add"), {{100}});
    Launch(MakeKernel(program, "add"), {{10}});
    ASSERT_CL(clEnqueueTask(queue, report, NO_EVENTS));
    EXPECT_EQ(ReadBuffer<cl_int>(out)[0], 1000 + 4950 + 45);
}

TEST_F(LaunchTest, PrintfOutputIsThereWhenTheEventIsComplete) {
    // No buffer argument: the sizes and IDs must reach such a kernel too.
    const auto kernel = BuildKernel(R"(
        kernel void speak(int number) {
            if (get_global_id(0) == 41) {
                printf("%d of %u, %.2f, %s, %v4hld\n", number, (uint)get_global_size(0), 1.5f, "text", (int4)(1, -2, 3, 4));
            }
        })",
                                    "speak");
    testing::internal::CaptureStdout();
    Owned<cl_event> event;
    // The argument changes between the launches, yet the first one has to print the -7 it was
    // enqueued with.
    for (const cl_int number : {-7, 8}) {
        SetArgs(kernel, number);
        EXPECT_CL(EnqueueKernel(queue, kernel, {{64}}, {}, event.Out()));
    }
    // `event` now belongs to the second launch. Waiting for it has to bring the first launch's
    // line as well, and in front.
    EXPECT_CL(WaitFor(event));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "-7 of 64, 1.50, text, 1,-2,3,4\n8 of 64, 1.50, text, 1,-2,3,4\n");
}

// A launch that is short of memory for its printf buffer says so, even when its group size is wrong as well.
TEST_F(LaunchTest, APrintingKernelReservesItsBufferBeforeItsGroupSizeIsChecked) {
    const auto kernel = BuildKernel(R"(
        kernel __attribute__((reqd_work_group_size(2, 1, 1))) void speak() { printf("never\n"); })",
                                    "speak");
    // Both launches break the required size of 2: one asks for groups of 4, the other runs a
    // single item.
    const std::function<cl_int()> launches[] = {
        [&] {
            return EnqueueKernel(queue, kernel, {{4}, {4}});
        },
        [&] { return clEnqueueTask(queue, kernel, NO_EVENTS); },
    };
    for (const auto& launch : launches) {
        // With memory to be had, the group size is the error reported. This shows that the other
        // code below comes from the failed allocation.
        EXPECT_EQ(launch(), CL_INVALID_WORK_GROUP_SIZE);
        // Answers the allocation itself without letting it proceed. The next round begins with a
        // launch that needs memory again, so the hook has to end with this loop body.
        const OnCall<QUARN::D3DKMT_CREATEALLOCATION> noMemory(
            sim::driver::Call::CreateAllocation,
            [](auto&, const sim::driver::Proceed&) { return QUARN::KmtStatus{-1}; });
        EXPECT_EQ(launch(), CL_OUT_OF_HOST_MEMORY);
    }
}

TEST_F(LaunchTest, PrintingKernelsWaitForRoomForTheirBuffersWhenTheDriverRunsShort) {
    const auto kernel = BuildKernel("kernel void speak(int number) { printf(\"%d\\n\", number); }", "speak");
    std::string expected;
    testing::internal::CaptureStdout();
    {
        // Fewer buffers than a batch holds commands, so room comes only from sending the batch and waiting for it.
        const AllocationLimit limit(3);
        for (cl_int number = 0; number < 12; ++number) {
            SetArgs(kernel, number);
            EXPECT_CL(EnqueueKernel(queue, kernel, {{1}})) << number;
            expected += std::to_string(number) + '\n';
        }
    }
    // The last launches may still be running, and their text has to be out before the capture is
    // read.
    EXPECT_CL(clFinish(queue));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    EXPECT_TRUE(TakeNotifications().empty());
}

TEST_F(LaunchTest, ACommandKeepsItsArgumentsAndObjects) {
    // Holds all four launches back, so that everything they use is let go by the test before any
    // of them can run.
    const auto gate = MakeUserEvent();
    const auto out = MakeBuffer(std::vector<cl_int>(4));
    // The callbacks write through this address, so it is declared outside the scope that the
    // buffers live in.
    int destroyed = 0;
    {
        const auto kernel =
            BuildKernel("kernel void put(global int* out, global const int* in, int at) { out[at] = *in; }", "put");
        // Each round overwrites the arguments of the same kernel and drops its handle to `in`. The
        // launch that waits has to hold on to both the values and the buffer.
        for (cl_int at = 0; at < 4; ++at) {
            const auto in = MakeBuffer(std::vector<cl_int>{10 + at});
            ASSERT_CL(clSetMemObjectDestructorCallback(
                in, [](cl_mem, void* count) CL_CALLBACK { ++*static_cast<int*>(count); }, &destroyed));
            SetArgs(kernel, out, in, at);
            ASSERT_CL(EnqueueKernel(queue, kernel, {{1}}, {gate}));
        }
    }
    // Every handle to the input buffers is gone by now, so the waiting launches are all that keeps
    // them alive.
    EXPECT_EQ(destroyed, 0);
    ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    EXPECT_EQ(ReadBuffer<cl_int>(out), (std::vector<cl_int>{10, 11, 12, 13}));
    EXPECT_EQ(destroyed, 4);
}

TEST_F(LaunchTest, BadRangesAreRefusedWithTheirCodes) {
    const auto program = BuildProgram(R"(
        kernel void any_size() {}
        kernel __attribute__((reqd_work_group_size(8, 2, 1))) void sized() {}
        kernel __attribute__((reqd_work_group_size(64, 64, 1))) void huge() {}
        kernel void unset(int value) {})");
    const auto anySize = MakeKernel(program, "any_size"), sized = MakeKernel(program, "sized");
    const auto huge = MakeKernel(program, "huge"), unset = MakeKernel(program, "unset");
    const auto limit = Info<size_t>(clGetDeviceInfo, device, CL_DEVICE_MAX_WORK_GROUP_SIZE);

    // Some cases are wrong in two ways and fix which check comes first: missing arguments go
    // before a zero group size, and an oversized dimension goes before a zero one. The offset
    // 0xFFFFFFF0 plus 0x20 items goes past 32 bits. {limit, 2} is within bounds in each dimension,
    // but its product is twice the limit.
    const struct {
        cl_kernel kernel;
        NDRange range;
        cl_int code;
    } cases[] = {
        {anySize, {{1, 1, 1, 1}}, CL_INVALID_WORK_DIMENSION},
        {anySize, {{0x20}, {}, {0xFFFFFFF0}}, CL_INVALID_GLOBAL_OFFSET},
        {anySize, {{4, 0}}, CL_INVALID_GLOBAL_WORK_SIZE},
        {anySize, {{0xFFFFFFFF}, {1}}, CL_INVALID_GLOBAL_WORK_SIZE},
        {nullptr, {{1}}, CL_INVALID_KERNEL},
        {unset, {{8}, {0}}, CL_INVALID_KERNEL_ARGS},
        {anySize, {{8}, {0}}, CL_INVALID_WORK_GROUP_SIZE},
        {anySize, {{8}, {16}}, CL_INVALID_WORK_GROUP_SIZE},
        {anySize, {{100}, {16}}, CL_INVALID_WORK_GROUP_SIZE},
        {anySize, {{8, 8}, {limit + 1, 0}}, CL_INVALID_WORK_ITEM_SIZE},
        {anySize, {{limit, 2}, {limit, 2}}, CL_INVALID_WORK_GROUP_SIZE},
        {sized, {{16}, {8}}, CL_INVALID_WORK_GROUP_SIZE},
        {sized, {{16, 4}, {8, 4}}, CL_INVALID_WORK_GROUP_SIZE},
        {sized, {{16, 4}, {8, 2}}, CL_SUCCESS},
        {sized, {{16, 4}}, SupportsOpenCL20() ? CL_SUCCESS : CL_INVALID_WORK_GROUP_SIZE},
        {sized, {{17, 4}}, CL_INVALID_WORK_GROUP_SIZE},
        {huge, {{64, 64}}, CL_INVALID_WORK_GROUP_SIZE},
    };
    for (const auto& [kernel, range, code] : cases) {
        Owned<cl_event> event;
        EXPECT_EQ(EnqueueKernel(queue, kernel, range, {}, event.Out()), code) << Describe(range);
        // A launch that is refused hands out no event.
        EXPECT_EQ(event.Get() != nullptr, code == CL_SUCCESS);
    }
    // A task is one group of one item, which cannot meet the required 8 by 2.
    EXPECT_EQ(clEnqueueTask(queue, sized, NO_EVENTS), CL_INVALID_WORK_GROUP_SIZE);
    EXPECT_EQ(clEnqueueTask(queue, unset, NO_EVENTS), CL_INVALID_KERNEL_ARGS);
    EXPECT_EQ(clEnqueueTask(nullptr, anySize, NO_EVENTS), CL_INVALID_COMMAND_QUEUE);
    EXPECT_EQ(clEnqueueTask(queue, anySize, 1, nullptr, nullptr), CL_INVALID_EVENT_WAIT_LIST);
}

TEST_F(LaunchTest, TooMuchLocalMemoryFailsTheEnqueueAndTakesNothingAway) {
    const auto kernel = BuildKernel(R"(
        kernel void echo(global int* out, local int* scratch) { scratch[0] = 5; barrier(CLK_LOCAL_MEM_FENCE); *out = scratch[0]; })",
                                    "echo");
    const auto limit = static_cast<size_t>(Info<cl_ulong>(clGetDeviceInfo, device, CL_DEVICE_LOCAL_MEM_SIZE));
    const auto out = MakeBuffer(std::vector<cl_int>{0});
    // Every launch below waits for this event, so a refused launch also has a wait list to let go
    // of.
    const auto before = Marker(queue);

    // More often than the heap has room for reservations that are not given back.
    SetArgs(kernel, out, LocalMemory{limit + 1});
    for (int attempt = 0; attempt < 600; ++attempt) {
        cl_event event = nullptr;
        ASSERT_EQ(EnqueueKernel(queue, kernel, {{1}}, {before}, &event), CL_OUT_OF_RESOURCES);
        ASSERT_EQ(event, nullptr);
    }

    // Exactly the limit is still allowed. That this launch runs shows that the refused ones used
    // nothing up.
    SetArgs(kernel, out, LocalMemory{limit});
    ASSERT_CL(EnqueueKernel(queue, kernel, {{1}}, {before}));
    EXPECT_EQ(ReadBuffer<cl_int>(out)[0], 5);
}

}  // namespace
