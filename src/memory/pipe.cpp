#include "memory/pipe.h"

#include <cstring>

#include "instrumentation/debug_settings.h"
#include "shared/source/context.h"

namespace QUARN {

cl_int COCLPipe::Initialize(cl_mem_flags flags, cl_uint packetSize, cl_uint maxPackets, void* hostMemory) {
    const COCLDevice& device = Context().Device();
    const uint64_t size = RequiredSize(packetSize, maxPackets);
    const uint64_t blockSize = AlignUp(size, device.cacheLineSize);
    if (!FitsIn32Bits(blockSize)) return CL_INVALID_PIPE_SIZE;

    SetBufferAttributes(flags, static_cast<size_t>(size));
    m_type = CL_MEM_OBJECT_PIPE;
    m_packetSize = packetSize;
    m_maxPackets = maxPackets;
    m_zeroCopy = true;
    m_knownAddress = device.SupportsSvm();
    return hostMemory ? UseCallerMemory(static_cast<std::byte*>(hostMemory))
                      : AllocateBlock(static_cast<size_t>(blockSize));
}

cl_int COCLPipe::UseCallerMemory(std::byte* memory) {
    const COCLDevice& device = Context().Device();
    const bool startsLine = IsAligned(memory, device.cacheLineSize);
    const bool mustStartLine = DebugSettingsInstance.ZeroCopyAlignmentCheck == 1 && device.kind == DeviceKind::Kov7_5;
    if (!IsAligned(memory, kAddressAlignment) || (mustStartLine && !startsLine)) {
        return CL_MEM_OBJECT_ALLOCATION_FAILURE;
    }

    const bool fillsLines = startsLine && m_size % device.cacheLineSize == 0;
    const bool unaligned =
        !fillsLines && DebugSettingsInstance.ZeroCopyHostPtr == 1 && device.kind >= DeviceKind::Kov7_5;
    m_hostPtr = memory;
    return RegisterHostMemory(memory, m_size, AllocationFlags::None, unaligned);
}

cl_int COCLPipe::AllocateBlock(size_t size) {
    std::byte* block = AllocateShadow(size);
    if (!block) return CL_MEM_OBJECT_ALLOCATION_FAILURE;

    const uint32_t ringLength = m_maxPackets + 1;
    std::memset(block, 0, kControlBlockSize);
    std::memcpy(block, &ringLength, sizeof(ringLength));
    return RegisterHostMemory(block, size, AllocationFlags::Pipe, false);
}

cl_int COCLPipe::GetInfo(cl_pipe_info param, const CInfoWriter& info) const {
    switch (param) {
    case CL_PIPE_PACKET_SIZE: return info.Write<cl_uint>(m_packetSize);
    case CL_PIPE_MAX_PACKETS: return info.Write<cl_uint>(m_maxPackets);
    default: return CL_INVALID_VALUE;
    }
}

}  // namespace QUARN
