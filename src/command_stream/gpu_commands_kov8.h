// The GPU commands of Kov8. Addresses take two dwords.
#pragma once

#include "command_stream/gpu_commands.h"
#include "shared/source/size3.h"

namespace QUARN::kov8 {

inline constexpr AddressWidth kAddressWidth = AddressWidth::TwoDwords;

using PipeControl = PipeControlCommand<0x7A000004, kAddressWidth>;

// While this is in force the GPU does not take the threads away in mid-kernel.
inline constexpr RegisterWrite kHoldPreemption{Register::PreemptionControl, 0x100};
inline constexpr RegisterWrite kAllowPreemption{Register::PreemptionControl, 0};
// Some steppings must be told that a walker is running.
inline constexpr RegisterWrite kEnterWalker{Register::GeneralPurpose0, 0xFFFFFFFF};
inline constexpr RegisterWrite kLeaveWalker{Register::GeneralPurpose0, 0};

using RegisterLoadFromMemory = RegisterTransfer<0x14800002, kAddressWidth>;
using RegisterStoreToMemory = RegisterTransfer<0x12000002, kAddressWidth>;

struct RegisterCopy {
    Register source;
    Register destination;

    void Encode(CCommandWriter& out) const {
        out.Put({0x15000001, static_cast<uint32_t>(source), static_cast<uint32_t>(destination)});
    }
};

enum class AluOperation : uint32_t { Load = 0x080, And = 0x102, Or = 0x103, Store = 0x180 };

// Combines the first two general-purpose registers into the first.
struct RegisterArithmetic {
    AluOperation operation;

    void Encode(CCommandWriter& out) const {
        enum Operand : uint32_t { First = 0, Second = 1, SourceA = 0x20, SourceB = 0x21, Accumulator = 0x31 };
        const auto instruction = [](AluOperation opcode, uint32_t target = 0, uint32_t source = 0) {
            return BitField<31, 20>::Encode(opcode) | BitField<19, 10>::Encode(target) | BitField<9, 0>::Encode(source);
        };
        out.Put({0x0D000003, instruction(AluOperation::Load, SourceA, First),
                 instruction(AluOperation::Load, SourceB, Second), instruction(operation),
                 instruction(AluOperation::Store, First, Accumulator)});
    }
};

// Changes some bits of a register and keeps the others.
struct RegisterAluUpdate {
    Register target;
    AluOperation operation;
    uint32_t operand;

    void Encode(CCommandWriter& out) const {
        out.Emit(RegisterCopy{target, Register::GeneralPurpose0}, RegisterWrite{Register::GeneralPurpose1, operand},
                 RegisterArithmetic{operation}, RegisterCopy{Register::GeneralPurpose0, target}, PipeControl{});
    }
};

inline constexpr uint32_t kFenceGuardBit = 1u << 27;
inline constexpr RegisterAluUpdate kRaiseFenceGuard{Register::FenceGuard, AluOperation::Or, kFenceGuardBit};
inline constexpr RegisterAluUpdate kLowerFenceGuard{Register::FenceGuard, AluOperation::And, ~kFenceGuardBit};

struct MemoryWrite {
    GpuOperand address;
    GpuOperand data;
    bool is64Bit = false;

    // Has the GPU store the address of an allocation as a pointer of `pointerSize` bytes.
    static MemoryWrite OfPointer(const GpuOperand& address, CResourceReference pointee, uint32_t pointerSize) {
        const bool is64Bit = pointerSize == sizeof(uint64_t);
        pointee.readOnly = true;
        pointee.driverId = is64Bit ? PatchDriverId::Address : PatchDriverId::LowDword;
        return {address, pointee, is64Bit};
    }

    void Encode(CCommandWriter& out) const {
        out.Put({is64Bit ? 0x10200003u : 0x10000002u});
        out.Put64(address);
        is64Bit ? out.Put64(data) : out.Put32(data);
    }
};

enum class AtomicOperation : uint32_t { Increment64 = 0x25, Decrement64 = 0x26 };

struct MemoryAtomic {
    AtomicOperation operation;
    GpuOperand address;

    void Encode(CCommandWriter& out) const {
        out.Put({0x17890001 | BitField<15, 8>::Encode(operation)});
        out.Put64(address);
    }
};

// Holds the GPU here until the dword at `address` has the value.
struct SemaphoreWait {
    GpuOperand address;
    uint32_t value = 0;

    void Encode(CCommandWriter& out) const {
        out.Put({0x0E00C002, value});
        out.Put64(address);
    }
};

using CounterReport = CounterReportCommand<0x14000002, kAddressWidth>;

using SystemRoutinePointer = AddressCommand<0x61020001, kAddressWidth>;
using ContextSaveBase = AddressCommand<0x61040001, kAddressWidth>;
// A jump: the GPU does not come back.
using BatchStart = AddressCommand<0x18800101, kAddressWidth>;

// One base of StateBases. The GPU keeps the old base unless `modify` is set.
struct BaseAddress {
    uint32_t address = 0;  // of a page
    uint32_t cacheControl = 0;
    bool modify = false;
    std::optional<CResourceReference> reference;

    // The bits below the address. A reference carries them in its offset, since the driver patches the whole dword.
    static constexpr uint32_t Flags(uint32_t cacheControl, bool modify) {
        return BitField<10, 4>::Encode(cacheControl) | BitField<0>::Encode(modify);
    }

    void Encode(CCommandWriter& out) const {
        out.Put64({(address & BitField<31, 12>::kMask) | Flags(cacheControl, modify), reference});
    }
};

struct HeapBound {
    static constexpr uint32_t kUnlimited = 0xFFFFF;

    uint32_t size = kUnlimited;
    bool modify = false;

    void Encode(CCommandWriter& out) const { out.Put({BitField<31, 12>::Encode(size) | BitField<0>::Encode(modify)}); }
};

struct StateBases {
    static constexpr uint32_t kSize = 64;
    static constexpr uint32_t kIndirectObjectOffset = 32;

    BaseAddress generalState;
    uint32_t statelessCacheControl = 0;
    bool modifiesStatelessCacheControl = false;
    BaseAddress surfaceState;
    BaseAddress dynamicState{.modify = true};
    BaseAddress indirectObject{.modify = true};
    BaseAddress instructions;
    HeapBound generalStateBound;
    HeapBound dynamicStateBound{.modify = true};
    HeapBound indirectObjectBound{.modify = true};
    HeapBound instructionBound;

    void Encode(CCommandWriter& out) const {
        out.Put({0x6101000E});
        out.Emit(generalState);
        out.Put({BitField<22, 16>::Encode(statelessCacheControl) | BitField<0>::Encode(modifiesStatelessCacheControl)});
        out.Emit(surfaceState, dynamicState, indirectObject, instructions, generalStateBound, dynamicStateBound,
                 indirectObjectBound, instructionBound);
    }
};

// Takes the GPU from whatever ran before to compute work. The L3 cache can be set up only on the graphics pipeline.
struct StateBlock {
    uint32_t l3Configuration = 0;
    bool enablesLocalMemoryMode = false;
    StateBases bases;

    void Encode(CCommandWriter& out) const {
        constexpr uint32_t kStall = pipe::kCommandStall | pipe::kDepthStall;
        out.Emit(PipeControl{}, PipelineSelect{Pipeline::Graphics}, ColorCalcStatePointers{},
                 PipeControl{kStall | pipe::kDisableStateCache}, PipeControl{kStall | pipe::kEnableStateCache},
                 RegisterWrite{Register::L3Control, l3Configuration}, PipeControl{},
                 RegisterWrite{Register::LocalMemoryMode, BitField<30>::Encode(enablesLocalMemoryMode)}, PipeControl{},
                 PipelineSelect{Pipeline::Compute}, bases);
    }
};

struct FrontEndState {
    GpuOperand scratchSpace;
    uint32_t hardwareThreads = 0;
    bool usesIndirectPayload = false;

    void Encode(CCommandWriter& out) const {
        constexpr uint32_t kOneEntryWithoutGateway = 0x01C0;
        // The payload buffer goes either to the walker's entry or to the constant data.
        constexpr uint32_t kAllForIndirectPayload = 0x07820000;
        constexpr uint32_t kAllForConstantData = 0x000007C0;
        out.Put({0x70000007});
        out.Put64(scratchSpace);
        out.Put({BitField<31, 16>::Encode(hardwareThreads - 1) | kOneEntryWithoutGateway, 0,
                 usesIndirectPayload ? kAllForIndirectPayload : kAllForConstantData, 0, 0, 0});
    }
};

struct WalkerDispatch {
    uint32_t descriptorIndex = 0;
    uint32_t indirectDataOffset = 0;
    uint32_t indirectDataSize = 0;
    uint32_t simdSize = 16;
    uint32_t threadsPerGroup = 1;
    Size3 groupStart{};
    Size3 groupEnd = kUnitSize;  // exclusive
    uint32_t rightMask = UINT32_MAX;
    uint32_t bottomMask = UINT32_MAX;

    void Encode(CCommandWriter& out) const {
        out.Put({0x7105000D, BitField<5, 0>::Encode(descriptorIndex), BitField<16, 0>::Encode(indirectDataSize),
                 indirectDataOffset, WalkerGroupShape(simdSize, threadsPerGroup), groupStart[0], 0, groupEnd[0],
                 groupStart[1], 0, groupEnd[1], groupStart[2], groupEnd[2], rightMask, bottomMask});
    }
};

}  // namespace QUARN::kov8
