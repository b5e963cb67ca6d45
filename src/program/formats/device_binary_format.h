// The device binary that the back end produces and the built-in programs embed, and its debug data.
// It depends on the standard library only, because the compiler shares it.
//
//   DeviceBinaryHeader, program patch list, then for each kernel:
//   KernelBinaryHeader, name, instruction heap, dynamic-state heap, surface-state heap, kernel patch list
#pragma once

#include "program/formats/patch_tokens.h"
#include "shared/source/byte_reader.h"

namespace QUARN {

struct DeviceBinaryHeader {
    static constexpr uint32_t kMagic = 0x5A525641;  // "AVRZ"
    static constexpr uint32_t kVersion = 1026;

    uint32_t magic;
    uint32_t version;
    uint32_t renderCoreFamily;
    uint32_t pointerSize;  // of a GPU pointer: 4 or 8
    uint32_t kernelCount;
    uint32_t stepping;
    uint32_t patchListSize;  // the initial data of its entries included
};
static_assert(sizeof(DeviceBinaryHeader) == 28);

struct KernelBinaryHeader {
    static constexpr uint32_t kMaxNameSize = 1024;

    uint32_t checksum;  // ComputeKernelChecksum of the name and the data
    uint32_t reserved[3];
    uint32_t nameSize;  // with the NUL and the padding to a multiple of 4
    uint32_t patchListSize;
    uint32_t instructionHeapSize;
    uint32_t generalStateHeapSize;
    uint32_t dynamicStateHeapSize;
    uint32_t surfaceStateHeapSize;

    // The bytes that follow the name.
    constexpr uint64_t DataSize() const {
        return uint64_t{patchListSize} + instructionHeapSize + generalStateHeapSize + dynamicStateHeapSize +
               surfaceStateHeapSize;
    }
};
static_assert(sizeof(KernelBinaryHeader) == 40);

// The tokens of the program patch list.
enum class ProgramToken : uint32_t {
    GlobalSurface = 41,
    ConstantSurface = 42,
    GlobalPointer = 47,
    ConstantPointer = 48,
};

// Unless it is zero-initialised, `dataSize` bytes follow the entry and do not count in its size.
struct GlobalSurfaceToken {
    PatchTokenHeader header;
    uint32_t zeroInitialized;
    uint32_t surfaceIndex;
    uint32_t dataSize;
};
static_assert(sizeof(GlobalSurfaceToken) == 20);

// `dataSize` bytes follow the entry and do not count in its size.
struct ConstantSurfaceToken {
    PatchTokenHeader header;
    uint32_t surfaceIndex;
    uint32_t dataSize;
};
static_assert(sizeof(ConstantSurfaceToken) == 16);

// GlobalPointer and ConstantPointer: the address of the target surface is added to the 32-bit word
// at `offset` of the global, respectively constant, surface `surfaceIndex`.
struct ProgramPointerToken {
    PatchTokenHeader header;
    uint32_t surfaceIndex;
    uint32_t reservedBeforeOffset;
    uint32_t offset;
    uint32_t reservedAfterOffset;
    uint32_t targetIsConstant;
    uint32_t targetIndex;
};
static_assert(sizeof(ProgramPointerToken) == 32);

// Checksums the whole 32-bit words of `bytes` with one round of a Jenkins mix each.
inline uint32_t ComputeKernelChecksum(ByteSpan bytes) {
    uint32_t a = 0x6A09E667, b = 0xBB67AE85, c = 0x3C6EF372;
    for (size_t offset = 0; bytes.size() - offset >= sizeof(uint32_t); offset += sizeof(uint32_t)) {
        uint32_t word;
        std::memcpy(&word, bytes.data() + offset, sizeof(word));
        a ^= word;
        a = (a - b - c) ^ (c >> 13);
        b = (b - c - a) ^ (a << 8);
        c = (c - a - b) ^ (b >> 13);
        a = (a - b - c) ^ (c >> 12);
        b = (b - c - a) ^ (a << 16);
        c = (c - a - b) ^ (b >> 5);
        a = (a - b - c) ^ (c >> 3);
        b = (b - c - a) ^ (a << 10);
        c = (c - a - b) ^ (b >> 15);
    }
    return c;
}

// Opens the debug data. After it come the string table (directory, file, then kernel names, each
// NUL-terminated), the directory count, the file table (the file count, then each file's directory
// index) and the kernels, each a DebugKernelRecord followed by its DebugLineRecords.
struct DebugDataHeader {
    uint32_t reserved[2];
    uint32_t size;
    uint32_t stringTableSize;
    uint32_t dirTableSize;
    uint32_t fileTableSize;
    uint32_t device;
    uint32_t steppingId;
    uint32_t pointerSize;
    uint32_t kernelCount;
    uint32_t kernelRecordCount;
};
static_assert(sizeof(DebugDataHeader) == 44);

struct DebugKernelRecord {
    uint32_t index;
    uint32_t codeOffset;
    uint32_t size;
    uint32_t lineCount;
};
static_assert(sizeof(DebugKernelRecord) == 16);

struct DebugLineRecord {
    static constexpr uint32_t kColumnShift = 24;

    uint32_t address;
    uint32_t lineAndColumn;
    uint32_t fileIndex;

    constexpr uint32_t Line() const { return lineAndColumn & ((1u << kColumnShift) - 1); }
    constexpr uint32_t Column() const { return lineAndColumn >> kColumnShift; }
};
static_assert(sizeof(DebugLineRecord) == 12);

}  // namespace QUARN
