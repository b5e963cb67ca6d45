// The GPU commands of Kov7. Addresses take one dword.
#pragma once

#include "command_stream/gpu_commands.h"
#include "shared/source/size3.h"

namespace QUARN::kov7 {

inline constexpr AddressWidth kAddressWidth = AddressWidth::OneDword;

using PipeControl = PipeControlCommand<0x7A000003, kAddressWidth>;

inline constexpr uint32_t kFlushWrites = pipe::kDrain | pipe::kFlushDataCache;
inline constexpr uint32_t kInvalidateReads = pipe::kDrain | pipe::kInvalidateTextureCache;

using RegisterLoadFromMemory = RegisterTransfer<0x14800001, kAddressWidth>;
using RegisterStoreToMemory = RegisterTransfer<0x12000001, kAddressWidth>;

struct MemoryWrite {
    GpuOperand address;
    GpuOperand data;

    void Encode(CCommandWriter& out) const {
        out.Put({0x10000002, 0});
        out.Put32(address);
        out.Put32(data);
    }
};

using CounterReport = CounterReportCommand<0x14000001, kAddressWidth>;

using SystemRoutinePointer = AddressCommand<0x61020000, kAddressWidth>;
using ContextSaveBase = AddressCommand<0x61040000, kAddressWidth>;
// Calls a second-level batch, or jumps within one.
using BatchStart = AddressCommand<0x18C02100, kAddressWidth>;

// The surface-state base is the driver's to set, and the other bases but one are 0.
struct StateBases {
    static constexpr uint32_t kModify = 1;

    std::optional<CResourceReference> dynamicState;
    std::optional<CResourceReference> dynamicStateBound;
    uint32_t instructionCacheControl = 0;
    uint32_t generalStateBound = 0;

    // The bits below a base address. A reference carries them in its offset, since the driver patches the whole dword.
    static constexpr uint32_t BaseFlags(uint32_t cacheControl) {
        return BitField<11, 8>::Encode(cacheControl) | kModify;
    }

    void Encode(CCommandWriter& out) const {
        constexpr uint32_t kUnpatchedCacheControl = 4;
        out.Put({0x61010008, kModify, 0});
        out.Put32({BaseFlags(kUnpatchedCacheControl), dynamicState});
        out.Put({0, BaseFlags(instructionCacheControl), generalStateBound | kModify});
        out.Put32({0, dynamicStateBound});
        out.Put({kModify, 0});
    }
};

struct L3Configuration {
    uint32_t partition = 0;
    uint32_t secondPartition = 0;
    uint32_t queues = 0;
};

// Takes the GPU from whatever ran before to compute work.
struct StateBlock {
    L3Configuration l3;
    // False only while every kernel of the batch works on images alone.
    bool accessesBuffers = false;
    StateBases bases;

    void Encode(CCommandWriter& out) const {
        constexpr uint32_t kSamplerCacheForImages = 0x27FD007F;
        constexpr uint32_t kSamplerCacheForBuffers = 0x87FD007F;
        out.Emit(PipeControl{}, RegisterWrite{Register::L3Partition, l3.partition},
                 RegisterWrite{Register::L3SecondPartition, l3.secondPartition},
                 RegisterWrite{Register::L3Queues, l3.queues},
                 RegisterWrite{Register::SamplerCacheMode,
                               accessesBuffers ? kSamplerCacheForBuffers : kSamplerCacheForImages},
                 PipeControl{}, PipelineSelect{Pipeline::Compute}, ColorCalcStatePointers{}, BlendStatePointers{},
                 DepthStencilStatePointers{}, PipeControl{kFlushWrites}, bases);
    }
};

struct FrontEndState {
    GpuOperand scratchSpace;
    uint32_t hardwareThreads = 0;

    void Encode(CCommandWriter& out) const {
        constexpr uint32_t kComputeModeWithoutGateway = 0x00C4;
        constexpr uint32_t kConstantDataRegisters = 1984;
        out.Put({0x70000006});
        out.Put32(scratchSpace);
        out.Put({BitField<31, 16>::Encode(hardwareThreads - 1) | kComputeModeWithoutGateway, 0, kConstantDataRegisters,
                 0, 0, 0});
    }
};

struct WalkerDispatch {
    uint32_t descriptorIndex = 0;
    uint32_t simdSize = 16;
    uint32_t threadsPerGroup = 1;
    Size3 groupCount = kUnitSize;
    uint32_t rightMask = UINT32_MAX;

    void Encode(CCommandWriter& out) const {
        out.Put({0x71050009, BitField<5, 0>::Encode(descriptorIndex), WalkerGroupShape(simdSize, threadsPerGroup), 0,
                 groupCount[0], 0, groupCount[1], 0, groupCount[2], rightMask, UINT32_MAX});
    }
};

// For the kernel-mode driver, which may cut a batch into segments at these marks.
struct SegmentMarker {
    bool beginsSetUp = false;
    uint32_t nextMarker = 0;  // its position, or the length of the batch after the last one

    void Encode(CCommandWriter& out) const { out.Put({0xFFFF0000 | BitField<0>::Encode(beginsSetUp), nextMarker}); }
};

// Room in which the kernel-mode driver writes commands of its own.
template <PatchDriverId Id, uint32_t Dwords>
struct DriverPlaceholder {
    void Encode(CCommandWriter& out) const {
        out.Put32(CResourceReference{.driverId = Id});
        out.EmitNoops(Dwords - 1);
    }
};
using LongPlaceholder = DriverPlaceholder<PatchDriverId::LongPlaceholder, 5>;
using ShortPlaceholder = DriverPlaceholder<PatchDriverId::ShortPlaceholder, 1>;

}  // namespace QUARN::kov7
