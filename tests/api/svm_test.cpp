// Shared virtual memory, and pipes.

#include <algorithm>
#include <numeric>
#include <thread>

#include "support/memory_objects.h"

namespace quarn_test {
namespace {

// Checks shared virtual memory through lookups, range limits, error codes, events and deferred
// frees, then sends packets through a pipe. The fixture asks for the feature before each test and
// offers a probe that tells whether a pointer lies in a live block. Tests mostly hold blocks in
// owners that free them, while those about freeing take raw pointers and must free them
// themselves. The pipe tests use the plain fixture and so make their own version check.
class Svm : public ApiTest {
protected:
    void SetUp() override { REQUIRE_SVM(); }

    // Looks only at the code of the enqueue and never waits, so it also answers while the queue is
    // held up by an event.
    bool IsAllocated(void* pointer) { return clEnqueueSVMUnmap(queue, pointer, NO_EVENTS) == CL_SUCCESS; }
    // Gives up ownership, so each caller has to free the block.
    uint8_t* Allocate(size_t size) { return MakeSvmBlock(context, size).release(); }
};

TEST_F(Svm, KernelsFollowPointersAcrossAllocations) {
    struct Node {
        Node* next;
        cl_int value;
    };
    const SvmBlock blocks[] = {MakeSvmBlock(context, 50 * sizeof(Node)), MakeSvmBlock(context, 50 * sizeof(Node), 8)};
    // Even nodes lie in the first block and odd ones in the second, so each link crosses over.
    // Node 7 is element 3 of the second block.
    const auto node = [&](int index) { return reinterpret_cast<Node*>(blocks[index % 2].get()) + index / 2; };
    for (int i = 0; i < 100; ++i) *node(i) = {i < 99 ? node(i + 1) : nullptr, i};

    const Owned<cl_kernel> kernel = BuildKernel(R"(
        typedef struct Node { global struct Node* next; int value; } Node;
        kernel void accumulate(global Node* node) {
            for (int sum = 0; node; node = node->next) node->value = sum += node->value;
        })",
                                                "accumulate", "-cl-std=CL2.0");
    // The kernel argument points into the first block. The second is reached only through links in
    // memory, so the kernel has to be told of it separately.
    void* indirect = blocks[1].get();
    ASSERT_CL(clSetKernelArgSVMPointer(kernel, 0, node(10)));
    ASSERT_CL(clSetKernelExecInfo(kernel, CL_KERNEL_EXEC_INFO_SVM_PTRS, sizeof(indirect), &indirect));
    ASSERT_CL(EnqueueKernel(queue, kernel, {{1}}));
    ASSERT_CL(clEnqueueSVMMap(queue, 2, CL_MAP_READ, node(99), sizeof(Node), NO_EVENTS));
    // Node 9 comes before the starting node, so it keeps its value.
    EXPECT_EQ(node(9)->value, 9);
    // The sum of 0 to 99 is 4950, less 45 for nodes 0 to 9, which the walk skips.
    EXPECT_EQ(node(99)->value, 4950 - 45);
}

TEST_F(Svm, AnyPointerWithinTheRequestedSizeNamesTheAllocation) {
    uint8_t* base = Allocate(100);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 4096, 0u);
    EXPECT_TRUE(IsAllocated(base + 99));
    EXPECT_FALSE(IsAllocated(base + 100));
    // One past the requested size names no allocation, so this free must change nothing.
    clSVMFree(context, base + 100);
    EXPECT_TRUE(IsAllocated(base));
    // A pointer into the middle frees the whole block, not a part of it.
    clSVMFree(context, base + 10);
    EXPECT_FALSE(IsAllocated(base));

    // Three refusals: an alignment that is too large, one that is no power of two, and a size of
    // zero.
    EXPECT_EQ(clSVMAlloc(context, 0, 100, 256), nullptr);
    EXPECT_EQ(clSVMAlloc(context, 0, 100, 3), nullptr);
    EXPECT_EQ(clSVMAlloc(context, 0, 0, 0), nullptr);
}

// A look-up past the end of the last block meets the record of whichever block lies before it.
TEST_F(Svm, PointersAreLookedUpWhileOtherAllocationsComeAndGo) {
    const SvmBlock kept = MakeSvmBlock(context, 64);
    // Declared after the kept block, so it is stopped and joined before that block is freed, also
    // when an assertion returns early.
    const std::jthread churn([&](std::stop_token stop) {
        while (!stop.stop_requested()) MakeSvmBlock(context, 64);
    });
    for (int i = 0; i < 20'000; ++i) {
        ASSERT_TRUE(IsAllocated(&kept[63]));
        // The highest address lies beyond every block, which forces the look-up past the last
        // record.
        ASSERT_FALSE(IsAllocated(reinterpret_cast<void*>(UINTPTR_MAX)));
    }
}

TEST_F(Svm, RangesEndWithTheAllocatedSize) {
    // What a request for 100 bytes is taken to hold when a range is checked. Pointer look-ups go
    // by the requested 100 instead.
    constexpr size_t kAllocated = 8320;
    const SvmBlock small = MakeSvmBlock(context, 100);
    const SvmBlock large = MakeSvmBlock(context, 4 * kAllocated);
    // Ordinary host memory: the pattern of the fills, and a source that belongs to no allocation.
    uint8_t plain[16] = {};
    const auto copy = [&](void* to, void* from, size_t size) {
        return clEnqueueSVMMemcpy(queue, CL_TRUE, to, from, size, NO_EVENTS);
    };
    const auto fill = [&](void* to, size_t pattern, size_t size) {
        return clEnqueueSVMMemFill(queue, to, plain, pattern, size, NO_EVENTS);
    };
    const auto map = [&](cl_map_flags flags, size_t size) {
        return clEnqueueSVMMap(queue, CL_FALSE, flags, &small[0], size, NO_EVENTS);
    };

    EXPECT_CL(copy(&small[0], &large[0], kAllocated));
    // Starting one byte later makes the same length end one byte past the block.
    EXPECT_EQ(copy(&small[1], &large[0], kAllocated), CL_INVALID_VALUE);
    EXPECT_EQ(copy(&large[0], &small[1], kAllocated), CL_INVALID_VALUE);
    EXPECT_EQ(copy(&small[0], plain, 8), CL_INVALID_MEM_OBJECT);
    EXPECT_CL(copy(&large[16], &large[0], 16));
    // Bytes 0 to 16 and 16 to 32 share byte 16, while the 16-byte copy before only touches its
    // target.
    EXPECT_EQ(copy(&large[16], &large[0], 17), CL_MEM_COPY_OVERLAP);
    EXPECT_EQ(fill(&small[4], 4, kAllocated), CL_INVALID_VALUE);
    // The length is a multiple of the pattern, but 4 + (SIZE_MAX - 3) wraps to 0, so a check that
    // simply adds the two would let it pass.
    EXPECT_EQ(fill(&small[4], 4, SIZE_MAX - 3), CL_INVALID_VALUE);
    // The target has to be aligned to the pattern size, and offset 2 is not a multiple of 4.
    EXPECT_EQ(fill(&small[2], 4, 8), CL_INVALID_VALUE);
    EXPECT_EQ(fill(&small[0], 0, 8), CL_INVALID_VALUE);
    EXPECT_CL(map(CL_MAP_WRITE, kAllocated));
    // Only the map for writing is held to the allocated size. The same length for reading is
    // accepted below.
    EXPECT_EQ(map(CL_MAP_WRITE, kAllocated + 1), CL_INVALID_OPERATION);
    EXPECT_CL(map(CL_MAP_READ, kAllocated + 1));
}

TEST_F(Svm, EachEntryHasItsOwnCodeForABadQueue) {
    int plain[2] = {};
    void* pointers[] = {plain};
    EXPECT_EQ(clEnqueueSVMMemcpy(nullptr, CL_TRUE, &plain[0], &plain[1], 4, NO_EVENTS), CL_INVALID_CONTEXT);
    // The pattern and size are bad as well, so this also shows that the queue is checked first.
    EXPECT_EQ(clEnqueueSVMMemFill(nullptr, plain, nullptr, 0, 0, NO_EVENTS), CL_INVALID_CONTEXT);
    EXPECT_EQ(clEnqueueSVMMap(nullptr, CL_TRUE, 0, plain, 4, NO_EVENTS), CL_INVALID_COMMAND_QUEUE);
    EXPECT_EQ(clEnqueueSVMUnmap(nullptr, plain, NO_EVENTS), CL_INVALID_COMMAND_QUEUE);
    EXPECT_EQ(clEnqueueSVMFree(nullptr, 1, pointers, nullptr, nullptr, NO_EVENTS), CL_INVALID_COMMAND_QUEUE);
    // Two events are announced without a list, and that error takes precedence over the null
    // queue.
    EXPECT_EQ(clEnqueueSVMFree(nullptr, 1, pointers, nullptr, nullptr, 2, nullptr, nullptr),
              CL_INVALID_EVENT_WAIT_LIST);
}

TEST_F(Svm, MapEventsKeepTheirCommandType) {
    const SvmBlock block = MakeSvmBlock(context, 64);
    Owned<cl_event> mapped;
    Owned<cl_event> unmapped;
    ASSERT_CL(
        clEnqueueSVMMap(queue, CL_FALSE, CL_MAP_WRITE_INVALIDATE_REGION, &block[0], 64, 0, nullptr, mapped.Out()));
    // Waits for the map, so waiting for the unmap alone covers both commands.
    ASSERT_CL(clEnqueueSVMUnmap(queue, &block[0], 1, mapped.List(), unmapped.Out()));
    ASSERT_CL(clWaitForEvents(1, unmapped.List()));
    EXPECT_EQ(Info<cl_command_type>(clGetEventInfo, mapped, CL_EVENT_COMMAND_TYPE),
              cl_command_type{CL_COMMAND_SVM_MAP});
    EXPECT_EQ(Info<cl_command_type>(clGetEventInfo, unmapped, CL_EVENT_COMMAND_TYPE),
              cl_command_type{CL_COMMAND_SVM_UNMAP});
}

TEST_F(Svm, AnEnqueuedFreeRunsInItsTurnOrLeavesItToTheCallback) {
    uint8_t* base = Allocate(64);
    // Both pointers name the same block, one of them from its middle.
    void* pointers[] = {base + 8, base};
    std::vector<void*> seen;
    // Records the list and frees nothing. With a callback given, freeing is left to it, so the
    // block stays alive for the steps below.
    const auto note = [](cl_command_queue, cl_uint count, void** list, void* out)
                          CL_CALLBACK { static_cast<std::vector<void*>*>(out)->assign(list, list + count); };
    ASSERT_CL(clEnqueueSVMFree(queue, 2, pointers, note, &seen, NO_EVENTS));
    ASSERT_CL(clFinish(queue));
    EXPECT_TRUE(std::ranges::equal(seen, pointers));

    // One foreign pointer refuses the whole call, and the block beside it stays allocated.
    void* withStranger[] = {base, &seen};
    EXPECT_EQ(clEnqueueSVMFree(queue, 2, withStranger, nullptr, nullptr, NO_EVENTS), CL_INVALID_VALUE);

    const Owned<cl_event> gate = MakeUserEvent();
    // Both pointers lead to one block, so the second must do no harm once the first has freed it.
    ASSERT_CL(clEnqueueSVMFree(queue, 2, pointers, nullptr, nullptr, 1, gate.List(), nullptr));
    EXPECT_TRUE(IsAllocated(base));
    ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    ASSERT_CL(clFinish(queue));
    EXPECT_FALSE(IsAllocated(base));
}

using Pipe = ApiTest;

// Each round offers more packets than fit, and the rounds together go round the ring several times.
TEST_F(Pipe, CarriesPacketsFromAProducerToAConsumer) {
    REQUIRE_OPENCL_2_0();
    constexpr int kCapacity = 100;
    // A producer marks its own slot with 1 when its packet is taken, and the consumer of that
    // packet takes 1 off again. A lost packet leaves 1 behind and one delivered twice leaves -1.
    const Owned<cl_program> program = BuildProgram(R"(
        kernel void produce(write_only pipe int2 out, global int* accepted) {
            const int id = get_global_id(0);
            const int2 packet = (int2)(id, -id);
            accepted[id] = write_pipe(out, &packet) == 0;
        }
        kernel void consume(read_only pipe int2 in, global int* accepted) {
            int2 packet;
            if (read_pipe(in, &packet) == 0 && packet.y == -packet.x) atomic_dec(&accepted[packet.x]);
        }
        kernel void produce_in_order(write_only pipe int2 out) {
            const reserve_id_t id = work_group_reserve_write_pipe(out, get_local_size(0));
            const int2 packet = (int2)((int)get_local_id(0), 0);
            write_pipe(out, id, get_local_id(0), &packet);
            work_group_commit_write_pipe(out, id);
        }
        kernel void consume_in_order(read_only pipe int2 in, global int* order) {
            const uint count = get_pipe_num_packets(in);
            const reserve_id_t id = reserve_read_pipe(in, count);
            int2 packet;
            for (uint i = 0; i < count && read_pipe(in, id, i, &packet) == 0; ++i) order[i] = packet.x;
            commit_read_pipe(in, id);
            order[count] = get_pipe_max_packets(in);
        })",
                                                   "-cl-std=CL2.0");
    const Owned<cl_mem> pipe(clCreatePipe(context, 0, sizeof(cl_int2), kCapacity, nullptr, nullptr));
    const Owned<cl_mem> marks = MakeBuffer(128 * sizeof(cl_int));
    // Returns the marks after every kernel, even one that does not take them as an argument.
    const auto run = [&](const char* name, size_t items, const auto&... arguments) {
        const Owned<cl_kernel> kernel = MakeKernel(program, name);
        SetArgs(kernel, arguments...);
        // Groups of 32 let the ordered producer reserve room for all its packets as one group.
        Launch(kernel, {{items}, {std::min<size_t>(items, 32)}});
        return ReadBuffer<cl_int>(marks);
    };

    for (int round = 0; round < 3; ++round) {
        // Of 128 writes 100 fit and 28 are refused. The consumers then find 100 packets, and 28 of
        // them get nothing.
        EXPECT_EQ(std::ranges::count(run("produce", 128, pipe, marks), 1), kCapacity);
        EXPECT_EQ(run("consume", 128, pipe, marks), std::vector<cl_int>(128, 0));
    }

    // The pipe is empty here, so it will hold exactly these 32 packets, placed by local id.
    run("produce_in_order", 32, pipe);
    std::vector<cl_int> expected(128, 0);
    std::iota(&expected[0], &expected[32], 0);
    // The consumer stores the pipe's capacity just behind the 32 packets. The other slots are
    // still zero from the last round.
    expected[32] = kCapacity;
    EXPECT_EQ(run("consume_in_order", 1, pipe, marks), expected);
}

}  // namespace
}  // namespace quarn_test
