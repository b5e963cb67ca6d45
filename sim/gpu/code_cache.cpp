#include "sim/gpu/code_cache.h"

#include "sim/gpu/fault.h"

namespace sim::gpu {
namespace {

constexpr uint32_t kArenaBytes = 32 * 1024 * 1024;

}  // namespace

CodeCache::CodeCache() : m_arena(kArenaBytes, PAGE_EXECUTE_READWRITE) {}

const abi::CodeHeader& CodeCache::Fetch(const AddressSpace& memory, Address start) {
    const auto& header = *memory.Resolve<const abi::CodeHeader>(start, "the kernel start pointer");
    if (header.magic != abi::kCodeMagic || header.entryOffset >= header.size || header.size > kArenaBytes) {
        throw Fault(Printed("the kernel start pointer (0x%08X) does not name a code block", start));
    }
    if (const auto copy = m_copies.find(header.identity); copy != m_copies.end()) return *copy->second;

    memory.Require(start, header.size, "the kernel's code");
    if (header.size > kArenaBytes - m_used) {
        m_copies.clear();
        m_used = 0;
    }
    uint8_t* copy = m_arena.begin() + m_used;
    std::memcpy(copy, &header, header.size);
    FlushInstructionCache(GetCurrentProcess(), copy, header.size);
    m_used += AlignUp(header.size, abi::kMemoryAlignment);
    return *(m_copies[header.identity] = reinterpret_cast<const abi::CodeHeader*>(copy));
}

}  // namespace sim::gpu
