// enqueue_kernel and the other functions of the on-device queue. They write commands and events for the scheduler.
#include "builtins/device_queue.clh"
#include "library.clh"

#define COMMAND_ALIGNMENT 8
// The budget for a group whose size the application leaves open.
#define AUTOMATIC_GROUP_SIZE 128

static global EventPool* Pool(void) { return __sim_event_pool(); }
static global Event* EventOf(uint id) { return &Pool()->slots[id]; }
static bool IsEvent(uint id) { return id < Pool()->slotCount && EventOf(id)->references != 0; }

// NO_EVENT when the pool is exhausted.
static uint AllocateEvent(int status) {
    const uint first = atomic_inc(&Pool()->allocationCount);
    for (uint i = 0; i < Pool()->slotCount; ++i) {
        const uint id = (first + i) % Pool()->slotCount;
        global Event* event = EventOf(id);
        if (event->references != 0 || atomic_cmpxchg(&event->references, 0, 1) != 0) continue;

        event->status = status;
        event->failure = CL_COMPLETE;
        event->isUserEvent = false;
        event->profilingTarget = 0;
        event->startTicks = event->endTicks = event->lastDescendantTicks = 0;
        return id;
    }
    return NO_EVENT;
}

// Null when the queue is full.
static global Command* AllocateCommand(global QueueHeader* queue, uint wordCount) {
    const uint size = (sizeof(Command) + wordCount * sizeof(uint) + COMMAND_ALIGNMENT - 1) & -COMMAND_ALIGNMENT;
    for (;;) {
        const uint tail = *(volatile global uint*)&queue->entriesEnd;
        if (size > StorageSize(queue) - tail) return 0;
        if (atomic_cmpxchg(&queue->entriesEnd, tail, tail + size) != tail) continue;

        global Command* command = (global Command*)((global uchar*)queue + tail);
        command->m_commandSize = size;
        return command;
    }
}

// Appends a command with its events; the caller adds the rest. The device runs one queue at a time, so the commands of
// every queue go to the default one.
static int Append(uint queue, uint kernelId, uint argumentWords, uint waitCount, const uint* waitList,
                  uint* returnedEvent, global Command* private* appended) {
    if (queue == 0) return CLK_INVALID_QUEUE;
    if ((waitCount == 0) != (waitList == 0)) return CLK_INVALID_EVENT_WAIT_LIST;
    for (uint i = 0; i < waitCount; ++i) {
        if (!IsEvent(waitList[i])) return CLK_INVALID_EVENT_WAIT_LIST;
    }

    const uint event = returnedEvent ? AllocateEvent(CL_QUEUED) : NO_EVENT;
    if (returnedEvent && event == NO_EVENT) return CLK_EVENT_ALLOCATION_FAILURE;
    global Command* command = *appended = AllocateCommand(__sim_default_queue(), waitCount + argumentWords);
    if (!command) {
        if (returnedEvent) atomic_dec(&EventOf(event)->references);
        return CLK_DEVICE_QUEUE_FULL;
    }

    const uint parent = __sim_parent_event();
    command->m_commandState = COMMAND_WAITING;
    command->m_kernelId = kernelId;
    command->m_event = event;
    command->m_parentEvent = parent;
    command->m_numScalarArguments = argumentWords;
    command->m_numDependencies = waitCount;
    for (uint i = 0; i < waitCount; ++i) {
        command->m_words[i] = waitList[i];
        atomic_inc(&EventOf(waitList[i])->references);
    }
    if (parent != NO_EVENT) atomic_inc(&EventOf(parent)->unfinishedWork);
    if (returnedEvent) {
        // One reference is the caller's, the other is dropped when the event completes.
        atomic_inc(&EventOf(event)->references);
        EventOf(event)->unfinishedWork = 1;
        EventOf(event)->parentEvent = parent;
        *returnedEvent = event;
    }
    return CLK_SUCCESS;
}

// Gives all three dimensions their sizes. An automatic local size divides the global one.
static bool CompleteRange(private ndrange_t* range) {
    if (range->workDimension - 1 >= 3) return false;

    const bool automatic = range->localWorkSize[0] == 0;
    uint room = automatic ? min((uint)AUTOMATIC_GROUP_SIZE, __sim_max_work_group_size()) : __sim_max_work_group_size();
    for (uint d = 0; d < 3; ++d) {
        if (d >= range->workDimension) {
            range->globalWorkOffset[d] = 0;
            range->globalWorkSize[d] = range->localWorkSize[d] = 1;
        }
        const uint globalSize = range->globalWorkSize[d];
        if (globalSize == 0 || globalSize - 1 > UINT_MAX - range->globalWorkOffset[d]) return false;

        uint localSize = automatic ? min(room, globalSize) : range->localWorkSize[d];
        if (localSize == 0 || localSize > room) return false;
        while (automatic && globalSize % localSize != 0) --localSize;
        range->localWorkSize[d] = localSize;
        room /= localSize;
    }
    return true;
}

// What the compiler turns enqueue_kernel into, with every pointer as a word. A child only ever starts after its parent
// has run, which satisfies all the flags.
int __enqueue_block(uint queue, uint flags, uint rangeAddress, uint waitCount, uint waitList, uint returnedEvent,
                    uint blockIndex, uint argumentsAddress, uint argumentWords, uint localArgumentCount) {
    const private uint* arguments = (const private uint*)argumentsAddress;
    ndrange_t range = *(const private ndrange_t*)rangeAddress;
    if (!CompleteRange(&range)) return CLK_INVALID_NDRANGE;

    uint localMemory = 0;
    for (uint i = argumentWords - localArgumentCount; i < argumentWords; ++i) {
        if (arguments[i] == 0) return CLK_INVALID_ARG_SIZE;
        localMemory = add_sat(localMemory, arguments[i]);
    }
    if (localArgumentCount != 0 && localMemory > __sim_device_local_memory_size()) return CLK_OUT_OF_RESOURCES;

    global Command* command;
    const int result =
        Append(queue, blockIndex, argumentWords, waitCount, (const uint*)waitList, (uint*)returnedEvent, &command);
    if (result != CLK_SUCCESS) return result;

    command->m_dispatchDimensions = range.workDimension;
    for (uint d = 0; d < 3; ++d) {
        command->m_globalOffset[d] = (Size){range.globalWorkOffset[d]};
        command->m_globalSize[d] = (Size){range.globalWorkSize[d]};
        command->m_localSize[d] = (Size){range.localWorkSize[d]};
    }
    command->m_numLocalArguments = localArgumentCount;
    for (uint i = 0; i < argumentWords; ++i) command->m_words[waitCount + i] = arguments[i];
    return CLK_SUCCESS;
}

BUILTIN int enqueue_marker(queue_t queue, uint waitCount, const clk_event_t* waitList, clk_event_t* returnedEvent) {
    if (waitCount == 0) return CLK_INVALID_EVENT_WAIT_LIST;
    global Command* command;
    return Append(HANDLE(queue), MARKER_KERNEL_ID, 0, waitCount, (const uint*)waitList, (uint*)returnedEvent, &command);
}

BUILTIN queue_t get_default_queue(void) { return __builtin_astype((uint)__sim_default_queue(), queue_t); }

// A block kernel has the limits of the kernel that enqueues it.
uint __get_kernel_work_group_size_impl(void* function, void* literal) { return __sim_max_work_group_size(); }
uint __get_kernel_preferred_work_group_size_multiple_impl(void* function, void* literal) {
    return __sim_preferred_group_multiple();
}

static ndrange_t Range(uint dimensions, const size_t* offset, const size_t* globalSize, const size_t* localSize) {
    ndrange_t range = {dimensions};
    for (uint d = 0; d < dimensions; ++d) {
        range.globalWorkOffset[d] = offset ? offset[d] : 0;
        range.globalWorkSize[d] = globalSize[d];
        range.localWorkSize[d] = localSize ? localSize[d] : 0;
    }
    return range;
}

#define RANGES(N, Sizes, address)                                                                     \
    BUILTIN ndrange_t ndrange_##N##D(Sizes globalSize) { return Range(N, 0, address globalSize, 0); } \
    BUILTIN ndrange_t ndrange_##N##D(Sizes globalSize, Sizes localSize) {                             \
        return Range(N, 0, address globalSize, address localSize);                                    \
    }                                                                                                 \
    BUILTIN ndrange_t ndrange_##N##D(Sizes offset, Sizes globalSize, Sizes localSize) {               \
        return Range(N, address offset, address globalSize, address localSize);                       \
    }
RANGES(1, size_t, &)
RANGES(2, const private size_t*, )
RANGES(3, const private size_t*, )

BUILTIN bool is_valid_event(clk_event_t event) { return IsEvent(HANDLE(event)); }

BUILTIN void retain_event(clk_event_t event) {
    if (is_valid_event(event)) atomic_inc(&EventOf(HANDLE(event))->references);
}

BUILTIN void release_event(clk_event_t event) {
    if (is_valid_event(event)) atomic_dec(&EventOf(HANDLE(event))->references);
}

BUILTIN clk_event_t create_user_event(void) {
    const uint id = AllocateEvent(CL_SUBMITTED);
    if (id != NO_EVENT) EventOf(id)->isUserEvent = true;
    return __builtin_astype(id, clk_event_t);
}

BUILTIN void set_user_event_status(clk_event_t event, int status) {
    if (is_valid_event(event) && EventOf(HANDLE(event))->isUserEvent && status <= CL_COMPLETE) {
        atomic_cmpxchg(&EventOf(HANDLE(event))->status, CL_SUBMITTED, status);
    }
}

BUILTIN void capture_event_profiling_info(clk_event_t handle, clk_profiling_info name, global void* value) {
    if (!is_valid_event(handle) || name != CLK_PROFILING_COMMAND_EXEC_TIME) return;
    global Event* event = EventOf(HANDLE(handle));
    if (event->status == CL_COMPLETE) {
        WriteProfilingInfo(event, value);
    } else {
        event->profilingTarget = value;
    }
}
