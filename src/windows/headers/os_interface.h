// The runtime's one interface to the kernel-mode graphics driver. OsInterfaceInstance is filled during platform
// initialisation, under ApiLock, and only read afterwards; it has no lock. The adapter and the device stay open until
// the process ends. Operations answer true or an object, or false or null, and print nothing.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <source_location>
#include <string>

#include "instrumentation/perf_sampler.h"
#include "windows/headers/adapter_info.h"
#include "windows/headers/dev_resource.h"
#include "windows/headers/escape_channel.h"
#include "windows/headers/gpu_address.h"
#include "windows/headers/sync_object_record.h"

namespace QUARN {

class CWorkQueueTable;
struct InstrumentationMode;

// One kernel-mode context with the buffers of its next submission. It belongs to a command stream and cannot move,
// because the driver keeps the address of contextWord.
struct CKmdContextRecord {
    CKmdContextRecord() = default;
    CKmdContextRecord(const CKmdContextRecord&) = delete;
    CKmdContextRecord& operator=(const CKmdContextRecord&) = delete;
    ~CKmdContextRecord();

    D3DKMT_HANDLE handle = 0;
    uint8_t* commandBuffer = nullptr;
    uint32_t commandBufferSize = 0;
    D3DDDI_ALLOCATIONLIST* allocationList = nullptr;
    uint32_t allocationListSize = 0;  // in entries
    D3DDDI_PATCHLOCATIONLIST* patchLocationList = nullptr;
    uint32_t patchLocationListSize = 0;  // in entries
    uint32_t contextWord = 0;            // written by the driver; tags performance reports
    uint32_t contextFlag = 0;            // the context-mode setting, on an adapter that has that mode

    // Such a context finds every allocation by its address, so batches name none.
    bool HasNoPatchList() const { return contextFlag != 0; }
};

// A command stream's claim on a slot of the work-queue table.
struct WorkQueueReference {
    std::optional<uint32_t> slot;
};

// The GPU's and the host's clock, read at the same moment.
struct GpuCpuTimestamps {
    uint64_t gpuTicks = 0;
    uint64_t hostNanoseconds = 0;
};

enum class OsVersionClass : uint32_t { Unknown = 0, BeforeWindows7 = 1, Windows7 = 0x60001, Windows8 = 0x60002 };

class COCLOSInterface {
public:
    // Start-up

    // Resolves the thunks and opens the adapter. May be called again after a failure.
    bool LoadKmtEntryPoints();
    static OsVersionClass GetOsVersionClass();

    // What allocations need to know of the device, which is built from the adapter information.
    void SetDeviceTraits(uint64_t globalMemorySize, bool supportsSvm);

    const CAdapterInfo& AdapterInfo() const { return m_adapterInfo; }
    RenderCoreFamily Family() const { return m_adapterInfo.Family(); }
    D3DKMT_HANDLE DeviceHandle() const { return m_device; }
    EscapeChannel Escapes() const { return {m_adapter, m_device, m_kmt.escape}; }
    bool IsPollingMode() const;
    bool UsesPatchFreeContexts() const;

    // Allocations. A failed call leaves the record as it was.

    bool AllocateDevBufferResource(CDevResource& resource, uint32_t size, AllocationFlags flags, LumoUsage usage) const;
    bool AllocateDevImageResource(CImageLayoutDesc& layout, CDevResource& resource, bool linear, LumoUsage usage) const;
    // Makes a second allocation that views the one named by resource.allocationHandle as an image. The record must not
    // own that allocation; afterwards it owns the new one.
    bool ReallocateDevImageResource(const CImageLayoutDesc& layout, CDevResource& resource, LumoUsage usage) const;
    // Fills the pitches that a linear image would have.
    bool ComputeImageLayout(CImageLayoutDesc& layout) const;
    // Opens resource.globalShareHandle. The record takes a copy of the other driver's description, which is returned.
    const LumoResourceInfo* OpenDevResource(CDevResource& resource) const;
    // Keeps the allocation handle and the description. CDevResource::Reset is the usual way to free.
    bool FreeDevResource(CDevResource& resource) const;
    // Gives the allocation a GPU address below 4 GB, or removes it when size is 0.
    bool OCLRes32bitAlias(CDevResource& resource, uint32_t size, uint32_t* address) const;

    bool LockDevResource(CDevResourceState& resource) const;
    bool UnlockDevResource(CDevResourceState& resource) const;
    void BeginCpuAccess(const CDevResourceState& resource) const;

    // Contexts, submission and synchronisation

    bool CreateContext(CKmdContextRecord& context) const;
    bool DestroyContext(CKmdContextRecord& context) const;
    bool Render(D3DKMT_RENDER& arguments) const;
    // Gives an event that is set after the GPU has finished work, and at times without cause. The caller closes it.
    bool EscapeContextInfo(D3DKMT_HANDLE context, HANDLE& completionEvent) const;
    bool GetGpuCpuTimestamps(GpuCpuTimestamps& timestamps) const;

    // After a failure the record holds what was made, which its destructor frees.
    bool CreateSyncObjects(CSyncObjectRecord& record, D3DKMT_HANDLE device) const;
    bool DestroySyncObjects(CSyncObjectRecord& record) const;
    bool SignalSyncObjects(const CSyncObjectRecord& record, D3DKMT_HANDLE context) const;
    bool WaitForSyncObject(CSyncObjectRecord& record) const;

    static HGLRC CreateSharedGLContext(HDC deviceContext, HGLRC applicationContext);

    // Work queues of polling mode

    // Call DestroyWorkQueue whatever this answers.
    bool CreateWorkQueue(WorkQueueReference& queue) const;
    bool DestroyWorkQueue(WorkQueueReference& queue) const;
    // False when the ring is full.
    bool WriteWorkItem(const WorkQueueReference& queue, uint64_t batchAddress) const;
    uint32_t CountFreeWorkItems(const WorkQueueReference& queue) const;
    void CommitWorkItems(const WorkQueueReference& queue) const;
    bool IsWorkQueueEmpty(const WorkQueueReference& queue) const;

    // Instrumentation

    void InitDrvMetrics() const;
    bool EnableDrvMetrics() const;
    bool DisableDrvMetrics() const;
    // The types are those of "instrumentation/metrics_packets.h" and "instrumentation/instrumentation_mode.h".
    std::unique_ptr<PerfConfiguration> ReadPerfConfiguration(uint32_t setIndex) const;
    // Writes only a configuration whose key differs from currentKey; it then updates the key and sets `written`.
    bool WritePerfConfiguration(const PerfConfiguration& configuration, uint32_t& currentKey, bool& written);
    bool GetInstrumentationMode(uint32_t modeIndex, InstrumentationMode& mode) const;
    // Turns a command's query memory into its 536-byte result.
    bool GetPerfQueryReport(size_t size, void* result, size_t* resultSize, const void* queryMemory);

    // For the performance-query commands of the streams.
    uint32_t NextPerfSequence() { return m_perfSequence++; }
    void SetPerfHostTime(uint64_t counter) { m_perfHostTime = counter; }

private:
    bool ResolveThunks();
    bool OpenAdapter();
    bool OpenAdapterThroughDxgi();
    bool OpenAdapterThroughGdi();
    bool CreateDevice();
    void StartInstrumentation();

    LumoResourceFlags ConvertAllocationFlags(AllocationFlags request) const;
    bool CreateAllocation(CDevResource& resource, LumoResourcePtr description, const void* systemMemory,
                          std::source_location site = std::source_location::current()) const;
    bool DestroyResource(D3DKMT_HANDLE resource) const;
    void NotifyCpuAccess(D3DKMT_HANDLE allocation, bool beginsAccess) const;

    KmtEntryPoints m_kmt{};
    HMODULE m_gdiModule = nullptr;
    HDC m_displayContext = nullptr;  // where the adapter was opened through GDI; it stays open with it
    D3DKMT_HANDLE m_adapter = 0;
    D3DKMT_HANDLE m_device = 0;
    CAdapterInfo m_adapterInfo{};
    bool m_adapterOpened = false;
    uint64_t m_globalMemorySize = 0;
    bool m_supportsSvm = false;
    std::optional<PerfQuerySampler> m_perfSampler;
    std::atomic<uint64_t> m_perfHostTime = 0;
    std::atomic<uint32_t> m_perfSequence = 0;
    CWorkQueueTable* m_workQueues = nullptr;  // never freed: queues may be destroyed as late as unload
};

// Constant-initialised and without a destructor, so every other global may use it at any time.
extern constinit COCLOSInterface OsInterfaceInstance;

}  // namespace QUARN
