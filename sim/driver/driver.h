// The simulated kernel-mode driver: one method for each thunk. There is one instance, which is never destroyed, since
// the runtime frees its objects while the process exits. m_mutex guards every table. It is never held while waiting for
// the GPU, and the GPU's callbacks never take it.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "lumo/resource_info.h"
#include "shared/source/unique_handle.h"
#include "sim/driver/completion_event.h"
#include "sim/driver/control.h"
#include "sim/driver/escape_request.h"
#include "sim/driver/instrumentation.h"
#include "sim/gpu/gpu.h"
#include "windows/headers/kmd_packets.h"

namespace sim::driver {

using namespace QUARN;

// A range that the GPU may access for as long as this lives.
class GpuMapping {
public:
    GpuMapping(gpu::Gpu& gpu, const void* start, size_t size) : m_gpu(gpu), m_range(gpu.MapRange(start, size)) {}
    GpuMapping(const GpuMapping&) = delete;
    ~GpuMapping() { m_gpu.UnmapRange(m_range); }

private:
    gpu::Gpu& m_gpu;
    gpu::RangeId m_range;
};

struct ReleasePages {
    void operator()(void* pages) const { VirtualFree(pages, 0, MEM_RELEASE); }
};

// The memory of an allocation, common to all who opened it. Its GPU address is its host address.
struct Storage {
    LumoResourceInfo description;
    std::unique_ptr<void, ReleasePages> ownPages;  // null over system memory
    void* start = nullptr;
    std::optional<GpuMapping> mapping;
    D3DKMT_HANDLE shareHandle = 0;
    gpu::Fence lastUse = 0;
};

// A resource with its one allocation. The resource's handle is the allocation's plus kResourceHandleOffset.
struct Allocation {
    static constexpr D3DKMT_HANDLE kResourceHandleOffset = 1;

    std::shared_ptr<Storage> storage;
    int locks = 0;
    void* aliasRange = nullptr;
    std::unique_ptr<GpuMapping> aliasMapping;
};

struct SubmissionBuffers {
    std::vector<uint32_t> commands;
    std::vector<D3DDDI_ALLOCATIONLIST> allocations;
    std::vector<D3DDDI_PATCHLOCATIONLIST> patches;
};

struct Context {
    gpu::ContextPtr hardware;
    // They change places at each submission, so that a caller who keeps the old pointers is found out.
    SubmissionBuffers current;
    SubmissionBuffers spare;
};

struct SyncObject {
    UniqueHandle event;  // null for a semaphore
};

struct WorkQueue {
    gpu::ContextPtr hardware;
    std::vector<uint8_t> ring;
    WorkQueueDoorbell doorbell{};
    WorkQueueDescriptor descriptor{};
};

// Whether the adapter's kernels compute with single-precision subnormals; the others flush them to zero.
bool KeepsSubnormals(const CAdapterInfo& info);

class Driver {
public:
    static Driver& Instance();

    KmtStatus OpenAdapterFromHdc(D3DKMT_OPENADAPTERFROMHDC& open);
    KmtStatus OpenAdapterFromLuid(D3DKMT_OPENADAPTERFROMLUID& open);
    KmtStatus CloseAdapter(D3DKMT_CLOSEADAPTER& close);
    KmtStatus QueryAdapterInfo(D3DKMT_QUERYADAPTERINFO& query);
    KmtStatus CreateDevice(D3DKMT_CREATEDEVICE& create);
    KmtStatus DestroyDevice(D3DKMT_DESTROYDEVICE& destroy);

    KmtStatus CreateAllocation(D3DKMT_CREATEALLOCATION& create);
    KmtStatus DestroyAllocation(D3DKMT_DESTROYALLOCATION& destroy);
    KmtStatus QueryResourceInfo(D3DKMT_QUERYRESOURCEINFO& query);
    KmtStatus OpenResource(D3DKMT_OPENRESOURCE& open);
    KmtStatus Lock(D3DKMT_LOCK& lock);
    KmtStatus Unlock(D3DKMT_UNLOCK& unlock);

    KmtStatus CreateContext(D3DKMT_CREATECONTEXT& create);
    KmtStatus DestroyContext(D3DKMT_DESTROYCONTEXT& destroy);
    KmtStatus Render(D3DKMT_RENDER& render);
    KmtStatus CreateSynchronizationObject(D3DKMT_CREATESYNCHRONIZATIONOBJECT& create);
    KmtStatus CreateSynchronizationObject2(D3DKMT_CREATESYNCHRONIZATIONOBJECT2& create);
    KmtStatus DestroySynchronizationObject(D3DKMT_DESTROYSYNCHRONIZATIONOBJECT& destroy);
    KmtStatus SignalSynchronizationObject(D3DKMT_SIGNALSYNCHRONIZATIONOBJECT& signal);
    KmtStatus WaitForSynchronizationObject(D3DKMT_WAITFORSYNCHRONIZATIONOBJECT& wait);

    KmtStatus Escape(D3DKMT_ESCAPE& escape);

    // For control.h.
    gpu::Gpu& Gpu();
    CompletionEvent& Completion() { return m_completion; }
    void SetAdapter(const AdapterDescription& adapter);
    LiveCounts CountLive();
    void SetFaultHandler(gpu::Gpu::FaultHandler handler);
    void ReportFault(const std::string& message);
    void RecordBatches(bool record);
    std::vector<SubmittedBatch> TakeBatches();

private:
    D3DKMT_HANDLE NewHandle();
    KmtStatus OpenAdapter(D3DKMT_HANDLE& handle);
    gpu::ContextPtr NewHardwareContext(uint32_t tag);

    Allocation* FindAllocation(D3DKMT_HANDLE handle);
    std::shared_ptr<Storage> FindShared(D3DKMT_HANDLE shareHandle);
    D3DKMT_HANDLE AddAllocation(std::shared_ptr<Storage> storage);
    void WaitForGpuToLeave(const Storage& storage, std::unique_lock<std::mutex>& lock);

    bool AreSyncObjects(std::span<const D3DKMT_HANDLE> handles, uint32_t count) const;
    D3DKMT_HANDLE AddSyncObject(UniqueHandle event);

    KmtStatus LumoEscape(const EscapeRequest& request, std::unique_lock<std::mutex>& lock);
    KmtStatus Alias(AliasPacket& packet, std::unique_lock<std::mutex>& lock);
    KmtStatus ReadClocks(TimestampPacket& packet);
    KmtStatus RegisterWorkQueue(RegisterWorkQueuePacket& packet);
    KmtStatus UnregisterWorkQueue(UnregisterWorkQueuePacket& packet, std::unique_lock<std::mutex>& lock);

    std::mutex m_mutex;
    D3DKMT_HANDLE m_lastHandle = 0x40000000;
    std::optional<AdapterDescription> m_chosenAdapter;
    AdapterDescription m_adapter;  // as last opened
    std::unordered_set<D3DKMT_HANDLE> m_adapters;
    std::unordered_set<D3DKMT_HANDLE> m_devices;
    std::unordered_map<D3DKMT_HANDLE, Allocation> m_allocations;
    std::unordered_map<D3DKMT_HANDLE, std::weak_ptr<Storage>> m_shared;
    std::unordered_map<D3DKMT_HANDLE, Context> m_contexts;
    std::unordered_map<D3DKMT_HANDLE, std::shared_ptr<SyncObject>> m_syncObjects;
    std::unordered_map<D3DKMT_HANDLE, std::unique_ptr<WorkQueue>> m_workQueues;
    Instrumentation m_instrumentation;
    uint32_t m_contextsMade = 0;
    bool m_listsAreIncomplete = false;  // contexts without patch lists name no allocations
    gpu::Fence m_lastSubmission = 0;
    std::optional<std::vector<SubmittedBatch>> m_recordedBatches;
    gpu::Gpu::FaultHandler m_faultHandler;
    std::mutex m_faultMutex;  // guards the handler, which the GPU's thread calls too

    CompletionEvent m_completion;
    std::once_flag m_gpuMade;
    std::unique_ptr<gpu::Gpu> m_gpu;
};

}  // namespace sim::driver
