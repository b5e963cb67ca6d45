/*
 * Fills a packet for each request, sends it through the caller's channel and reads the answer out
 * of the same packet. An alias can take two exchanges: the first asks the driver whether it needs
 * a CPU range, the second offers one. An accepted range stays reserved until a call with size 0
 * removes the alias.
 */
#include "lumo/escapes.h"

#include "shared/source/checked_math.h"
#include "windows/headers/kmd_packets.h"

namespace QUARN {
namespace {

bool RemoveAlias(const EscapeChannel& channel, D3DKMT_HANDLE allocation, LumoResourceInfo& description) {
    AliasPacket packet{.allocation = allocation};
    if (!channel.Send(packet)) return false;
    // The range arrives in the driver's answer, so it can be released only after the send.
    // MEM_RELEASE requires a size of 0.
    if (packet.range) VirtualFree(packet.range, 0, MEM_RELEASE);
    description.aliasGpuAddress = 0;
    return true;
}

}  // namespace

bool LumoEscapeSetAddressRange(const EscapeChannel& channel, const LumoAddressRange& range) {
    AddressRangePacket packet{.addressSpaceSize = range.addressSpaceSize,
                              .patchFreeContexts = range.patchFreeContexts,
                              .coherent = range.coherent,
                              .localMemorySize = range.localMemorySize};
    return channel.IsOpen() && channel.Send(packet);
}

bool LumoEscapeRes32bitAlias(const EscapeChannel& channel, D3DKMT_HANDLE allocation, LumoResourceInfo& description,
                             uint32_t size, uint32_t* address) {
    if (!channel.IsOpen() || allocation == 0) return false;
    if (size == 0) return RemoveAlias(channel, allocation, description);

    // The allocation may start anywhere in its first page.
    if (!RangeFits(size, kPageSize - 1, UINT32_MAX)) return false;
    // With 4096-byte pages, a size of 8192 gives 12287, which still fits when the allocation
    // starts 4095 bytes into a page.
    const uint32_t rangeSize = size + kPageSize - 1;
    AliasPacket packet{.allocation = allocation, .rangeSize = rangeSize};
    if (!channel.Send(packet)) return false;
    if (packet.rangeSize != 0) return true;

    void* const range = VirtualAlloc(nullptr, rangeSize, MEM_RESERVE, PAGE_NOACCESS);
    if (!range) return false;
    // The packet is rebuilt because the first answer has set its rangeSize to zero, which is the
    // request for a range.
    packet = {.allocation = allocation, .range = range, .rangeSize = rangeSize};
    if (!channel.Send(packet) || packet.rangeSize == 0) {
        // Nothing records a refused range, so it must be released here or it stays reserved.
        VirtualFree(range, 0, MEM_RELEASE);
        return false;
    }
    description.aliasGpuAddress = AddressOf(range);
    if (address) *address = AddressOf(range);
    return true;
}

uint64_t LumoEscapeFunction15(const EscapeChannel& channel, uint32_t* windowPages) {
    AllocationWindowPacket packet;
    if (!channel.IsOpen() || !channel.Send(packet)) return 0;
    if (windowPages) *windowPages = packet.windowPages;
    return packet.firstPage;
}

uint64_t LumoEscapeFunction16(const EscapeChannel& channel, uint64_t localMemorySize) {
    LocalWindowPacket packet{.localMemorySize = localMemorySize};
    return channel.IsOpen() && channel.Send(packet) ? packet.windowStart : 0;
}

}  // namespace QUARN
