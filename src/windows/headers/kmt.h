// The records and signatures of the display-driver thunks in gdi32.dll, in their 32-bit layout. They keep their
// published names. Flag words are plain integers with the constants below.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace QUARN {

using D3DKMT_HANDLE = uint32_t;
using KmtStatus = LONG;  // an NTSTATUS: 0 is success, a negative value an error

constexpr KmtStatus kKmtSuccess = 0;

// Adapter and device

struct D3DKMT_OPENADAPTERFROMHDC {
    HDC hDc;
    D3DKMT_HANDLE hAdapter;
    LUID AdapterLuid;
    UINT VidPnSourceId;
};
static_assert(sizeof(D3DKMT_OPENADAPTERFROMHDC) == 20);

struct D3DKMT_OPENADAPTERFROMLUID {
    LUID AdapterLuid;
    D3DKMT_HANDLE hAdapter;
};
static_assert(sizeof(D3DKMT_OPENADAPTERFROMLUID) == 12);

struct D3DKMT_CLOSEADAPTER {
    D3DKMT_HANDLE hAdapter;
};

constexpr UINT KMTQAITYPE_UMDRIVERPRIVATE = 0;

struct D3DKMT_QUERYADAPTERINFO {
    D3DKMT_HANDLE hAdapter;
    UINT Type;
    void* pPrivateDriverData;
    UINT PrivateDriverDataSize;
};
static_assert(sizeof(D3DKMT_QUERYADAPTERINFO) == 16);

constexpr UINT kAllocationListWriteOperation = 0x1;

struct D3DDDI_ALLOCATIONLIST {
    D3DKMT_HANDLE hAllocation;
    UINT Flags;
};
static_assert(sizeof(D3DDDI_ALLOCATIONLIST) == 8);

struct D3DDDI_PATCHLOCATIONLIST {
    UINT AllocationIndex;
    UINT SlotId;  // the low 24 bits
    UINT DriverId;
    UINT AllocationOffset;
    UINT PatchOffset;
    UINT SplitOffset;
};
static_assert(sizeof(D3DDDI_PATCHLOCATIONLIST) == 24 && offsetof(D3DDDI_PATCHLOCATIONLIST, PatchOffset) == 16);

constexpr UINT kDeviceDisableGpuTimeout = 0x4;

struct D3DKMT_CREATEDEVICE {
    D3DKMT_HANDLE hAdapter;
    UINT Flags;
    D3DKMT_HANDLE hDevice;
    void* pCommandBuffer;
    UINT CommandBufferSize;
    D3DDDI_ALLOCATIONLIST* pAllocationList;
    UINT AllocationListSize;
    D3DDDI_PATCHLOCATIONLIST* pPatchLocationList;
    UINT PatchLocationListSize;
};
static_assert(sizeof(D3DKMT_CREATEDEVICE) == 36);

struct D3DKMT_DESTROYDEVICE {
    D3DKMT_HANDLE hDevice;
};

constexpr UINT D3DKMT_ESCAPE_DRIVERPRIVATE = 0;
constexpr UINT kEscapeHardwareAccess = 0x1;

struct D3DKMT_ESCAPE {
    D3DKMT_HANDLE hAdapter;
    D3DKMT_HANDLE hDevice;
    UINT Type;
    UINT Flags;
    void* pPrivateDriverData;
    UINT PrivateDriverDataSize;
    D3DKMT_HANDLE hContext;
};
static_assert(sizeof(D3DKMT_ESCAPE) == 28);

// Contexts and submission

constexpr UINT D3DKMT_CLIENTHINT_OPENGL = 1;

struct D3DKMT_CREATECONTEXT {
    D3DKMT_HANDLE hDevice;
    UINT NodeOrdinal;
    UINT EngineAffinity;
    UINT Flags;
    void* pPrivateDriverData;
    UINT PrivateDriverDataSize;
    UINT ClientHint;
    D3DKMT_HANDLE hContext;
    void* pCommandBuffer;
    UINT CommandBufferSize;
    D3DDDI_ALLOCATIONLIST* pAllocationList;
    UINT AllocationListSize;
    D3DDDI_PATCHLOCATIONLIST* pPatchLocationList;
    UINT PatchLocationListSize;
    uint64_t CommandBuffer;
};
static_assert(sizeof(D3DKMT_CREATECONTEXT) == 64 && offsetof(D3DKMT_CREATECONTEXT, CommandBuffer) == 56);

struct D3DKMT_DESTROYCONTEXT {
    D3DKMT_HANDLE hContext;
};

constexpr UINT kRenderResizeCommandBuffer = 0x1;
constexpr UINT kRenderResizeAllocationList = 0x2;
constexpr UINT kRenderResizePatchLocationList = 0x4;
constexpr UINT kRenderNullRendering = 0x8;

struct D3DKMT_RENDER {
    D3DKMT_HANDLE hContext;
    UINT CommandOffset;
    UINT CommandLength;
    UINT AllocationCount;
    UINT PatchLocationCount;
    void* pNewCommandBuffer;
    UINT NewCommandBufferSize;
    D3DDDI_ALLOCATIONLIST* pNewAllocationList;
    UINT NewAllocationListSize;
    D3DDDI_PATCHLOCATIONLIST* pNewPatchLocationList;
    UINT NewPatchLocationListSize;
    UINT Flags;
    uint64_t PresentHistoryToken;
    UINT BroadcastContextCount;
    D3DKMT_HANDLE BroadcastContext[64];
    UINT QueuedBufferCount;
    uint64_t NewCommandBuffer;
    void* pPrivateDriverData;
    UINT PrivateDriverDataSize;
};
static_assert(sizeof(D3DKMT_RENDER) == 336 && offsetof(D3DKMT_RENDER, PresentHistoryToken) == 48 &&
              offsetof(D3DKMT_RENDER, NewCommandBuffer) == 320);

// Allocations

struct D3DDDI_ALLOCATIONINFO {
    D3DKMT_HANDLE hAllocation;
    const void* pSystemMem;
    void* pPrivateDriverData;
    UINT PrivateDriverDataSize;
    UINT VidPnSourceId;
    UINT Flags;
};
static_assert(sizeof(D3DDDI_ALLOCATIONINFO) == 24);

constexpr UINT kAllocationCreateResource = 0x1;
constexpr UINT kAllocationCreateShared = 0x2;

struct D3DKMT_CREATEALLOCATION {
    D3DKMT_HANDLE hDevice;
    D3DKMT_HANDLE hResource;
    D3DKMT_HANDLE hGlobalShare;
    const void* pPrivateRuntimeData;
    UINT PrivateRuntimeDataSize;
    const void* pPrivateDriverData;
    UINT PrivateDriverDataSize;
    UINT NumAllocations;
    D3DDDI_ALLOCATIONINFO* pAllocationInfo;
    UINT Flags;
    HANDLE hPrivateRuntimeResourceHandle;
};
static_assert(sizeof(D3DKMT_CREATEALLOCATION) == 44);

struct D3DKMT_DESTROYALLOCATION {
    D3DKMT_HANDLE hDevice;
    D3DKMT_HANDLE hResource;
    const D3DKMT_HANDLE* phAllocationList;
    UINT AllocationCount;
};
static_assert(sizeof(D3DKMT_DESTROYALLOCATION) == 16);

struct D3DKMT_QUERYRESOURCEINFO {
    D3DKMT_HANDLE hDevice;
    D3DKMT_HANDLE hGlobalShare;
    void* pPrivateRuntimeData;
    UINT PrivateRuntimeDataSize;
    UINT TotalPrivateDriverDataSize;
    UINT ResourcePrivateDriverDataSize;
    UINT NumAllocations;
};
static_assert(sizeof(D3DKMT_QUERYRESOURCEINFO) == 28);

struct D3DDDI_OPENALLOCATIONINFO {
    D3DKMT_HANDLE hAllocation;
    const void* pPrivateDriverData;
    UINT PrivateDriverDataSize;
};
static_assert(sizeof(D3DDDI_OPENALLOCATIONINFO) == 12);

struct D3DKMT_OPENRESOURCE {
    D3DKMT_HANDLE hDevice;
    D3DKMT_HANDLE hGlobalShare;
    UINT NumAllocations;
    D3DDDI_OPENALLOCATIONINFO* pOpenAllocationInfo;
    void* pPrivateRuntimeData;
    UINT PrivateRuntimeDataSize;
    void* pResourcePrivateDriverData;
    UINT ResourcePrivateDriverDataSize;
    void* pTotalPrivateDriverDataBuffer;
    UINT TotalPrivateDriverDataBufferSize;
    D3DKMT_HANDLE hResource;
};
static_assert(sizeof(D3DKMT_OPENRESOURCE) == 44);

constexpr UINT kLockAcquireAperture = 0x40;  // a linear view of a tiled allocation
constexpr UINT kLockUseAlternateVa = 0x200;

struct D3DKMT_LOCK {
    D3DKMT_HANDLE hDevice;
    D3DKMT_HANDLE hAllocation;
    UINT PrivateDriverData;
    UINT NumPages;
    const UINT* pPages;
    void* pData;
    UINT Flags;
    UINT Padding;
    uint64_t GpuVirtualAddress;
};
static_assert(sizeof(D3DKMT_LOCK) == 40 && offsetof(D3DKMT_LOCK, GpuVirtualAddress) == 32);

struct D3DKMT_UNLOCK {
    D3DKMT_HANDLE hDevice;
    UINT NumAllocations;
    const D3DKMT_HANDLE* phAllocations;
};
static_assert(sizeof(D3DKMT_UNLOCK) == 12);

// Synchronisation objects: the unions are reduced to the one kind that is made through each thunk

constexpr UINT D3DDDI_SEMAPHORE = 2;
constexpr UINT D3DDDI_CPU_NOTIFICATION = 4;
constexpr UINT kMaxSyncObjectsPerCall = 32;

struct D3DKMT_CREATESYNCHRONIZATIONOBJECT {
    D3DKMT_HANDLE hDevice;
    UINT Type;
    UINT MaxCount;
    UINT InitialCount;
    UINT Reserved[14];
    D3DKMT_HANDLE hSyncObject;
};
static_assert(sizeof(D3DKMT_CREATESYNCHRONIZATIONOBJECT) == 76);

struct D3DKMT_CREATESYNCHRONIZATIONOBJECT2 {
    D3DKMT_HANDLE hDevice;
    UINT Padding0;
    UINT Type;
    UINT Flags;
    HANDLE Event;
    UINT Reserved[15];
    D3DKMT_HANDLE SharedHandle;
    UINT Padding1;
    D3DKMT_HANDLE hSyncObject;
    UINT Padding2;
};
static_assert(sizeof(D3DKMT_CREATESYNCHRONIZATIONOBJECT2) == 96 &&
              offsetof(D3DKMT_CREATESYNCHRONIZATIONOBJECT2, Event) == 16 &&
              offsetof(D3DKMT_CREATESYNCHRONIZATIONOBJECT2, hSyncObject) == 88);

struct D3DKMT_DESTROYSYNCHRONIZATIONOBJECT {
    D3DKMT_HANDLE hSyncObject;
};

struct D3DKMT_SIGNALSYNCHRONIZATIONOBJECT {
    D3DKMT_HANDLE hContext;
    UINT ObjectCount;
    D3DKMT_HANDLE ObjectHandleArray[kMaxSyncObjectsPerCall];
    UINT Flags;
};
static_assert(sizeof(D3DKMT_SIGNALSYNCHRONIZATIONOBJECT) == 140);

struct D3DKMT_WAITFORSYNCHRONIZATIONOBJECT {
    D3DKMT_HANDLE hContext;
    UINT ObjectCount;
    D3DKMT_HANDLE ObjectHandleArray[kMaxSyncObjectsPerCall];
};
static_assert(sizeof(D3DKMT_WAITFORSYNCHRONIZATIONOBJECT) == 136);

// Entry points

template <typename Arguments>
using KmtThunk = KmtStatus(APIENTRY*)(Arguments*);

struct KmtEntryPoints {
    KmtThunk<D3DKMT_OPENADAPTERFROMHDC> openAdapterFromHdc;
    KmtThunk<D3DKMT_OPENADAPTERFROMLUID> openAdapterFromLuid;  // Windows 8 and later
    KmtThunk<D3DKMT_CLOSEADAPTER> closeAdapter;
    KmtThunk<D3DKMT_QUERYADAPTERINFO> queryAdapterInfo;
    KmtThunk<D3DKMT_ESCAPE> escape;
    KmtThunk<D3DKMT_CREATEDEVICE> createDevice;
    KmtThunk<D3DKMT_DESTROYDEVICE> destroyDevice;
    KmtThunk<D3DKMT_CREATECONTEXT> createContext;
    KmtThunk<D3DKMT_DESTROYCONTEXT> destroyContext;
    KmtThunk<D3DKMT_CREATEALLOCATION> createAllocation;
    KmtThunk<D3DKMT_DESTROYALLOCATION> destroyAllocation;
    KmtThunk<D3DKMT_OPENRESOURCE> openResource;
    KmtThunk<D3DKMT_QUERYRESOURCEINFO> queryResourceInfo;
    KmtThunk<D3DKMT_LOCK> lock;
    KmtThunk<D3DKMT_UNLOCK> unlock;
    KmtThunk<D3DKMT_RENDER> render;
    KmtThunk<D3DKMT_CREATESYNCHRONIZATIONOBJECT> createSynchronizationObject;
    KmtThunk<D3DKMT_DESTROYSYNCHRONIZATIONOBJECT> destroySynchronizationObject;
    KmtThunk<D3DKMT_SIGNALSYNCHRONIZATIONOBJECT> signalSynchronizationObject;
    KmtThunk<D3DKMT_WAITFORSYNCHRONIZATIONOBJECT> waitForSynchronizationObject;
    KmtThunk<D3DKMT_CREATESYNCHRONIZATIONOBJECT2> createSynchronizationObject2;
};

}  // namespace QUARN
