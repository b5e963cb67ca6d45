// The contract between the simulated compiler and the simulated GPU: what a kernel's instruction heap holds, the record
// it is called with, and the services it calls back. docs/kernel-abi.md describes it in prose.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

namespace sim::abi {

// A pointer as kernel code sees it. The 64-bit compiler tool reads these records only for their offsets.
template <typename T>
using Pointer = std::conditional_t<sizeof(void*) == 4, T*, uint32_t>;

inline constexpr uint32_t kCodeMagic = 0x45444F43;  // "CODE"

// The executable copy of a code block, and a group's local memory, start at a multiple of this.
inline constexpr uint32_t kMemoryAlignment = 128;

// The start of every instruction heap. The block is position-independent, has no imports and never writes to itself.
struct CodeHeader {
    uint32_t magic;
    uint32_t size;              // of the whole block, this header included
    uint64_t identity;          // hash of the block: equal blocks may share one executable copy
    uint32_t entryOffset;       // of the KernelEntry, from the start of the block
    uint32_t simdSize;          // 8, 16 or 32; the walker must name the same
    uint32_t synchronizes;      // 1 when the code calls a barrier service, so that every work item needs a fiber
    uint32_t stackBytes;        // what the code itself needs; the services it calls come on top
    uint32_t bindingCount;      // entries of its binding table
    uint32_t samplerBytes;      // read from ThreadRecord::samplerStates; with 0 the descriptor's pointer means nothing
    uint32_t crossThreadBytes;  // that the code reads; the descriptor must give at least as many
    uint32_t payloadBytes;      // the same for each thread's payload
};
static_assert(sizeof(CodeHeader) == 48);

struct Services;

// One hardware thread of one work-group. Kernel code only reads it.
struct ThreadRecord {
    Pointer<const uint8_t> crossThreadData;
    Pointer<const uint8_t> payload;  // this thread's local IDs: blocks x, y and z of one uint16_t per lane
    uint32_t executionMask;          // the thread's live lanes; bits from the SIMD size up are ignored
    uint32_t runMask;                // the lanes that this call runs: all live ones, or a single one on a fiber
    uint32_t groupId[3];
    uint32_t threadIndex;       // within the work-group
    uint32_t hardwareThreadId;  // unique among the threads alive at one time, below the front end's thread count
    Pointer<uint8_t> localMemory;
    uint32_t localMemoryBytes;
    // The local memory of every group that the GPU runs lies in this range, and nothing else does.
    Pointer<const uint8_t> localWindow;
    uint32_t localWindowBytes;
    Pointer<uint8_t> groupExchange;        // kExchangeBytesPerThread for each of the group's threads
    Pointer<const uint32_t> bindingTable;  // offsets from surfaceStateBase
    Pointer<const uint8_t> surfaceStateBase;
    Pointer<const uint8_t> samplerStates;  // dynamic-state base plus the descriptor's sampler-state pointer
    Pointer<const Services> services;
    Pointer<void> gpuContext;  // the GPU's own, for its services
};
static_assert(sizeof(ThreadRecord) == 76);

inline constexpr uint32_t kExchangeBytesPerThread = 32 * sizeof(uint64_t);

// The entry and all services use the i386 C calling convention.
using KernelEntry = void(const ThreadRecord* thread);

// Functions of the host's C library, in the order of MathServices. host_math.h has the table.
inline constexpr std::string_view kUnaryMathNames[] = {
    "acos", "acosh", "asin",   "asinh", "atan",  "atanh", "cbrt", "cos", "cosh", "erf", "erfc", "exp",
    "exp2", "expm1", "lgamma", "log",   "log10", "log1p", "log2", "sin", "sinh", "tan", "tanh", "tgamma"};
inline constexpr std::string_view kBinaryMathNames[] = {"atan2", "fmod", "pow", "remainder"};

struct MathServices {
    Pointer<double(double)> unary[std::size(kUnaryMathNames)];
    Pointer<double(double, double)> binary[std::size(kBinaryMathNames)];
};

// An image is named by its binding-table index; its type and format come from the surface state alone.
//
// A coordinate is four values: x, y, z, level. The layer of a 1-D array is y and that of a 2-D array z; values that the
// image does not have are 0. For a multisampled surface the level is the sample index.
// A texel is four 32-bit channels R, G, B, A after the channel selects: integers for integer formats, else floats.
struct Services {
    // Returns once every unfinished work item of the group, or of the calling hardware thread, has called it.
    Pointer<void(const ThreadRecord* thread)> groupBarrier;
    Pointer<void(const ThreadRecord* thread)> threadBarrier;

    // Outside the surface a read gives zeros and a write is dropped.
    Pointer<void(const ThreadRecord* thread, uint32_t binding, const int32_t* coordinate, uint32_t* texel)> readImage;
    Pointer<void(const ThreadRecord* thread, uint32_t binding, const int32_t* coordinate, const uint32_t* texel)>
        writeImage;

    // samplerState is the four dwords of a sampler state; its border-colour pointer is not meaningful. The layer and
    // the level of detail are never normalised.
    Pointer<void(const ThreadRecord* thread, uint32_t binding, const uint32_t* samplerState, const float* coordinate,
                 uint32_t* texel)>
        sampleImage;

    // The pixel at (x, y), clamped to the edges, of a surface whose state has the media layout.
    Pointer<int32_t(const ThreadRecord* thread, uint32_t binding, int32_t x, int32_t y)> readMedia;

    MathServices math;
};

}  // namespace sim::abi
