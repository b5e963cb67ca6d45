// The simulated GPU on its own, fed with hand-written commands. Every other test relies on it to refuse what is wrong.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "sim/compiler/kernel_abi.h"
#include "sim/gpu/bits.h"
#include "sim/gpu/gpu.h"

namespace {

using namespace sim::gpu;
using sim::abi::ThreadRecord;
using Dwords = std::vector<uint32_t>;

Dwords operator+(Dwords first, const Dwords& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

Dwords Stamp(const void* target, uint32_t value) { return {0x7A000004, 0x001044A0, AddressOf(target), 0, value, 0}; }
Dwords Jump(const void* batch) { return {0x18800101, AddressOf(batch), 0}; }
const Dwords kBatchEnd = {0x05000000};

// A code block whose entry jumps to a function of this program.
struct Code {
    Code(sim::abi::KernelEntry* function, bool synchronizes)
        : header{.magic = sim::abi::kCodeMagic,
                 .size = sizeof(Code),
                 .identity = AddressOf(reinterpret_cast<void*>(function)),
                 .entryOffset = sizeof(header),
                 .simdSize = 8,
                 .synchronizes = synchronizes} {
        std::memcpy(&jump[1], &function, sizeof(function));
    }

    sim::abi::CodeHeader header;
    uint8_t jump[8] = {0xB8, 0, 0, 0, 0, 0xFF, 0xE0};  // mov eax, function; jmp eax
};

struct alignas(4096) Memory {
    uint32_t descriptor[8]{};
    uint32_t threadData[56]{};
    Code code{nullptr, false};
    alignas(8) uint64_t words[4]{};
    uint32_t batches[2][32]{};
};

class SimulatedGpu : public testing::Test {
protected:
    SimulatedGpu() {
        gpu.SetFaultHandler([this](const std::string& message) { fault = message; });
        gpu.MapRange(&memory, sizeof(memory));
    }

    Outcome Run(const Dwords& commands) {
        Outcome outcome{};
        fault.clear();
        gpu.Wait(gpu.Submit(context, {.commands = std::as_bytes(std::span(commands)),
                                      .onFinished = [&](Outcome result) { outcome = result; }}));
        return outcome;
    }

    // Groups x 1..2, y 0..2 and z 5..6, each of three SIMD 8 threads of which the last has three lanes.
    Dwords Dispatch(sim::abi::KernelEntry* function, bool synchronizes) {
        memory.code = Code(function, synchronizes);
        std::ranges::copy(Dwords{AddressOf(&memory.code), 0, 0, 0, 0, 1 << 16, 1 << 21 | 1 << 16 | 3, 1},
                          memory.descriptor);
        return Dwords{0x69040002} +
               Dwords{0x6101000E, 0, 0, 0, 0, 0, AddressOf(&memory) | 1, 0, 0, 0, 0, 0, 0, 0, 0, 0} +
               Dwords{0x70020002, 0, 32, 0} + Dwords{0x70010002, 0, 128, 32} +
               Dwords{0x7105000D, 0, 0, 0, 2, 1, 0, 3, 0, 0, 3, 5, 7, 0b111, 0xFFFFFFFF};
    }
    static constexpr size_t kConstantLength = 23, kWalkerThreads = 29;  // positions in those commands
    static constexpr int kGroups = 12, kItemsPerGroup = 19;

    Memory memory;
    std::string fault;
    Gpu gpu;
    ContextPtr context = gpu.CreateContext({});
};

TEST_F(SimulatedGpu, RefusesBadCommandsAndNamesThem) {
    alignas(8) uint64_t unmapped = 0;
    gpu.UnmapRange(gpu.MapRange(&unmapped, sizeof(unmapped)));
    const std::pair<Dwords, const char*> cases[] = {
        {{0, 0x7A000003, 0, 0, 0, 0}, "(7A000003): unknown command"},  // Kov7's form
        {{0, 0, 0x7A000004, 0}, "at offset 0x8 "},
        {{0x7A000004, 0}, "PipeControl overruns the batch"},
        {Stamp(&unmapped, 1), "outside every live allocation"},
        {Stamp(&memory.threadData[1], 1), "not aligned"},
        {{0x10200003, AddressOf(&memory + 1) - 4, 0, 1, 2}, "outside every live allocation"},
        {{0x70020002, 0, 32, AddressOf(&unmapped)}, "the descriptor table"},
        {Jump(memory.batches), "has no end"},
        {{0x0E00C002, 0, AddressOf(&memory), 0}, "only the batch of a work queue may wait"},
    };
    for (const auto& [commands, text] : cases) {
        EXPECT_EQ(Run(commands), Outcome::Faulted) << text;
        EXPECT_NE(fault.find(text), fault.npos) << fault;
    }
    EXPECT_EQ(unmapped, 0u);
}

TEST_F(SimulatedGpu, RefusesAWalkerThatDoesNotFitItsKernel) {
    const std::pair<std::function<void(Dwords&)>, const char*> cases[] = {
        {[](Dwords& commands) { commands[0] = 0x69040000; }, "pipeline is not selected"},
        {[](Dwords& commands) { commands[kWalkerThreads] |= 1 << 30; }, "SIMD 16"},
        {[](Dwords& commands) { commands[kWalkerThreads] = 3; }, "4 threads a group, its descriptor 3"},
        {[](Dwords& commands) { commands[kConstantLength] = 96; }, "reads 128 bytes of thread data"},
        {[&](Dwords&) { memory.descriptor[6] &= ~(1 << 21); }, "barrier that is not enabled"},
        {[&](Dwords&) { memory.code.header.crossThreadBytes = 64; }, "reads 64 bytes of cross-thread data"},
        {[&](Dwords&) { memory.code.header.payloadBytes = 96; }, "96 of payload"},
        {[&](Dwords&) { memory.descriptor[0] += 4; }, "does not name a code block"},
    };
    for (const auto& [spoil, text] : cases) {
        Dwords commands = Dispatch([](const ThreadRecord*) { FAIL(); }, true);
        spoil(commands);
        memory.code.header.identity = AddressOf(text);  // or the GPU would use its copy of an earlier case's block
        EXPECT_EQ(Run(commands), Outcome::Faulted) << text;
        EXPECT_NE(fault.find(text), fault.npos) << fault;
    }
}

TEST_F(SimulatedGpu, BarriersHoldEveryUnfinishedItem) {
    struct Arrivals {
        int group;
        int thread[3];
    };
    static Arrivals arrivals[3][3][7];
    static std::atomic<int> early, finished;
    std::memset(arrivals, 0, sizeof(arrivals));
    early = finished = 0;

    // The last lane of the first thread leaves at once, and the threads meet unequally often among themselves.
    const auto kernel = [](const ThreadRecord* item) {
        Arrivals& seen = arrivals[item->groupId[0]][item->groupId[1]][item->groupId[2]];
        const uint32_t thread = item->threadIndex;
        if (thread != 0 || item->runMask != 0x80) {
            constexpr int kLanes[] = {7, 8, 3};
            for (uint32_t round = 1; round <= 3 - thread; ++round) {
                ++seen.thread[thread];
                item->services->threadBarrier(item);
                early += seen.thread[thread] < static_cast<int>(round) * kLanes[thread];
            }
            ++seen.group;
            item->services->groupBarrier(item);
            early += seen.group != kItemsPerGroup - 1;
        }
        ++finished;
    };
    ASSERT_EQ(Run(Dispatch(kernel, true)), Outcome::Completed) << fault;
    EXPECT_EQ(early, 0);
    EXPECT_EQ(finished, kGroups * kItemsPerGroup);
    EXPECT_EQ(arrivals[1][0][5].group + arrivals[2][2][6].group, 2 * (kItemsPerGroup - 1));
}

TEST_F(SimulatedGpu, CommandsSeeWhatEarlierOnesWrote) {
    // The first command gives the second its value; the rest ORs a bit into a register and stores it.
    std::ranges::copy(Stamp(&memory.words[0], 1) + kBatchEnd, memory.batches[0]);
    const Dwords commands = Dwords{0x10000002, AddressOf(&memory.batches[0][4]), 0, 77} +
                            Dwords{0x11000001, 0x2600, 0x0F, 0x11000001, 0x2608, 0x30} +
                            Dwords{0x0D000003, 0x08008000, 0x08008401, 0x10300000, 0x18000031} +
                            Dwords{0x12000002, 0x2600, AddressOf(&memory.words[1]), 0} + Jump(memory.batches[0]) +
                            Stamp(&memory.words[2], 1);
    ASSERT_EQ(Run(commands), Outcome::Completed) << fault;
    EXPECT_EQ(memory.words[0], 77u);
    EXPECT_EQ(memory.words[1], 0x3Fu);
    EXPECT_EQ(memory.words[2], 0u) << "a jump does not return";
}

TEST_F(SimulatedGpu, AWaitingWorkQueueHoldsNoOtherUp) {
    struct Ring {
        uint32_t items[8]{}, head = 0, tail = 0, cookie = 0;
        ContextPtr context;
    } rings[2];
    memory.words[0] = 1;
    std::ranges::copy(
        Dwords{0x0E00C002, 0, AddressOf(&memory.words[0]), 0, 0x12000002, 0x2358, AddressOf(&memory.words[1]), 0} +
            kBatchEnd,
        memory.batches[0]);
    std::ranges::copy(Dwords{0x17892601, AddressOf(&memory.words[0]), 0} + kBatchEnd, memory.batches[1]);

    for (int index : {0, 1}) {
        Ring& ring = rings[index];
        ring.context = gpu.CreateContext({});
        gpu.AttachWorkQueue(ring.context, {std::as_bytes(std::span(ring.items)), &ring.head, &ring.tail, &ring.cookie});
        std::ranges::copy(Dwords{0x00030001} + Jump(memory.batches[index]), ring.items);
        std::atomic_ref(ring.tail) = 16;
        std::atomic_ref(ring.cookie) = 1;
        // The queues have a turn between any two submissions.
        Run({0});
        Run({0});
        EXPECT_EQ(std::atomic_ref(ring.head) == 16, index == 1);
    }
    while (std::atomic_ref(rings[0].head) != 16) std::this_thread::yield();
    for (Ring& ring : rings) gpu.DetachWorkQueue(ring.context);
    EXPECT_EQ(fault, "");
    EXPECT_NE(memory.words[1], 0u);
}

}  // namespace
