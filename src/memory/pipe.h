#pragma once

#include "memory/buffer.h"

namespace QUARN {

// A control block, on which the kernels' pipe functions work, followed by the packets.
class COCLPipe final : public COCLBuffer {
public:
    static constexpr size_t kControlBlockSize = 128;

    explicit COCLPipe(COCLContext& context) : COCLBuffer(context, SharingKind::None) {}

    static constexpr uint64_t RequiredSize(cl_uint packetSize, cl_uint maxPackets) {
        return uint64_t{packetSize} * maxPackets + kControlBlockSize;
    }

    // A caller that brings its own `hostMemory` writes the control block itself.
    cl_int Initialize(cl_mem_flags flags, cl_uint packetSize, cl_uint maxPackets, void* hostMemory);

    // For clGetPipeInfo; the base class answers clGetMemObjectInfo.
    cl_int GetInfo(cl_pipe_info param, const CInfoWriter& info) const;

private:
    cl_int UseCallerMemory(std::byte* memory);
    cl_int AllocateBlock(size_t size);

    cl_uint m_packetSize = 0;
    cl_uint m_maxPackets = 0;
};

}  // namespace QUARN
