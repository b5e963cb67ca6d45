// Executable copies of instruction heaps. Only the GPU's thread uses it, between walkers.
#pragma once

#include <unordered_map>

#include "sim/compiler/kernel_abi.h"
#include "sim/gpu/guarded_pages.h"
#include "sim/gpu/memory_map.h"

namespace sim::gpu {

class CodeCache {
public:
    CodeCache();

    // The copy of the code block at `start`. It lasts until the next call.
    const abi::CodeHeader& Fetch(const AddressSpace& memory, Address start);

private:
    GuardedPages m_arena;
    uint32_t m_used = 0;
    std::unordered_map<uint64_t, const abi::CodeHeader*> m_copies;  // by identity
};

}  // namespace sim::gpu
