// LUMO's private requests to the kernel-mode driver. They keep no state and fail on a channel that is not open.
#pragma once

#include "lumo/resource_info.h"
#include "windows/headers/escape_channel.h"

namespace QUARN {

struct LumoAddressRange {
    uint64_t addressSpaceSize = 0;  // the highest application address plus 1
    bool patchFreeContexts = false;
    bool coherent = false;
    uint64_t localMemorySize = 0;
};

bool LumoEscapeSetAddressRange(const EscapeChannel& channel, const LumoAddressRange& range);

// Gives the allocation the GPU address of a CPU range that is reserved for the purpose, or removes it when size is 0.
// When the driver needs no range, the call succeeds without storing an address.
bool LumoEscapeRes32bitAlias(const EscapeChannel& channel, D3DKMT_HANDLE allocation, LumoResourceInfo& description,
                             uint32_t size, uint32_t* address);

// The first 4 KB page of the process's 32-bit allocation window; 0 on failure.
uint64_t LumoEscapeFunction15(const EscapeChannel& channel, uint32_t* windowPages = nullptr);

// The start of the address window of local memory; 0 on failure.
uint64_t LumoEscapeFunction16(const EscapeChannel& channel, uint64_t localMemorySize);

}  // namespace QUARN
