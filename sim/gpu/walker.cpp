/*
 * Decodes a walker command into a Dispatch, and faults on a mismatch between command, descriptor
 * and kernel before a group starts. DecodeWalker reads the interface descriptor, fetches the
 * kernel's code header, checks one against the other, then finds the thread data, the group ranges
 * and the states. The Dispatch refers to the memory, the code header and the thread data by
 * pointer, so these must outlive it.
 */
#include "sim/gpu/walker.h"

#include <algorithm>
#include <bit>

#include "sim/gpu/code_cache.h"
#include "sim/gpu/fault.h"
#include "sim/gpu/surface.h"

namespace sim::gpu {
namespace {

constexpr uint32_t kDescriptorDwords = 8;
constexpr uint32_t kRegisterBytes = 32;  // the unit of payload lengths
constexpr uint32_t kLocalMemoryUnit = 4096;
constexpr uint32_t kSurfaceStateDwords = 8;  // every layout has at least these
constexpr uint32_t kKov8SurfaceStateDwords = 16;

// Which dword of the command holds what.
struct WalkerLayout {
    // Holds the group's thread count less one in its low six bits and the SIMD width in its top
    // two.
    uint32_t threads;
    std::array<uint32_t, 3> groupStart;
    // Exclusive: a start of 2 and an end of 5 make 3 groups.
    std::array<uint32_t, 3> groupEnd;
    uint32_t rightMask;
};
constexpr WalkerLayout kKov7Walker = {.threads = 2, .groupStart = {3, 5, 7}, .groupEnd = {4, 6, 8}, .rightMask = 9};
constexpr WalkerLayout kKov8Walker = {.threads = 4, .groupStart = {5, 8, 11}, .groupEnd = {7, 10, 12}, .rightMask = 13};

struct InterfaceDescriptor {
    Address kernelStart;
    uint32_t samplerOffset;
    uint32_t bindingTableOffset;
    uint32_t prefetchedBindings;
    uint32_t payloadBytes;
    uint32_t threadsPerGroup;
    uint32_t localMemoryBytes;
    bool barrier;
    uint32_t crossThreadBytes;
};

InterfaceDescriptor ReadDescriptor(uint32_t index, const Context& context, const AddressSpace& memory) {
    const uint32_t offset = index * kDescriptorDwords * sizeof(uint32_t);
    if (offset >= context.descriptorTable.size) throw Fault(Printed("descriptor %u has not been loaded", index));
    const uint32_t* dwords =
        memory.Resolve<const uint32_t>(context.descriptorTable.start + offset, "the descriptor", kDescriptorDwords);

    // Kov8 widened the start pointer, which moved all the rest by a dword.
    const uint32_t* rest = dwords + (context.IsKov7() ? 2 : 3);
    return {
        .kernelStart = context.instructionBase + dwords[0],
        .samplerOffset = BitsInPlace(rest[0], 31, 5),
        .bindingTableOffset = BitsInPlace(rest[1], 15, 5),
        .prefetchedBindings = Bits(rest[1], 4, 0),
        .payloadBytes = Bits(rest[2], 31, 16) * kRegisterBytes,
        .threadsPerGroup = Bits(rest[3], context.IsKov7() ? 7 : 9, 0),
        .localMemoryBytes = Bits(rest[3], 20, 16) * kLocalMemoryUnit,
        .barrier = Bit(rest[3], 21),
        .crossThreadBytes = Bits(rest[4], 7, 0) * kRegisterBytes,
    };
}

// The descriptor may offer more data than the kernel reads, but not less, while the SIMD width and
// the thread count must match exactly.
void CheckGroupShape(const InterfaceDescriptor& descriptor, const abi::CodeHeader& code, uint32_t simdSize,
                     uint32_t threads) {
    if (simdSize != code.simdSize) {
        throw Fault(Printed("the walker runs SIMD %u, the kernel is compiled for SIMD %u", simdSize, code.simdSize));
    }
    if (threads != descriptor.threadsPerGroup) {
        throw Fault(
            Printed("the walker has %u threads a group, its descriptor %u", threads, descriptor.threadsPerGroup));
    }
    if (descriptor.crossThreadBytes < code.crossThreadBytes || descriptor.payloadBytes < code.payloadBytes) {
        throw Fault(
            Printed("the kernel reads %u bytes of cross-thread data and %u of payload, its descriptor has %u and %u",
                    code.crossThreadBytes, code.payloadBytes, descriptor.crossThreadBytes, descriptor.payloadBytes));
    }
    if (code.synchronizes && !descriptor.barrier) throw Fault("the kernel uses a barrier that is not enabled");
    // UnitPool reserves kMaxLocalMemoryBytes for each unit, so a group that wants more has no
    // room.
    if (descriptor.localMemoryBytes > kMaxLocalMemoryBytes) {
        throw Fault(Printed("the descriptor asks for %u bytes of local memory", descriptor.localMemoryBytes));
    }
}

// The cross-thread data and, behind it, one payload for each thread.
const uint8_t* FindThreadData(std::span<const uint32_t> command, const Context& context, const AddressSpace& memory,
                              uint32_t size) {
    // Kov7 takes no indirect data from the command and uses the context's constant data, as Kov8
    // does when its length is zero.
    const uint32_t indirectBytes = context.IsKov7() ? 0 : Bits(command[2], 16, 0);
    const MemoryBlock data =
        indirectBytes != 0 ? MemoryBlock{context.indirectObjectBase + command[3], indirectBytes} : context.constantData;
    if (size > data.size) throw Fault(Printed("a group reads %u bytes of thread data, %u are given", size, data.size));
    return memory.Resolve<const uint8_t>(data.start, "the thread data", size);
}

}  // namespace

uint32_t Dispatch::ItemsPerGroup() const {
    // With SIMD 16, four threads and 8 bits set in the last one's mask this is 3 * 16 + 8 = 56.
    // DecodeWalker makes the thread count at least 1, so the subtraction does not wrap.
    return (threadsPerGroup - 1) * code->simdSize + std::popcount(ExecutionMask(threadsPerGroup - 1));
}

const uint32_t* Dispatch::SurfaceState(uint32_t binding) const {
    // The table's entry is an offset from surfaceStateBase, not an address, so it takes two
    // lookups to reach the state.
    const uint32_t offset =
        *memory->Resolve<const uint32_t>(bindingTable + binding * sizeof(uint32_t), "the binding table");
    return memory->Resolve<const uint32_t>(
        surfaceStateBase + offset, "a surface state",
        generation == Generation::Kov7 ? kSurfaceStateDwords : kKov8SurfaceStateDwords);
}

Dispatch DecodeWalker(std::span<const uint32_t> command, const Context& context, const AddressSpace& memory,
                      CodeCache& codeCache) {
    if (!context.computePipeline) throw Fault("the compute pipeline is not selected");

    const WalkerLayout& layout = context.IsKov7() ? kKov7Walker : kKov8Walker;
    const InterfaceDescriptor descriptor = ReadDescriptor(Bits(command[1], 5, 0), context, memory);
    const abi::CodeHeader& code = codeCache.Fetch(memory, descriptor.kernelStart);
    const uint32_t threads = Bits(command[layout.threads], 5, 0) + 1;
    // The SIMD field counts doublings of 8, so 1 means 16 and 2 means 32.
    CheckGroupShape(descriptor, code, 8u << Bits(command[layout.threads], 31, 30), threads);
    // Also keeps maxConcurrentGroups at 1 or more, which UnitPool::Run needs, as it divides by a
    // seat count limited by that value. With 70 hardware threads, groups of 16 give 70 / 16 = 4.
    if (threads > context.hardwareThreads) {
        throw Fault(Printed("a group of %u threads exceeds the front end's %u", threads, context.hardwareThreads));
    }

    // Must follow CheckGroupShape, so that the size rests on a descriptor that fits the kernel.
    // The payload of thread t starts at crossThreadBytes + t * payloadBytes.
    const uint8_t* threadData =
        FindThreadData(command, context, memory, descriptor.crossThreadBytes + threads * descriptor.payloadBytes);
    Dispatch dispatch = {
        .generation = context.options.generation,
        .flushesSubnormals = context.options.flushesSubnormals,
        .memory = &memory,
        .code = &code,
        .threadsPerGroup = threads,
        .lastThreadMask = command[layout.rightMask],
        .maxConcurrentGroups = context.hardwareThreads / threads,
        .localMemoryBytes = descriptor.localMemoryBytes,
        .crossThreadData = threadData,
        .payloads = threadData + descriptor.crossThreadBytes,
        .payloadBytes = descriptor.payloadBytes,
        .surfaceStateBase = context.surfaceStateBase,
        .bindingTable = context.surfaceStateBase + descriptor.bindingTableOffset,
        .samplerStates = context.dynamicStateBase + descriptor.samplerOffset,
    };
    for (size_t axis = 0; axis < dispatch.groupCounts.size(); ++axis) {
        const uint32_t start = command[layout.groupStart[axis]];
        dispatch.firstGroup[axis] = start;
        // An end below the start counts as an empty range instead of wrapping to a huge number.
        dispatch.groupCounts[axis] = std::max(start, command[layout.groupEnd[axis]]) - start;
    }

    // Without sampler states in use the address is not looked at, so it may then point anywhere.
    if (code.samplerBytes != 0) memory.Require(dispatch.samplerStates, code.samplerBytes, "the sampler states");
    // Checked here, so that a stray buffer faults before the groups run rather than within a
    // kernel. Entries beyond the smaller of the two counts are left alone.
    for (uint32_t binding = 0; binding < std::min(descriptor.prefetchedBindings, code.bindingCount); ++binding) {
        CheckRawBuffer(dispatch.SurfaceState(binding), dispatch.generation, memory);
    }
    return dispatch;
}

}  // namespace sim::gpu
