// Kernel-mode contexts, submission and synchronisation objects.

#include <cstdio>
#include <string>
#include <utility>

#include "instrumentation/debug_settings.h"
#include "shared/source/checked_math.h"
#include "shared/source/platform.h"
#include "windows/headers/kmd_packets.h"
#include "windows/headers/os_interface.h"
#include "windows/source/try_twice.h"

namespace QUARN {

// A record whose context was never created has a handle of 0, for which DestroyContext succeeds
// without calling the kernel.
CKmdContextRecord::~CKmdContextRecord() {
    TryTwice([&] { return OsInterfaceInstance.DestroyContext(*this); });
}

CSyncObjectRecord::~CSyncObjectRecord() {
    TryTwice([&] { return OsInterfaceInstance.DestroySyncObjects(*this); });
}

// The driver is given the address of contextWord inside the record, so the record must not move
// while the context exists. If the call fails, the handle, buffers and lists in the record stay
// unchanged.
bool COCLOSInterface::CreateContext(CKmdContextRecord& context) const {
    KmdContextCreationData data{.contextWordAddress = AddressOf(&context.contextWord),
                                .processId = GetCurrentProcessId()};
    D3DKMT_CREATECONTEXT create{.hDevice = m_device,
                                .pPrivateDriverData = &data,
                                .PrivateDriverDataSize = sizeof(data),
                                .ClientHint = D3DKMT_CLIENTHINT_OPENGL};
    if (m_kmt.createContext(&create) != kKmtSuccess) return false;

    context.handle = create.hContext;
    context.commandBuffer = static_cast<uint8_t*>(create.pCommandBuffer);
    context.commandBufferSize = create.CommandBufferSize;
    context.allocationList = create.pAllocationList;
    context.allocationListSize = create.AllocationListSize;
    context.patchLocationList = create.pPatchLocationList;
    context.patchLocationListSize = create.PatchLocationListSize;
    // Nonzero in exactly the cases in which UsesPatchFreeContexts returns true, so the two
    // conditions have to be changed together.
    context.contextFlag = m_adapterInfo.Has(SkuFeature::PatchFreeContexts) ? DebugSettingsInstance.KmdContextFlag : 0;

    if (DebugSettingsInstance.ReportContextNotes == 1) {
        if (m_adapterInfo.Has(SkuFeature::IoMmu)) std::fputs(" IoMMU Enabled by KMD.  In Adv Context Mode \n", stdout);
        if (m_adapterInfo.Has(SkuFeature::L3Coherency)) std::fputs("L3 coherency enabled \n", stdout);
    }
    return true;
}

// The handle is cleared only on success, which lets the destructor try again with the same one.
bool COCLOSInterface::DestroyContext(CKmdContextRecord& context) const {
    D3DKMT_DESTROYCONTEXT destroy{context.handle};
    if (context.handle != 0 && m_kmt.destroyContext(&destroy) != kKmtSuccess) return false;
    context.handle = 0;
    return true;
}

bool COCLOSInterface::Render(D3DKMT_RENDER& arguments) const {
    // The flag is added to the caller's own structure and is still set there after the call.
    if (DebugSettingsInstance.NullHardware) arguments.Flags |= kRenderNullRendering;
    return m_kmt.render(&arguments) == kKmtSuccess;
}

// The event is written only on success.
bool COCLOSInterface::EscapeContextInfo(D3DKMT_HANDLE context, HANDLE& completionEvent) const {
    ContextInfoPacket packet{.process = reinterpret_cast<intptr_t>(GetCurrentProcess())};
    if (!Escapes().Send(packet, 0, context)) return false;
    completionEvent = packet.completionEvent;
    return true;
}

bool COCLOSInterface::GetGpuCpuTimestamps(GpuCpuTimestamps& timestamps) const {
    constexpr double kNanosecondsPerSecond = 1e9;
    // Names no device, because the timestamps are asked of the adapter alone.
    const EscapeChannel adapterOnly{.adapter = m_adapter, .escape = m_kmt.escape};
    TimestampPacket packet;
    // A frequency of 0 would make the division below meaningless, so it counts as failure.
    if (!adapterOnly.Send(packet) || packet.hostFrequency == 0) return false;
    timestamps.gpuTicks = packet.gpuTicks;
    // At 10000000 ticks per second a tick lasts 100 ns, so 50 ticks give 5000 ns. Calculating in
    // double avoids the overflow that ticks times 1e9 could cause in 64 bits, at the price of
    // rounding large values.
    timestamps.hostNanoseconds =
        static_cast<uint64_t>(packet.hostTicks * (kNanosecondsPerSecond / packet.hostFrequency));
    return true;
}

// A failure halfway leaves the objects made so far in the record, whose destructor then releases
// them.
bool COCLOSInterface::CreateSyncObjects(CSyncObjectRecord& record, D3DKMT_HANDLE device) const {
    constexpr UINT kSemaphoreLimit = 32;
    D3DKMT_CREATESYNCHRONIZATIONOBJECT semaphore{
        .hDevice = device, .Type = D3DDDI_SEMAPHORE, .MaxCount = kSemaphoreLimit};
    if (m_kmt.createSynchronizationObject(&semaphore) != kKmtSuccess) return false;
    record.semaphore = semaphore.hSyncObject;

    const std::string name = PlatformInstance.MakeUniqueEventName();
    // The array starts as zeros and one byte longer than the name, which supplies the terminator
    // that copy doesn't write.
    record.eventName = std::make_unique<char[]>(name.size() + 1);
    name.copy(record.eventName.get(), name.size());
    // With manual reset the event stays signalled until it is reset, so a late waiter still sees
    // it. It has to exist before the notification object below is tied to it.
    record.event = CreateEventA(nullptr, /*manualReset=*/TRUE, /*initialState=*/FALSE, record.eventName.get());
    if (!record.event) return false;

    D3DKMT_CREATESYNCHRONIZATIONOBJECT2 notification{
        .hDevice = device, .Type = D3DDDI_CPU_NOTIFICATION, .Event = record.event};
    if (m_kmt.createSynchronizationObject2(&notification) != kKmtSuccess) return false;
    record.cpuNotification = notification.hSyncObject;
    return true;
}

// Stops at the first object that can't be destroyed. Those already gone are 0, so a second call
// skips them and carries on. The event is closed last, once the notification object that refers to
// it is gone.
bool COCLOSInterface::DestroySyncObjects(CSyncObjectRecord& record) const {
    for (D3DKMT_HANDLE* object : {&record.semaphore, &record.cpuNotification}) {
        D3DKMT_DESTROYSYNCHRONIZATIONOBJECT destroy{*object};
        if (*object != 0 && m_kmt.destroySynchronizationObject(&destroy) != kKmtSuccess) return false;
        *object = 0;
    }
    if (record.event) CloseHandle(std::exchange(record.event, nullptr));
    return true;
}

// One call signals both: the semaphore releases waiting contexts, and the notification object sets
// the event for the CPU.
bool COCLOSInterface::SignalSyncObjects(const CSyncObjectRecord& record, D3DKMT_HANDLE context) const {
    D3DKMT_SIGNALSYNCHRONIZATIONOBJECT signal{
        .hContext = context, .ObjectCount = 2, .ObjectHandleArray = {record.semaphore, record.cpuNotification}};
    return m_kmt.signalSynchronizationObject(&signal) == kKmtSuccess;
}

// The wait is queued on the context stored in the record, which has to be set beforehand. It holds
// back that context's later work and not the calling thread.
bool COCLOSInterface::WaitForSyncObject(CSyncObjectRecord& record) const {
    D3DKMT_WAITFORSYNCHRONIZATIONOBJECT wait{
        .hContext = record.context, .ObjectCount = 1, .ObjectHandleArray = {record.semaphore}};
    if (m_kmt.waitForSynchronizationObject(&wait) != kKmtSuccess) return false;
    record.waited = true;
    return true;
}

// The order of the arguments to wglShareLists matters: the new, still empty context joins the
// lists of the application's context. If sharing fails, the new context is deleted, so a result
// that isn't null always shares.
HGLRC COCLOSInterface::CreateSharedGLContext(HDC deviceContext, HGLRC applicationContext) {
    const HGLRC context = wglCreateContext(deviceContext);
    if (!context || wglShareLists(applicationContext, context)) return context;
    wglDeleteContext(context);
    return nullptr;
}

}  // namespace QUARN
