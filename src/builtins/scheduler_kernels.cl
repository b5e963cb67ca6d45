// The scheduler of device-side enqueue. The host runs it once after a parent kernel; the GPU then goes on with the
// device queue's second-level batch, a ring of command blocks with one walker each.
//
// A pass fills the next blocks with the commands that are ready and one more with the scheduler itself. So when a pass
// begins, everything that the one before started has run. A pass that starts nothing ends the run.

#include "device_queue.clh"

// The kernel reflection surface: a header, one entry for each block kernel, and what the entries point at. The
// host's view of it is program/formats/reflection_surface.h.

typedef struct {
    uint blockOffset;
    uint crossThreadDataOffset;
    uint argumentRecordsOffset;
    uint bindingTableOffset;  // in the surface-state heap
    uint bindingTableSize;
} BlockEntry;

typedef struct {
    uint blockCount;
    uint reserved;
    uint imagesOffset;
    uint imageCount;
    BlockEntry blocks[];
} Reflection;

typedef enum {
    RECORD_VALUE = 1,
    RECORD_LOCAL_SIZE = 2,
    RECORD_GLOBAL_SIZE = 3,
    RECORD_GROUP_COUNT = 4,
    RECORD_DIMENSIONS = 5,
    RECORD_LOCAL_ARGUMENT = 8,
    RECORD_GLOBAL_OFFSET = 16,
    RECORD_THREADS_PER_GROUP = 17,
    RECORD_PARENT_EVENT = 22,
    RECORD_ENQUEUED_LOCAL_SIZE = 28,
    RECORD_IMAGE_WIDTH = 59,
    RECORD_IMAGE_HEIGHT = 60,
    RECORD_IMAGE_DEPTH = 61,
    RECORD_IMAGE_CHANNEL_TYPE = 62,
    RECORD_IMAGE_CHANNEL_ORDER = 63,
    RECORD_IMAGE_ARRAY_SIZE = 68,
    RECORD_IMAGE_SAMPLE_COUNT = 70,
    RECORD_IMAGE_MIP_LEVELS = 77,
    RECORD_IMAGE_OBJECT_ID = 85,
    RECORD_ARGUMENT = 1024,
} RecordKind;

#define NOT_AN_IMAGE 253

// A block kernel's records are sorted by kind.
typedef struct {
    RecordKind kind;
    uint size;
    union {
        uint crossThreadOffset;
        uint binding;  // of an argument record
    };
    union {
        uint argumentIndex;
        uint sourceOffset;  // of a dispatch value
        uint alignment;     // of a __local argument
    };
} Record;

typedef struct {
    uint recordCount;
    uint patchRecordCount;
    uint crossThreadDataSize;
    uint kindMask[2];
    uint scratchWord[2];
    uint simdSize;
    uint usesBarrier;
    uint requiredWorkGroupSize[3];
    uint staticLocalMemorySize;
    uint needsLocalIds;
    uint payloadSize;
    uint parentForbidsPreemption;
    uint canRunConcurrently;
    Record records[];
} BlockKernel;

typedef struct {
    uint width;
    uint height;
    uint depth;
    uint arraySize;
    uint mipCount;
    uint sampleCount;
    uint channelOrder;
    uint channelType;
    uint objectId;  // the offset of its surface state
} Image;

// GPU state and commands.

typedef struct {
    uint startPointer[2];
    uint flags;
    uint samplerPointer;
    uint bindingTablePointer;
    uint payloadLength;
    uint group;
    uint crossThreadLength;
} Descriptor;

#define HOST_DESCRIPTOR_TABLE_OFFSET 192
#define PAYLOAD_LENGTH_SHIFT 16
#define GROUP_THREADS_MASK 0x3FF
#define GROUP_LOCAL_MEMORY_SHIFT 16
#define GROUP_BARRIER (1 << 21)
#define REGISTER_SIZE 32
#define THREAD_DATA_ALIGNMENT 64
#define LOCAL_MEMORY_UNIT 4096
#define MAX_LOCAL_MEMORY 65536
// The table that the batch loads would run into the parent's sampler states after this many entries.
#define DESCRIPTOR_COUNT 60

typedef struct {
    uint header;
    uint flags;
    uint address[2];
    uint data[2];
} PipeControl;

#define POST_SYNC_TIMESTAMP (3 << 14)

typedef struct {
    uint header;
    uint descriptorIndex;
    uint threadDataSize;
    uint threadDataOffset;
    uint threads;
    uint startX, reservedX, endX;
    uint startY, reservedY, endY;
    uint startZ, endZ;
    uint rightMask;
    uint bottomMask;
} Walker;

#define WALKER_SIMD_SHIFT 30

typedef struct {
    uint setUp[21];
    PipeControl before;  // only in a queue that profiles
    uint beforeWalker[3];
    Walker walker;
    uint afterWalker[5];
    PipeControl after;
    uint rest[131];
} BatchBlock;
_Static_assert(sizeof(BatchBlock) == 748, "");

#define BATCH_BLOCK_COUNT 128
#define BATCH_START 0x18800101

typedef struct {
    global QueueHeader* queue;
    global uint* running;  // for each started command, the event that waits for it
    global EventPool* events;
    global BatchBlock* batch;
    global uchar* dynamicState;
    global const Reflection* reflection;
    global uchar* surfaceState;
    uint simdSize;  // of the scheduler itself
    uint nextDescriptor;
    uint nextThreadData;
} Pass;

// One uniform part of a command's range.
typedef struct {
    uint3 localSize;
    uint3 firstGroup;
    uint3 endGroup;
} Region;

#define AT(Type, base, offset) ((global Type*)((global uchar*)(base) + (offset)))

static uint DivideRoundUp(uint value, uint divisor) { return value / divisor + (value % divisor != 0); }
static uint AlignUp(uint value, uint alignment) { return DivideRoundUp(value, alignment) * alignment; }
static uint Volume(uint3 size) { return size.x * size.y * size.z; }
static uint3 Sizes(global const Size* sizes) { return (uint3)(sizes[0].low, sizes[1].low, sizes[2].low); }

static void CopyWords(global uint* target, global const uint* source, uint size) {
    for (uint i = 0; i < size / sizeof(uint); ++i) target[i] = source[i];
}

// Events.

static uint OwningEvent(global const Command* command) {
    return command->m_event != NO_EVENT ? command->m_event : command->m_parentEvent;
}

// One piece of an event's work has ended. With the last one the event completes, which in turn ends a piece of the
// work of the event above it.
static void FinishWork(private const Pass* pass, uint id, int status) {
    while (id != NO_EVENT) {
        global Event* event = &pass->events->slots[id];
        if (status < 0) event->failure = status;
        if (--event->unfinishedWork != 0) return;

        event->status = status = event->failure;
        if (event->profilingTarget) WriteProfilingInfo(event, event->profilingTarget);
        --event->references;
        id = event->parentEvent;
        if (id != NO_EVENT) {
            global ulong* last = &pass->events->slots[id].lastDescendantTicks;
            *last = max(*last, CompletionTicks(event));
        }
    }
}

// CL_COMPLETE when all the events that the command waits for are, negative when one has failed.
static int DependencyStatus(private const Pass* pass, global const Command* command) {
    int result = CL_COMPLETE;
    for (uint i = 0; i < command->m_numDependencies; ++i) {
        const int status = pass->events->slots[command->m_words[i]].status;
        if (status < 0) return status;
        result = max(result, status);
    }
    return result;
}

// The batch.

static void SetTimestamp(global PipeControl* control, global ulong* target) {
    control->flags = target ? control->flags | POST_SYNC_TIMESTAMP : control->flags & ~POST_SYNC_TIMESTAMP;
    control->address[0] = (uint)target;
}

// Every field that differs between two uses of a block is written here, so that the host need not restore it.
static void AppendWalker(private const Pass* pass, uint descriptorIndex, uint simdSize, uint threadDataOffset,
                         uint threadDataSize, Region region, global ulong* startTicks, global ulong* endTicks) {
    global BatchBlock* block = &pass->batch[pass->queue->nextBatchBlock];
    pass->queue->nextBatchBlock = (pass->queue->nextBatchBlock + 1) % BATCH_BLOCK_COUNT;

    const uint items = Volume(region.localSize);
    global Walker* walker = &block->walker;
    walker->descriptorIndex = descriptorIndex;
    walker->threadDataSize = threadDataSize;
    walker->threadDataOffset = threadDataOffset;
    walker->threads = simdSize / 16 << WALKER_SIMD_SHIFT | (DivideRoundUp(items, simdSize) - 1);
    walker->startX = region.firstGroup.x;
    walker->startY = region.firstGroup.y;
    walker->startZ = region.firstGroup.z;
    walker->endX = region.endGroup.x;
    walker->endY = region.endGroup.y;
    walker->endZ = region.endGroup.z;
    walker->rightMask = items % simdSize ? (1u << items % simdSize) - 1 : UINT_MAX;

    if (pass->queue->profiling) {
        SetTimestamp(&block->before, startTicks);
        SetTimestamp(&block->after, endTicks);
    }
}

static global Descriptor* LoadedDescriptor(private const Pass* pass, uint index) {
    return AT(Descriptor, pass->dynamicState, pass->queue->schedulerDescriptorOffset) + index;
}

// One group, on the descriptor and the thread data that the host made for the first pass.
static void AppendScheduler(private const Pass* pass) {
    global const Descriptor* descriptor = LoadedDescriptor(pass, 0);
    const uint threads = descriptor->group & GROUP_THREADS_MASK;
    const uint payloadSize = (descriptor->payloadLength >> PAYLOAD_LENGTH_SHIFT) * REGISTER_SIZE;
    const Region group = {.localSize = (uint3)(threads * pass->simdSize, 1, 1), .firstGroup = 0, .endGroup = 1};
    AppendWalker(pass, 0, pass->simdSize, pass->queue->schedulerCrossThreadOffset,
                 pass->queue->schedulerCrossThreadSize + threads * payloadSize, group, 0, 0);
}

static void AppendEndOfRun(private const Pass* pass) {
    global uint* jump = pass->batch[pass->queue->nextBatchBlock].setUp;
    jump[0] = BATCH_START;
    jump[1] = pass->queue->endCommandsAddress[0];
    jump[2] = 0;
    pass->queue->changedBlockOffset = pass->queue->nextBatchBlock * sizeof(BatchBlock);
}

// Starting a command.

static global const BlockEntry* EntryOf(private const Pass* pass, global const Command* command) {
    return &pass->reflection->blocks[command->m_kernelId];
}

static global const BlockKernel* KernelOf(private const Pass* pass, global const Command* command) {
    return AT(const BlockKernel, pass->reflection, EntryOf(pass, command)->blockOffset);
}

static global const uint* LocalArgumentSizes(global const Command* command) {
    return command->m_words + command->m_numDependencies + command->m_numScalarArguments - command->m_numLocalArguments;
}

static uint LocalMemorySize(global const Command* command, global const BlockKernel* block) {
    global const uint* sizes = LocalArgumentSizes(command);
    uint size = 0;
    for (uint i = 0; i < block->recordCount; ++i) {
        if (block->records[i].kind == RECORD_LOCAL_ARGUMENT)
            size = AlignUp(size, block->records[i].alignment) + *sizes++;
    }
    return block->staticLocalMemorySize + size;
}

// Bit d of `remainders` chooses, in dimension d, the partial group at the end over the whole ones. The region may be
// empty.
static Region RegionOf(global const Command* command, uint remainders) {
    const uint3 globalSize = Sizes(command->m_globalSize), localSize = Sizes(command->m_localSize);
    const uint3 wholeGroups = globalSize / localSize;
    const int3 partial = (remainders & (uint3)(1, 2, 4)) != 0;
    return (Region){.localSize = partial ? globalSize % localSize : localSize,
                    .firstGroup = partial ? wholeGroups : 0,
                    .endGroup = partial ? wholeGroups + 1 : wholeGroups};
}

// Two choices in each of three dimensions.
#define REGION_COUNT 8

static bool IsEmpty(Region region) { return any(region.localSize == 0 || region.endGroup == 0); }

static uint ThreadDataSize(global const BlockKernel* block, uint3 localSize) {
    return AlignUp(block->crossThreadDataSize + DivideRoundUp(Volume(localSize), block->simdSize) * block->payloadSize,
                   THREAD_DATA_ALIGNMENT);
}

static bool HasRoomFor(private const Pass* pass, global const Command* command) {
    uint regions = 0;
    for (uint remainders = 0; remainders < REGION_COUNT; ++remainders)
        regions += !IsEmpty(RegionOf(command, remainders));
    const uint threadData = regions * ThreadDataSize(KernelOf(pass, command), Sizes(command->m_localSize));
    return pass->nextDescriptor + regions <= DESCRIPTOR_COUNT &&
           pass->nextThreadData + threadData <= pass->queue->schedulerCrossThreadOffset;
}

// Only the parent's image arguments can be captured, so the search always ends at one.
static global const Image* FindImage(private const Pass* pass, uint objectId) {
    global const Image* image = AT(const Image, pass->reflection, pass->reflection->imagesOffset);
    for (uint i = 1; i < pass->reflection->imageCount && image->objectId != objectId; ++i) ++image;
    return image;
}

static uint ImageProperty(global const Image* image, RecordKind kind) {
    switch (kind) {
    case RECORD_IMAGE_WIDTH: return image->width;
    case RECORD_IMAGE_HEIGHT: return image->height;
    case RECORD_IMAGE_DEPTH: return image->depth;
    case RECORD_IMAGE_CHANNEL_TYPE: return image->channelType;
    case RECORD_IMAGE_CHANNEL_ORDER: return image->channelOrder;
    case RECORD_IMAGE_ARRAY_SIZE: return image->arraySize;
    case RECORD_IMAGE_SAMPLE_COUNT: return image->sampleCount;
    case RECORD_IMAGE_MIP_LEVELS: return image->mipCount;
    default: return image->objectId;
    }
}

// Fills the block kernel's cross-thread data and binding table as its records ask.
static void PatchArguments(private const Pass* pass, global const Command* command, Region region,
                           global uchar* crossThreadData, global uint* bindingTable) {
    global const BlockKernel* block = KernelOf(pass, command);
    global const uint* arguments = command->m_words + command->m_numDependencies;
    global const uint* localSizes = LocalArgumentSizes(command);
    uint localOffset = 0;
    uint enqueuedSizesLeft = 3;

    for (uint i = 0; i < block->recordCount; ++i) {
        global const Record* record = &block->records[i];
        global uint* target = AT(uint, crossThreadData, record->crossThreadOffset);
        const uint d = record->sourceOffset / sizeof(uint);
        switch (record->kind) {
        case RECORD_VALUE:
            CopyWords(target, arguments, record->size);
            // From here on each argument takes one word, so `arguments` can be indexed by argument.
            arguments += record->size / sizeof(uint) - 1;
            break;
        case RECORD_LOCAL_SIZE:
            // The first set of these multiplies the group ID; a second one is the size of the running group.
            *target = enqueuedSizesLeft ? command->m_localSize[d].low : region.localSize[d];
            enqueuedSizesLeft = sub_sat(enqueuedSizesLeft, 1u);
            break;
        case RECORD_ENQUEUED_LOCAL_SIZE: *target = command->m_localSize[d].low; break;
        case RECORD_GLOBAL_SIZE: *target = command->m_globalSize[d].low; break;
        case RECORD_GLOBAL_OFFSET: *target = command->m_globalOffset[d].low; break;
        case RECORD_GROUP_COUNT:
            *target = DivideRoundUp(command->m_globalSize[d].low, command->m_localSize[d].low);
            break;
        case RECORD_DIMENSIONS: *target = command->m_dispatchDimensions; break;
        case RECORD_THREADS_PER_GROUP: *target = DivideRoundUp(Volume(region.localSize), block->simdSize); break;
        case RECORD_PARENT_EVENT: *target = OwningEvent(command); break;
        case RECORD_LOCAL_ARGUMENT:
            *target = AlignUp(localOffset, record->alignment);
            localOffset = *target + *localSizes++;
            break;
        case RECORD_IMAGE_WIDTH ... RECORD_IMAGE_OBJECT_ID:
            *target = ImageProperty(FindImage(pass, arguments[record->argumentIndex]), record->kind);
            break;
        case RECORD_ARGUMENT:
            // The parent's surface states open the heap.
            if (record->size != 0 && record->binding != NOT_AN_IMAGE)
                bindingTable[record->binding] = arguments[record->argumentIndex];
            break;
        }
    }
}

// Each thread has a block of IDs for x, one for y and one for z.
static void WriteLocalIds(global const BlockKernel* block, uint3 localSize, global uchar* payloads) {
    const uint lanesPerBlock = max(block->simdSize, 16u);
    for (uint item = 0; item < Volume(localSize); ++item) {
        global ushort* lane =
            AT(ushort, payloads, item / block->simdSize * block->payloadSize) + item % block->simdSize;
        lane[0] = item % localSize.x;
        lane[lanesPerBlock] = item / localSize.x % localSize.y;
        lane[2 * lanesPerBlock] = item / localSize.x / localSize.y;
    }
}

// The descriptor takes a power of two.
static uint LocalMemoryUnits(uint size) {
    return size ? 1u << (32 - clz(DivideRoundUp(size, LOCAL_MEMORY_UNIT) - 1)) : 0;
}

static void StartRegion(private Pass* pass, global const Command* command, Region region, global ulong* startTicks,
                        global ulong* endTicks) {
    global const BlockEntry* entry = EntryOf(pass, command);
    global const BlockKernel* block = KernelOf(pass, command);
    const uint index = pass->nextDescriptor++;
    const uint threadDataOffset = pass->nextThreadData, threadDataSize = ThreadDataSize(block, region.localSize);
    pass->nextThreadData += threadDataSize;

    global uchar* threadData = pass->dynamicState + threadDataOffset;
    const uint bindingTableOffset = pass->queue->childBindingTableStart + index * pass->queue->childBindingTableSize;
    global uint* bindingTable = AT(uint, pass->surfaceState, bindingTableOffset);
    CopyWords((global uint*)threadData, AT(const uint, pass->reflection, entry->crossThreadDataOffset),
              block->crossThreadDataSize);
    CopyWords(bindingTable, AT(const uint, pass->surfaceState, entry->bindingTableOffset), entry->bindingTableSize);
    PatchArguments(pass, command, region, threadData, bindingTable);
    WriteLocalIds(block, region.localSize, threadData + block->crossThreadDataSize);

    // The host put the block kernels' descriptors behind the parent's.
    global Descriptor* descriptor = LoadedDescriptor(pass, index);
    *descriptor = AT(Descriptor, pass->dynamicState,
                     HOST_DESCRIPTOR_TABLE_OFFSET)[pass->queue->parentRegionCount + command->m_kernelId];
    descriptor->bindingTablePointer = bindingTableOffset;
    descriptor->group = (descriptor->group & GROUP_BARRIER) |
                        LocalMemoryUnits(LocalMemorySize(command, block)) << GROUP_LOCAL_MEMORY_SHIFT |
                        DivideRoundUp(Volume(region.localSize), block->simdSize);

    AppendWalker(pass, index, block->simdSize, threadDataOffset, threadDataSize, region, startTicks, endTicks);
}

static void StartCommand(private Pass* pass, global const Command* command) {
    global ulong* startTicks = 0;
    global ulong* endTicks = 0;
    if (command->m_event != NO_EVENT) {
        global Event* event = &pass->events->slots[command->m_event];
        event->status = CL_RUNNING;
        startTicks = &event->startTicks;
        endTicks = &event->endTicks;
    } else if (command->m_parentEvent != NO_EVENT) {
        endTicks = &pass->events->slots[command->m_parentEvent].lastDescendantTicks;
    }

    for (uint remainders = 0; remainders < REGION_COUNT; ++remainders) {
        const Region region = RegionOf(command, remainders);
        if (IsEmpty(region)) continue;
        StartRegion(pass, command, region, startTicks, endTicks);
        startTicks = 0;
    }
    pass->running[pass->queue->runningCount++] = OwningEvent(command);
}

// The queue.

// Takes the commands that wait for nothing any more, oldest first, until the pass is full. True when one of them has
// ended here without running, which others may have been waiting for.
static bool TakeReadyCommands(private Pass* pass) {
    global QueueHeader* queue = pass->queue;
    bool anyEnded = false;
    for (uint offset = queue->entriesStart; offset < queue->entriesEnd; offset += AT(Command, queue, offset)->m_commandSize) {
        global Command* command = AT(Command, queue, offset);
        if (command->m_commandState == COMMAND_TAKEN) continue;
        int status = DependencyStatus(pass, command);
        if (status > CL_COMPLETE) continue;

        const bool isKernel = command->m_kernelId != MARKER_KERNEL_ID;
        if (isKernel && LocalMemorySize(command, KernelOf(pass, command)) > MAX_LOCAL_MEMORY)
            status = CLK_OUT_OF_RESOURCES;
        if (isKernel && status == CL_COMPLETE) {
            if (!HasRoomFor(pass, command)) return false;
            StartCommand(pass, command);
        } else {
            FinishWork(pass, OwningEvent(command), status);
            anyEnded = true;
        }

        for (uint i = 0; i < command->m_numDependencies; ++i) --pass->events->slots[command->m_words[i]].references;
        command->m_commandState = COMMAND_TAKEN;
        queue->takenBytes += command->m_commandSize;
        if (offset == queue->entriesStart) queue->entriesStart += command->m_commandSize;
    }
    return anyEnded;
}

// Moves the waiting commands to the front, but only once that frees an eighth of what is in use, so that a long queue
// is not moved in every pass.
static void ReclaimStorage(global QueueHeader* queue) {
    if (queue->takenBytes < (queue->entriesEnd - sizeof(QueueHeader)) / 8) return;

    uint end = sizeof(QueueHeader);
    for (uint offset = queue->entriesStart; offset < queue->entriesEnd;) {
        global Command* command = AT(Command, queue, offset);
        const uint size = command->m_commandSize;
        if (command->m_commandState == COMMAND_WAITING) {
            CopyWords(AT(uint, queue, end), (global uint*)command, size);
            end += size;
        }
        offset += size;
    }
    queue->entriesStart = sizeof(QueueHeader);
    queue->entriesEnd = end;
    queue->takenBytes = 0;
}

static void RunPass(private Pass* pass) {
    global QueueHeader* queue = pass->queue;
    for (uint i = 0; i < queue->runningCount; ++i) FinishWork(pass, pass->running[i], CL_COMPLETE);
    queue->runningCount = 0;

    pass->nextDescriptor = 1;
    pass->nextThreadData = queue->childStateStart;
    while (TakeReadyCommands(pass)) {
    }
    ReclaimStorage(queue);

    // What still waits when nothing runs, waits for a user event that nobody is left to set.
    if (queue->runningCount != 0) {
        AppendScheduler(pass);
    } else {
        AppendEndOfRun(pass);
    }
}

// The host launches each of the three with a range of its own, which counts on its SIMD size. Commands must be started
// in order, so in all of them the first work item does the work.
#define SCHEDULER(name, simdSize)                                                                                    \
    __zorva_simd(simdSize) kernel void name(global QueueHeader* queue, global uint* stack, global EventPool* events, \
                                            global BatchBlock* batch, global uchar* dynamicState,                    \
                                            global const Reflection* reflection, global uchar* secondStorage,        \
                                            global uchar* surfaceState) {                                            \
        if (get_global_id(0) != 0) return;                                                                           \
        Pass pass = {queue, stack, events, batch, dynamicState, reflection, surfaceState, simdSize};                 \
        RunPass(&pass);                                                                                              \
    }

SCHEDULER(Scheduler, 8)
SCHEDULER(SchedulerParallel, 16)
SCHEDULER(SchedulerParallel20, 8)
