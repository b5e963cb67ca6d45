// A WalkerDispatch command, put together with the descriptor and the state that it relies on.
#pragma once

#include <array>
#include <span>

#include "sim/compiler/kernel_abi.h"
#include "sim/gpu/context.h"
#include "sim/gpu/memory_map.h"

namespace sim::gpu {

class CodeCache;

inline constexpr uint32_t kMaxLocalMemoryBytes = 64 * 1024;
inline constexpr uint32_t kMaxThreadsPerGroup = 64;

struct Dispatch {
    Generation generation;
    bool flushesSubnormals;
    const AddressSpace* memory;
    const abi::CodeHeader* code;

    std::array<uint32_t, 3> firstGroup;
    std::array<uint32_t, 3> groupCounts;
    uint32_t threadsPerGroup;
    uint32_t lastThreadMask;
    uint32_t maxConcurrentGroups;
    uint32_t localMemoryBytes;

    const uint8_t* crossThreadData;
    const uint8_t* payloads;
    uint32_t payloadBytes;  // of one thread

    Address surfaceStateBase;
    Address bindingTable;
    Address samplerStates;

    uint64_t TotalGroups() const { return uint64_t{groupCounts[0]} * groupCounts[1] * groupCounts[2]; }
    uint32_t ItemsPerGroup() const;

    uint32_t ExecutionMask(uint32_t thread) const {
        const uint32_t allLanes = UINT32_MAX >> (32 - code->simdSize);
        return thread + 1 == threadsPerGroup ? lastThreadMask & allLanes : allLanes;
    }

    // Faults when the table or the state lies outside live memory.
    const uint32_t* SurfaceState(uint32_t binding) const;
};

// Faults unless command, descriptor, code and payload fit one another.
Dispatch DecodeWalker(std::span<const uint32_t> command, const Context& context, const AddressSpace& memory,
                      CodeCache& codeCache);

}  // namespace sim::gpu
