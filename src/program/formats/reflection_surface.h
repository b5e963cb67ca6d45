// The kernel reflection surface, which tells the scheduler kernel how to launch each block kernel of
// a parent. All offsets count from the start of the surface.
//
//   ReflectionHeader, a ReflectionEntry for each block and one of zeros, then for each block:
//   ReflectionBlock, its ReflectionRecords and one of zeros, its cross-thread data; last the images.
#pragma once

#include <cstdint>

#include "program/formats/patch_tokens.h"

namespace QUARN {

struct ReflectionHeader {
    uint32_t blockCount;
    uint32_t reserved;
    uint32_t imagesOffset;  // 0 when the parent has no image argument
    uint32_t imageCount;
};
static_assert(sizeof(ReflectionHeader) == 16);

struct ReflectionEntry {
    uint32_t blockOffset;
    uint32_t crossThreadDataOffset;  // written with each dispatch
    uint32_t argumentRecordsOffset;  // 0 when the block has no argument
    uint32_t bindingTableOffset;     // in the run's surface-state heap; written with each dispatch
    uint32_t bindingTableSize;
};
static_assert(sizeof(ReflectionEntry) == 20);

struct ReflectionBlock {
    static constexpr uint32_t kImageParameterBit = 50;
    static constexpr uint32_t kPointerBit = 63;

    uint32_t recordCount;
    uint32_t patchRecordCount;  // those before the argument records
    uint32_t crossThreadDataSize;
    uint32_t kindMask[2];  // a bit for each DataParameterKind among the records, and the two above
    uint32_t scratchWord[2];
    uint32_t simdSize;
    uint32_t usesBarrier;
    uint32_t requiredWorkGroupSize[3];
    uint32_t staticLocalMemorySize;
    uint32_t needsLocalIds;
    uint32_t threadPayloadSize;
    uint32_t parentForbidsPreemption;
    uint32_t canRunConcurrently;  // with itself: it has no scratch space and no private memory
};
static_assert(sizeof(ReflectionBlock) == 0x44);

// A kind below kPointer is a DataParameterKind.
struct ReflectionRecord {
    static constexpr uint32_t kPointer = 49;
    static constexpr uint32_t kImageParameter = 50;  // plus the parameter's DataParameterKind
    static constexpr uint32_t kArgument = 0x400;
    // The `place` of an argument record whose object is not an image.
    static constexpr uint32_t kStateless = 253;

    uint32_t kind;
    uint32_t size;
    uint32_t place;   // in the cross-thread data; for kArgument, in the binding table
    uint32_t source;  // the argument's index; of a dispatch value its source offset, of local memory its alignment
};
static_assert(sizeof(ReflectionRecord) == 16);

// One image argument of the parent, written with each dispatch.
struct ReflectionImage {
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t arraySize;
    uint32_t mipCount;
    uint32_t sampleCount;
    uint32_t channelOrder;
    uint32_t channelType;
    uint32_t stateOffset;
};
static_assert(sizeof(ReflectionImage) == 36);

}  // namespace QUARN
