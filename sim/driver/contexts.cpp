// Contexts, submission and synchronisation objects.

#include <algorithm>
#include <utility>

#include "shared/source/checked_math.h"
#include "sim/driver/batch_patcher.h"
#include "sim/driver/driver.h"

namespace sim::driver {
namespace {

constexpr uint32_t kCommandBufferSize = 0x10000;
constexpr uint32_t kMaxCommandBufferSize = 0x1000000;
constexpr uint32_t kAllocationListSize = 256;
constexpr uint32_t kPatchListSize = 2048;
constexpr uint32_t kMaxListSize = 0x200000;
constexpr uint32_t kUnwritten = 0xCDCDCDCD;  // no command, so the GPU stops at a gap in a batch

void Resize(SubmissionBuffers& buffers, uint32_t commandBytes, uint32_t allocations, uint32_t patches) {
    // The size arrives in bytes and is rounded up to whole dwords, so 10 bytes give 3. Growing may
    // move the vectors, which makes pointers handed out earlier for these buffers useless.
    buffers.commands.resize(DivideRoundUp(commandBytes, sizeof(uint32_t)), kUnwritten);
    buffers.allocations.resize(allocations);
    buffers.patches.resize(patches);
}

// A request only ever enlarges.
void PrepareSpare(Context& context, const D3DKMT_RENDER& render) {
    // With 65536 bytes now, a flagged request for 131072 is granted, one for 4096 leaves 65536,
    // and one for 0x2000000 is cut to 0x1000000. Without its flag the request is ignored. The
    // clamp needs current not to exceed limit, which holds because the first sizes are below the
    // limits and later ones have passed through here.
    const auto size = [&](UINT flag, uint32_t requested, uint32_t current, uint32_t limit) {
        return render.Flags & flag ? std::clamp(requested, current, limit) : current;
    };
    const SubmissionBuffers& current = context.current;
    Resize(context.spare,
           size(kRenderResizeCommandBuffer, render.NewCommandBufferSize, std::span(current.commands).size_bytes(),
                kMaxCommandBufferSize),
           size(kRenderResizeAllocationList, render.NewAllocationListSize, current.allocations.size(), kMaxListSize),
           size(kRenderResizePatchLocationList, render.NewPatchLocationListSize, current.patches.size(), kMaxListSize));
}

}  // namespace

gpu::ContextPtr Driver::NewHardwareContext(uint32_t tag) {
    // Families after Kov8 run as Kov8 too, and everything before it runs as Kov7.
    const bool isKov8 = m_adapter.info.Family() >= RenderCoreFamily::Kov8;
    return Gpu().CreateContext({.generation = isKov8 ? gpu::Generation::Kov8 : gpu::Generation::Kov7,
                                .tag = tag,
                                .flushesSubnormals = !KeepsSubnormals(m_adapter.info)});
}

KmtStatus Driver::CreateContext(D3DKMT_CREATECONTEXT& create) {
    constexpr uint32_t kTagCount = 0xFFFFF;
    const std::lock_guard lock(m_mutex);
    if (!m_devices.contains(create.hDevice)) return kInvalidHandle;
    // The other user-mode drivers pass no private data.
    const auto* const data = static_cast<const KmdContextCreationData*>(create.pPrivateDriverData);
    if (data && create.PrivateDriverDataSize != sizeof(*data)) return kInvalidParameter;

    // Tags run from 1 to 0xFFFFF and are never 0. The first context gets 1; when the counter
    // reaches 0xFFFFF the remainder is 0 and the tags start at 1 again.
    const uint32_t tag = m_contextsMade++ % kTagCount + 1;
    Context context{NewHardwareContext(tag)};
    Resize(context.current, kCommandBufferSize, kAllocationListSize, kPatchListSize);
    auto& [handle, added] = *m_contexts.emplace(NewHandle(), std::move(context)).first;

    if (data) *reinterpret_cast<uint32_t*>(data->contextWordAddress) = tag;
    create.hContext = handle;
    // The caller writes its first batch straight into these vectors, so the pointers are taken
    // only after the buffers have their size and the context is in the map.
    create.pCommandBuffer = added.current.commands.data();
    create.CommandBufferSize = kCommandBufferSize;
    create.pAllocationList = added.current.allocations.data();
    create.AllocationListSize = kAllocationListSize;
    create.pPatchLocationList = added.current.patches.data();
    create.PatchLocationListSize = kPatchListSize;
    return kKmtSuccess;
}

KmtStatus Driver::DestroyContext(D3DKMT_DESTROYCONTEXT& destroy) {
    const std::lock_guard lock(m_mutex);
    return m_contexts.erase(destroy.hContext) ? kKmtSuccess : kInvalidHandle;
}

// Resolves the allocation list to addresses, patches a copy of the batch, submits it and gives the
// caller the other set of buffers. What can refuse the submission comes before the first change to
// the context, so a refused batch leaves its buffers as they were.
KmtStatus Driver::Render(D3DKMT_RENDER& render) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_contexts.find(render.hContext);
    if (found == m_contexts.end()) return kInvalidHandle;
    Context& context = found->second;
    if (render.CommandOffset != 0 || render.AllocationCount > context.current.allocations.size() ||
        render.PatchLocationCount > context.current.patches.size()) {
        throw BadSubmission("the command offset is not 0, or a count is larger than its list");
    }
    const auto allocations = std::span(context.current.allocations).first(render.AllocationCount);
    const auto patches = std::span(context.current.patches).first(render.PatchLocationCount);

    std::vector<uint32_t> addresses(allocations.size());
    // Entry 0 is passed over and its address stays 0. PatchBatch likewise skips patches with index
    // 0, so that entry need not name an allocation.
    for (size_t index = 1; index < allocations.size(); ++index) {
        const Allocation* const allocation = FindAllocation(allocations[index].hAllocation);
        if (!allocation) throw BadSubmission("allocation-list entry " + std::to_string(index) + " names no allocation");
        addresses[index] = AddressOf(allocation->storage->start);
    }
    const auto batch = std::make_shared<PatchedBatch>(
        PatchBatch(m_adapter.info, context.current.commands, render.CommandLength, addresses, patches));
    // Only the spare set is resized. The spans above lead into the current set and are still
    // needed for the recording and the fences below.
    PrepareSpare(context, render);
    if (m_recordedBatches) {
        m_recordedBatches->push_back({render.hContext,
                                      render.Flags,
                                      batch->commands,
                                      batch->stateArea,
                                      {allocations.begin(), allocations.end()},
                                      {patches.begin(), patches.end()}});
    }

    // The work below refers to the batch's vectors through spans and does not own them. The
    // callback's shared pointer keeps them alive, even if the context is destroyed meanwhile.
    // Dropped work signals nothing, since it was not done.
    gpu::Batch work{.onFinished = [this, batch](gpu::Outcome outcome) {
        if (outcome != gpu::Outcome::Dropped) m_completion.Signal();
    }};
    // A null-rendering batch goes in without commands, yet it still gets a fence and signals
    // completion like any other.
    if (!(render.Flags & kRenderNullRendering)) {
        work.commands = std::as_bytes(std::span(batch->commands));
        work.startOffset = PatchedBatch::kHeaderSize;
        work.stateArea = std::as_bytes(std::span(batch->stateArea));
    }
    m_lastSubmission = Gpu().Submit(context.hardware, std::move(work));
    for (size_t index = 1; index < allocations.size(); ++index) {
        // WaitForGpuToLeave relies on this fence before memory is locked or freed. The mutex has
        // been held since the handles were looked up, so no allocation was destroyed in between.
        FindAllocation(allocations[index].hAllocation)->storage->lastUse = m_lastSubmission;
    }

    // The two sets change roles: the caller fills the former spare next, and the one just
    // submitted is resized by the next Render. Pointers from the previous call must not be used
    // beyond that. The sizes reported below are those in force, which may differ from the ones
    // requested.
    std::swap(context.current, context.spare);
    render.pNewCommandBuffer = context.current.commands.data();
    render.NewCommandBufferSize = std::span(context.current.commands).size_bytes();
    render.pNewAllocationList = context.current.allocations.data();
    render.NewAllocationListSize = context.current.allocations.size();
    render.pNewPatchLocationList = context.current.patches.data();
    render.NewPatchLocationListSize = context.current.patches.size();
    return kKmtSuccess;
}

void Driver::RecordBatches(bool record) {
    const std::lock_guard lock(m_mutex);
    // Starting again discards what was recorded so far, and so does stopping.
    m_recordedBatches.reset();
    if (record) m_recordedBatches.emplace();
}

std::vector<SubmittedBatch> Driver::TakeBatches() {
    const std::lock_guard lock(m_mutex);
    // Taking the batches empties the list but leaves recording on. When recording is off the
    // result is empty.
    return m_recordedBatches ? std::exchange(*m_recordedBatches, {}) : std::vector<SubmittedBatch>{};
}

// Objects belong to no device: another driver's context may wait for what the runtime signals.
D3DKMT_HANDLE Driver::AddSyncObject(UniqueHandle event) {
    return m_syncObjects.emplace(NewHandle(), std::make_shared<SyncObject>(std::move(event))).first->first;
}

bool Driver::AreSyncObjects(std::span<const D3DKMT_HANDLE> handles, uint32_t count) const {
    // A count of 0 is refused, and a larger one is compared with the array's length before the
    // array is read.
    return count != 0 && count <= handles.size() &&
           std::ranges::all_of(handles.first(count), [&](auto handle) { return m_syncObjects.contains(handle); });
}

KmtStatus Driver::CreateSynchronizationObject(D3DKMT_CREATESYNCHRONIZATIONOBJECT& create) {
    const std::lock_guard lock(m_mutex);
    if (!m_devices.contains(create.hDevice)) return kInvalidHandle;
    if (create.Type != D3DDDI_SEMAPHORE || create.InitialCount > create.MaxCount) return kInvalidParameter;
    // A semaphore has no event, so signalling it later sets nothing. Its counts are checked but
    // not kept.
    create.hSyncObject = AddSyncObject(nullptr);
    return kKmtSuccess;
}

KmtStatus Driver::CreateSynchronizationObject2(D3DKMT_CREATESYNCHRONIZATIONOBJECT2& create) {
    const std::lock_guard lock(m_mutex);
    if (create.Type != D3DDDI_CPU_NOTIFICATION) return kInvalidParameter;
    const HANDLE process = GetCurrentProcess();
    HANDLE event;
    // The driver keeps a duplicate, so the caller may close its own handle. The device is checked
    // first, as a handle duplicated for a refused call would stay open.
    if (!m_devices.contains(create.hDevice) ||
        !DuplicateHandle(process, create.Event, process, &event, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        return kInvalidHandle;
    }
    create.hSyncObject = AddSyncObject(UniqueHandle(event));
    return kKmtSuccess;
}

KmtStatus Driver::DestroySynchronizationObject(D3DKMT_DESTROYSYNCHRONIZATIONOBJECT& destroy) {
    const std::lock_guard lock(m_mutex);
    return m_syncObjects.erase(destroy.hSyncObject) ? kKmtSuccess : kInvalidHandle;
}

KmtStatus Driver::SignalSynchronizationObject(D3DKMT_SIGNALSYNCHRONIZATIONOBJECT& signal) {
    const std::lock_guard lock(m_mutex);
    if (!m_contexts.contains(signal.hContext) || !AreSyncObjects(signal.ObjectHandleArray, signal.ObjectCount)) {
        return kInvalidHandle;
    }
    std::vector<std::shared_ptr<SyncObject>> objects;
    // The callback holds references of its own, so an object destroyed before the GPU gets this
    // far still has its event set.
    for (UINT i = 0; i < signal.ObjectCount; ++i) objects.push_back(m_syncObjects[signal.ObjectHandleArray[i]]);
    // This entry has no context and no commands. It only takes a place in the queue, so the events
    // are set after the work submitted earlier.
    Gpu().Submit(nullptr, {.onFinished = [objects](gpu::Outcome outcome) {
                     for (const auto& object : objects) {
                         if (object->event && outcome != gpu::Outcome::Dropped) SetEvent(object->event.get());
                     }
                 }});
    return kKmtSuccess;
}

// The GPU takes the submissions of all contexts in order, so whatever follows this wait follows the signal anyway.
KmtStatus Driver::WaitForSynchronizationObject(D3DKMT_WAITFORSYNCHRONIZATIONOBJECT& wait) {
    const std::lock_guard lock(m_mutex);
    const bool valid = m_contexts.contains(wait.hContext) && AreSyncObjects(wait.ObjectHandleArray, wait.ObjectCount);
    return valid ? kKmtSuccess : kInvalidHandle;
}

}  // namespace sim::driver
