/*
 * Owns the buffers of an on-device queue and readies them for one run after another. Initialize
 * makes the buffers and a first scheduler batch; after that a run takes the claim with TryClaim
 * and calls ResetHeader before its scheduler starts. The claim and the queue's bookkeeping sit in
 * a header at the start of the Storage buffer, where host and GPU both reach them. The
 * application's reference count is separate from the claim.
 */
#include "command/device_queue.h"

#include <algorithm>

#include "command_stream/scheduler_batch.h"
#include "instrumentation/debug_settings.h"
#include "kernel/kernel.h"
#include "memory/image_formats.h"
#include "memory/surface_state_request.h"
#include "shared/source/context.h"

namespace QUARN {
namespace {

constexpr uint32_t kMinimumQueueSize = 1112;
constexpr uint32_t kBufferAlignment = 64;
// The stack has room for as many commands as the storage has for the smallest.
constexpr uint32_t kSmallestCommandSize = 136;
// A queue of 1112 bytes has room for 1112 / 136 = 8 smallest commands, so its stack needs 8 * 12 =
// 96 bytes, which Allocate rounds up to 128.
constexpr uint32_t kStackBytesPerCommand = 12;
constexpr uint32_t kChildStateSize = 757952;
constexpr uint32_t kDescriptorAreaSizeKov7 = 1984;
constexpr uint32_t kDescriptorAreaSizeKov8 = 4096;
constexpr uint32_t kInitialDebugBufferSize = 16384;

uint32_t DynamicStateHeapSize(DeviceKind kind) {
    const uint32_t descriptorArea = kind == DeviceKind::Kov8 ? kDescriptorAreaSizeKov8 : kDescriptorAreaSizeKov7;
    return AlignUp(kChildStateSize + descriptorArea, kPageSize);
}

}  // namespace

COCLDeviceQueue::COCLDeviceQueue(COCLContext& context, cl_command_queue_properties properties)
    : COCLCommandQueue(context, QueueKind::Device, properties), m_profiles(IsProfilingEnabled()) {}

cl_int COCLDeviceQueue::Initialize(cl_uint requestedSize) {
    using enum DeviceQueueBuffer;
    // The default is put in before the check, so a size of 0 is not turned down as too small,
    // while 1111 is.
    m_requestedSize = requestedSize != 0 ? requestedSize : kDeviceQueuePreferredSize;
    if (m_requestedSize < kMinimumQueueSize) return CL_INVALID_QUEUE_PROPERTIES;

    const DeviceKind kind = m_context->Device().kind;
    // Storage has to come before SecondStorage, whose size is read from it; SizeOf dereferences a
    // null pointer for a buffer not yet made. The chain stops at the first failure.
    const bool allocated =
        Allocate(Storage, m_requestedSize) &&
        Allocate(Stack, m_requestedSize / kSmallestCommandSize * kStackBytesPerCommand) &&
        Allocate(EventPool, sizeof(DeviceEventPoolHeader) + kMaxOnDeviceEvents * DeviceEventPoolHeader::kSlotSize) &&
        Allocate(Batch, SchedulerBatchSize(kind)) && Allocate(SecondStorage, 2 * SizeOf(Storage)) &&
        Allocate(DynamicState, DynamicStateHeapSize(kind)) && Allocate(Debug, kInitialDebugBufferSize);
    if (!allocated) return CL_OUT_OF_HOST_MEMORY;

    // Set before the build, which on Kov8 is handed this header. m_batchDirty stays false, so the
    // first ResetHeader uses this batch as it is.
    Header().changedBlockOffset = DeviceQueueHeader::kNone;
    BuildSchedulerBatch();
    return CL_SUCCESS;
}

// A failure keeps the buffer that was there.
bool COCLDeviceQueue::Allocate(DeviceQueueBuffer buffer, uint32_t size) {
    auto allocation = AllocateZeroedGpuBlock(AlignUp(size, kBufferAlignment), LumoUsage::Buffer);
    if (!allocation) return false;
    // This destroys the buffer that was there, so references and addresses taken from Buffer()
    // earlier must not be used afterwards.
    m_buffers[static_cast<size_t>(buffer)] = std::move(allocation);
    return true;
}

// A failed exchange reloads `count`, and the loop ends without a change once that is 0. So a late
// TryAddRef cannot revive a queue whose last release has begun.
int32_t COCLDeviceQueue::ChangeApiCount(int32_t change) {
    int32_t count = m_apiCount;
    while (count > 0 && !m_apiCount.compare_exchange_weak(count, count + change)) {
    }
    return count;
}

COCLCommandQueue::Released COCLDeviceQueue::Release() {
    const int32_t count = ChangeApiCount(-1);
    // The count before the change decides: of two releases that race from 2, one sees 2 and the
    // other 1, so just one reports the last. A further one sees 0 and gets the error.
    return {.code = count > 0 ? CL_SUCCESS : CL_INVALID_COMMAND_QUEUE, .last = count == 1};
}

DeviceQueueHeader& COCLDeviceQueue::Header() const {
    return *reinterpret_cast<DeviceQueueHeader*>(Buffer(DeviceQueueBuffer::Storage).Bytes());
}

CSurfaceStateRequest COCLDeviceQueue::FillQueueSurfaceRequest(bool addressOnly) const {
    const CDevResource& storage = Buffer(DeviceQueueBuffer::Storage).resource;
    CSurfaceStateRequest request{.format = kRawByteFormat,
                                 .surfaceType = SurfaceType::Buffer,
                                 .baseAddress = AddressOf(storage.hostPointer),
                                 .cacheControl = LumoCachePolicyGetResourceMemoryObject(storage.description.get())};
    if (!addressOnly) {
        request.allocationHandle = storage.allocationHandle;
        request.totalSize = request.width = storage.size;
    }
    return request;
}

void COCLDeviceQueue::BindTo(COCLKernel& kernel) const {
    using enum DeviceQueueBuffer;
    kernel.BindDeviceQueueSurface(SurfaceKind::EventPool, Buffer(EventPool).resource, SizeOf(EventPool));
    kernel.BindDeviceQueueSurface(SurfaceKind::QueueStorage, Buffer(Storage).resource, SizeOf(Storage));
}

bool COCLDeviceQueue::TryClaim() {
    // The GPU ends a claim, and null hardware never would.
    if (DebugSettingsInstance.NullHardware != 0) return true;
    uint32_t idle = 0;
    // Only the step from 0 to 1 succeeds, so when two runs try at once, one gets false and has to
    // try again later.
    return std::atomic_ref(Header().busy).compare_exchange_strong(idle, 1);
}

// Clears the claim whoever holds it, so only the run that holds it may call this.
// CDeviceEnqueueRun::Abandon checks that first.
void COCLDeviceQueue::Unclaim() { std::atomic_ref(Header().busy) = 0; }

bool COCLDeviceQueue::IsClaimed() const { return std::atomic_ref(Header().busy) != 0; }

// The claim stays, and the whole batch has to be built again.
void COCLDeviceQueue::ClearBuffers() {
    using enum DeviceQueueBuffer;
    for (const DeviceQueueBuffer buffer : {Storage, Stack, EventPool, Batch, DynamicState, Debug}) {
        std::memset(Buffer(buffer).Bytes(), 0, SizeOf(buffer));
    }
    Header().busy = 1;
    Header().changedBlockOffset = DeviceQueueHeader::kNone;
    // Makes ResetHeader rebuild the batch even before the first run, since the prebuilt one has
    // just been zeroed.
    m_batchDirty = true;
}

cl_int COCLDeviceQueue::ResetHeader(uint32_t surfaceStateSize, bool clear) {
    using enum DeviceQueueBuffer;
    if (clear) ClearBuffers();
    // The buffer only grows: a run that needs less keeps the larger one. A new buffer starts
    // zeroed.
    if (surfaceStateSize > SizeOf(Debug) && !Allocate(Debug, surfaceStateSize)) return CL_OUT_OF_RESOURCES;

    auto& eventPool = *reinterpret_cast<DeviceEventPoolHeader*>(Buffer(EventPool).Bytes());
    // An unused pool needs no wipe. The wipe takes the pool's own header with it, so the slot
    // count is written afterwards.
    if (eventPool.usedSlots != 0) std::memset(Buffer(EventPool).Bytes(), 0, SizeOf(EventPool));
    eventPool.slotCount = (SizeOf(EventPool) - sizeof(eventPool)) / DeviceEventPoolHeader::kSlotSize;

    DeviceQueueHeader& header = Header();
    header.magic = DeviceQueueHeader::kMagic;
    // Start equal to end means an empty queue, whose first entry will follow the header.
    header.entriesStart = header.entriesEnd = sizeof(header);
    header.nominalSize = SizeOf(Storage) - DeviceQueueHeader::kNominalOverhead;
    // These are indices of 32-bit words, not bytes: a stack of 128 bytes gives 31, its last word.
    header.stackSize = header.stackTop = header.previousStackTop = SizeOf(Stack) / sizeof(uint32_t) - 1;
    header.secondStorageSize = header.secondStorageTop = header.previousSecondStorageTop = SizeOf(SecondStorage);
    header.profiling = m_profiles;
    header.schedulerActivity = DeviceQueueHeader::kNone;
    header.nextDescriptor = header.firstChildDescriptor = 1;
    header.batchCursor = header.childBindingTableCount = 0;
    header.endTimestampAddress = {};
    std::ranges::fill(header.runCounters, 0);
    std::ranges::fill(header.passCounters, 0);

    // A run changes the batch, so every run but the first has to restore it.
    if (std::exchange(m_batchDirty, true)) BuildSchedulerBatch();
    // Cleared only after the rebuild, so that the Kov8 build still finds the offset that the last
    // run left in the header.
    header.changedBlockOffset = DeviceQueueHeader::kNone;
    return CL_SUCCESS;
}

void COCLDeviceQueue::BuildSchedulerBatch() {
    const std::span batch(Buffer(DeviceQueueBuffer::Batch).Bytes(), SizeOf(DeviceQueueBuffer::Batch));
    const COCLDevice& device = m_context->Device();
    if (device.kind == DeviceKind::Kov8) {
        BuildSchedulerCommandTemplates(batch, Header(), m_profiles, device.hardwareThreads);
    } else {
        PrebuildSchedulerCommands(batch, m_profiles);
    }
}

}  // namespace QUARN
