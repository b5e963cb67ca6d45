// The state that commands leave behind for later ones. Only the GPU's thread touches it.
#pragma once

#include "sim/gpu/bits.h"
#include "sim/gpu/gpu.h"
#include "sim/gpu/registers.h"

namespace sim::gpu {

struct MemoryBlock {
    Address start = 0;
    uint32_t size = 0;
};

class Context {
public:
    Context(const ContextOptions& options, const Clock& clock)
        : options(options), registers(clock), hardwareThreads(options.hardwareThreads) {}

    bool IsKov7() const { return options.generation == Generation::Kov7; }

    const ContextOptions options;
    Registers registers;

    bool computePipeline = false;
    uint32_t hardwareThreads;

    Address surfaceStateBase = 0;
    Address dynamicStateBase = 0;
    Address indirectObjectBase = 0;
    Address instructionBase = 0;
    Address lastCounterReport = 0;

    // Both are read where they lie when a walker runs.
    MemoryBlock descriptorTable;
    MemoryBlock constantData;
};

}  // namespace sim::gpu
