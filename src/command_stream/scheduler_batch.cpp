/*
 * Lays out the second-level batch that launches child kernels: a ring of 128 equal blocks, a jump
 * back to its start and spare room behind. For Kov7 the whole ring is encoded and stored in one
 * go, while for Kov8 one block is encoded and copied to the places that need it. The sizes of
 * blocks and jumps are constants kept by hand, so they have to match what the code below emits.
 */
#include "command_stream/scheduler_batch.h"

#include <algorithm>

#include "command_stream/gpu_commands_kov7.h"
#include "command_stream/gpu_commands_kov8.h"
#include "windows/headers/gpu_address.h"

namespace QUARN {
namespace {

// The batch is a ring of blocks, each of which launches one child.
constexpr uint32_t kBlockCount = 128;
// At the end of each block, for commands of the scheduler's own.
constexpr uint32_t kFreeDwordsPerBlock = 128;
// Behind the ring.
constexpr uint32_t kSpareSize = 16384;

// Has to equal one pass of the loop in PrebuildSchedulerCommands: 4 + 4 + 11 + 5 dwords of
// commands and 128 free ones make 152 dwords, or 608 bytes.
constexpr uint32_t kBlockSizeKov7 = 608;
constexpr uint32_t kJumpSizeKov7 = 8;
constexpr DescriptorLoad kChildDescriptorsKov7{.tableOffset = 1152, .tableSize = 992};

// The same sum for MakeBlockKov8: 59 dwords of commands and 128 free ones make 187 dwords, or 748
// bytes.
constexpr uint32_t kBlockSizeKov8 = 748;
constexpr uint32_t kJumpSizeKov8 = 12;
constexpr DescriptorLoad kChildDescriptorsKov8{.tableOffset = kSchedulerDescriptorOffset};

void Store(const CCommandWriter& commands, std::span<std::byte> batch, uint32_t offset) {
    std::ranges::copy(commands.Bytes(), &batch[offset]);
}

CCommandWriter MakeBlockKov8(const DeviceQueueHeader& header, bool profiling, uint32_t hardwareThreads) {
    using namespace kov8;
    constexpr MediaFlush kWaitForThreads{.waitsForThreads = true};
    // The length of a Kov8 PipeControl. Without profiling as many no-operations take its place, so
    // the walker keeps its offset in the block.
    constexpr uint32_t kPipeControlDwords = 6;

    CCommandWriter block;
    block.Emit(kWaitForThreads, MemoryAtomic{AtomicOperation::Increment64, GetAddressLow(header.atomicTarget)},
               FrontEndState{.hardwareThreads = hardwareThreads, .usesIndirectPayload = true}, kChildDescriptorsKov8,
               kHoldPreemption);
    // The scheduler turns this flush into the child's start timestamp.
    profiling ? block.Emit(PipeControl{}) : block.EmitNoops(kPipeControlDwords);
    // Preemption, held since before the walker, is allowed again only after the child's threads
    // have ended and the caches are flushed.
    block.Emit(kEnterWalker, WalkerDispatch{}, kLeaveWalker, kWaitForThreads, PipeControl{}, kAllowPreemption);
    block.EmitNoops(kFreeDwordsPerBlock);
    return block;
}

}  // namespace

uint32_t SchedulerBatchSize(DeviceKind kind) {
    const bool isKov8 = kind == DeviceKind::Kov8;
    return kBlockCount * (isKov8 ? kBlockSizeKov8 : kBlockSizeKov7) + (isKov8 ? kJumpSizeKov8 : kJumpSizeKov7) +
           kSpareSize;
}

void PrebuildSchedulerCommands(std::span<std::byte> batch, bool profiling) {
    CCommandWriter commands;
    for (uint32_t block = 0; block < kBlockCount; ++block) {
        commands.Emit(kChildDescriptorsKov7, ConstantDataLoad{}, kov7::WalkerDispatch{},
                      kov7::PipeControl{pipe::kFlushAll | pipe::kInvalidateVertexCache,
                                        profiling ? PostSync::WriteTimestamp : PostSync::None});
        commands.EmitNoops(kFreeDwordsPerBlock);
    }
    commands.Emit(kov7::BatchStart{GetAddressLow(batch.data())});
    Store(commands, batch, 0);
}

void BuildSchedulerCommandTemplates(std::span<std::byte> batch, const DeviceQueueHeader& header, bool profiling,
                                    uint32_t hardwareThreads) {
    // Kernels can write the header, so what it says is kept within the batch.
    constexpr uint32_t kRingSize = kBlockCount * kBlockSizeKov8;
    const CCommandWriter block = MakeBlockKov8(header, profiling, hardwareThreads);
    // An offset of 748 restores block 1 alone, while 100, which starts no block, and 95744, the
    // end of the ring, restore all 128.
    if (const uint32_t changed = header.changedBlockOffset; changed < kRingSize && changed % kBlockSizeKov8 == 0) {
        Store(block, batch, changed);
    } else {
        for (uint32_t offset = 0; offset < kRingSize; offset += kBlockSizeKov8) Store(block, batch, offset);
    }

    CCommandWriter jump;
    jump.Emit(kov8::BatchStart{GetAddressLow(batch.data())});
    Store(jump, batch, kRingSize);

    const std::span<std::byte> endCommands = batch.subspan(kSchedulerEndCommandsOffset);
    // The clearing stops at the end of the batch, which for one of SchedulerBatchSize, 112140
    // bytes, leaves at most 9740.
    std::fill_n(endCommands.begin(), std::min(header.endCommandsSize, endCommands.size()), std::byte{});
}

}  // namespace QUARN
