// Turns the purpose of a GPU access into the cache-control value that surface states and
// base-address commands carry.
#pragma once

#include <cstdint>

namespace QUARN {

struct LumoResourceInfo;

// The usages that this runtime names. The numbers in between belong to the other drivers of the
// package and arrive in the descriptions of shared resources.
enum class LumoUsage : uint32_t {
    None = 0,
    Buffer = 261,
    UnalignedBuffer = 262,  // application memory that does not fill whole cache lines
    Image = 263,
    ProgramSurface = 264,
    ScratchSpace = 265,
    PrivateMemory = 266,
    PrintfBuffer = 267,
    StateHeap = 268,   // also timestamp blocks and work-queue batches
    HostMemory = 269,  // application memory wrapped for one command
    UnalignedHostMemory = 270,
    InstructionHeap = 271,
    TagMemory = 272,  // event tags and pool chunks
    PitchedBuffer = 273,
    ImageFromBuffer = 274,
};

// The value for an access of the given usage to `resource`, which may be null.
uint32_t LumoCachePolicyGetMemoryObject(const LumoResourceInfo* resource, LumoUsage usage);

// The value for the resource's own usage; that of `LumoUsage::None` when `resource` is null.
uint32_t LumoCachePolicyGetResourceMemoryObject(const LumoResourceInfo* resource);

// The value for an access that no resource has a say in.
inline uint32_t CacheControlOf(LumoUsage usage) { return LumoCachePolicyGetMemoryObject(nullptr, usage); }

}  // namespace QUARN
