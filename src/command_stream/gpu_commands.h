// The GPU commands, and the parts of commands, that are the same on every generation.
#pragma once

#include <CL/cl.h>

#include "command_stream/command_writer.h"
#include "shared/source/bit_field.h"

namespace QUARN {

// What a PipeControl waits for, flushes and invalidates.
namespace pipe {
inline constexpr uint32_t kInvalidateVertexCache = 1u << 4;
inline constexpr uint32_t kFlushDataCache = 1u << 5;
inline constexpr uint32_t kFlushPipe = 1u << 7;
inline constexpr uint32_t kNotify = 1u << 8;
inline constexpr uint32_t kInvalidateTextureCache = 1u << 10;
inline constexpr uint32_t kInvalidateInstructionCache = 1u << 11;
inline constexpr uint32_t kDepthStall = 1u << 13;
inline constexpr uint32_t kCommandStall = 1u << 20;
inline constexpr uint32_t kDisableStateCache = 1u << 22;
inline constexpr uint32_t kEnableStateCache = 1u << 27;

inline constexpr uint32_t kDrain = kCommandStall | kFlushPipe;
inline constexpr uint32_t kFlushAll = kDrain | kFlushDataCache | kInvalidateTextureCache;
// Goes with a write into state that the GPU is about to load.
inline constexpr uint32_t kReloadState = kDrain | kInvalidateInstructionCache | kInvalidateVertexCache;
}  // namespace pipe

enum class PostSync : uint32_t { None = 0, WriteImmediate = 1, WriteTimestamp = 3 };

enum class Register : uint32_t {
    PerfContextId = 0x2094,
    DebugMode = 0x20C0,
    PreemptionControl = 0x2248,
    Timestamp = 0x2358,
    PerfSampleControl = 0x2360,
    PerfReportControl = 0x23B0,
    PerfScratch = 0x2420,
    GeneralPurpose0 = 0x2600,
    GeneralPurpose1 = 0x2608,
    DescriptorReadBackKov8 = 0x2678,
    SamplerCacheMode = 0x4040,
    L3Control = 0x7034,
    LocalMemoryMode = 0x7300,
    PerfClockCounters = 0x91B8,  // the first of four
    DescriptorReadBackKov7 = 0x99F0,
    GpuFrequency = 0xA01C,
    L3Queues = 0xB010,
    L3Partition = 0xB020,
    L3SecondPartition = 0xB024,
    FenceGuard = 0xB118,
    ThreadDebugControl = 0xE400,  // one for each row of execution units
};

constexpr Register operator+(Register base, uint32_t bytes) { return Register{static_cast<uint32_t>(base) + bytes}; }

struct RegisterWrite {
    Register target;
    uint32_t value = 0;

    void Encode(CCommandWriter& out) const { out.Put({0x11000001, static_cast<uint32_t>(target), value}); }
};

inline constexpr RegisterWrite kEnableKernelDebugging{Register::DebugMode, 0x00100010};
inline constexpr uint32_t kStopAtBreakpoints = 0x10;

enum class Pipeline : uint32_t { Graphics = 0, Compute = 2 };

struct PipelineSelect {
    Pipeline pipeline;

    void Encode(CCommandWriter& out) const { out.Put({0x69040000 | static_cast<uint32_t>(pipeline)}); }
};

// These states belong to the graphics pipeline. A compute batch only resets their pointers.
template <uint32_t Header>
struct NullStatePointers {
    void Encode(CCommandWriter& out) const { out.Put({Header, 0}); }
};
using ColorCalcStatePointers = NullStatePointers<0x780E0000>;
using BlendStatePointers = NullStatePointers<0x78240000>;
using DepthStencilStatePointers = NullStatePointers<0x78250000>;

struct MediaFlush {
    uint32_t descriptorIndex = 0;
    bool waitsForThreads = false;

    void Encode(CCommandWriter& out) const {
        out.Put({0x70040000, BitField<7>::Encode(waitsForThreads) | BitField<5, 0>::Encode(descriptorIndex)});
    }
};

// Offsets in this command and the next count from the dynamic-state base.
struct DescriptorLoad {
    uint32_t tableOffset = 0;
    uint32_t tableSize = 2048;

    void Encode(CCommandWriter& out) const { out.Put({0x70020002, 0, tableSize, tableOffset}); }
};

struct ConstantDataLoad {
    uint32_t offset = 0;
    uint32_t size = 0;

    void Encode(CCommandWriter& out) const { out.Put({0x70010002, 0, BitField<16, 0>::Encode(size), offset}); }
};

struct ArbitrationPoint {
    void Encode(CCommandWriter& out) const { out.Put({0x02800000}); }
};

struct BatchEnd {
    void Encode(CCommandWriter& out) const { out.Put({0x05000000}); }
};

// A no-operation that tells whoever reads a batch which OpenCL command it has reached.
struct CommandMarker {
    cl_command_type type = 0;
    uint32_t count = 0;

    void Encode(CCommandWriter& out) const {
        out.Put({0x001C0000 | BitField<15, 10>::Encode(type) | BitField<9, 0>::Encode(count)});
    }
};

// The commands below differ between the generations only in their header and in the width of their address.

template <uint32_t Header, AddressWidth Width>
struct PipeControlCommand {
    uint32_t flags = pipe::kFlushAll;
    PostSync postSync = PostSync::None;
    GpuOperand address;
    GpuOperand data;

    void Encode(CCommandWriter& out) const {
        out.Put({Header, flags | BitField<15, 14>::Encode(postSync)});
        out.PutAddress(Width, address);
        out.Put64(data);
    }
};

template <uint32_t Header, AddressWidth Width>
struct RegisterTransfer {
    Register target;
    GpuOperand address;

    void Encode(CCommandWriter& out) const {
        out.Put({Header, static_cast<uint32_t>(target)});
        out.PutAddress(Width, address);
    }
};

template <uint32_t Header, AddressWidth Width>
struct CounterReportCommand {
    GpuOperand address;
    uint32_t reportId = 0;

    void Encode(CCommandWriter& out) const {
        out.Put({Header});
        out.PutAddress(Width, address);
        out.Put({reportId});
    }
};

template <uint32_t Header, AddressWidth Width>
struct AddressCommand {
    GpuOperand address;

    void Encode(CCommandWriter& out) const {
        out.Put({Header});
        out.PutAddress(Width, address);
    }
};

// The dword of a walker that shapes its work-groups.
constexpr uint32_t WalkerGroupShape(uint32_t simdSize, uint32_t threadsPerGroup) {
    const uint32_t simdCode = simdSize == 8 ? 0 : simdSize == 32 ? 2 : 1;
    return BitField<31, 30>::Encode(simdCode) | BitField<5, 0>::Encode(threadsPerGroup - 1);
}

// Opens every batch. It is for the kernel-mode driver, and the GPU starts behind it.
struct BatchHeader {
    uint32_t stateAreaKb = 0;
    uint32_t usedStateKb = 0;
    bool allowsPreemption = false;
    bool perfCounterFlagA = false;
    bool perfCounterFlagB = false;

    // Kov8 only
    bool hasTopology = false;
    uint32_t subslices = 0;
    uint32_t eusPerSubslice = 0;
    bool coherent = false;

    void Encode(CCommandWriter& out) const {
        const uint32_t sizes = BitField<9, 0>::Encode(stateAreaKb) | BitField<19, 10>::Encode(usedStateKb) |
                               BitField<22>::Encode(hasTopology) | BitField<26, 24>::Encode(subslices) |
                               BitField<31, 27>::Encode(eusPerSubslice);
        const uint32_t flags = BitField<2>::Encode(allowsPreemption) | BitField<6>::Encode(coherent) |
                               BitField<24>::Encode(perfCounterFlagA) | BitField<25>::Encode(perfCounterFlagB);
        out.Put({0x0015108A, sizes, flags, 0, 0, 0, 0x0000C000, 0});
    }
};

}  // namespace QUARN
