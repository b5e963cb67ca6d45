#pragma once

#include <CL/cl.h>

#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "shared/source/context_properties.h"
#include "shared/source/critical_section.h"
#include "shared/source/device.h"
#include "shared/source/handle.h"
#include "shared/source/info_writer.h"
#include "shared/source/internal_ref.h"
#include "shared/source/locked_map.h"
#include "shared/source/worker_thread.h"

namespace QUARN {

class COCLHostCommandQueue;

using ContextNotifyFunction = void(CL_CALLBACK*)(const char* text, const void* data, size_t size, void* userData);

// The one platform. It lives from load to unload, opens the adapter on first use, and owns the device and every
// context. Start-up, the making of contexts and the choice of one to destroy run under ApiLock.
class COCLPlatform {
public:
    // Stand-ins for the embedded programs, taken under the setting AlternateBuiltinBinaries.
    struct OverrideBinaries {
        std::vector<uint8_t> copyKernels;
        std::vector<uint8_t> motionEstimationKernels;
    };

    COCLPlatform();
    ~COCLPlatform();

    // True once the platform is ready. After a failure the next call tries again.
    bool Initialize();
    bool IsInitialized() const { return m_initialized; }
    // Runs at unload, when no application thread calls any more. It takes the remaining contexts with it.
    void Shutdown();

    cl_platform_id Handle() { return &m_handle; }
    // Only for an initialised platform, which any live context proves.
    const COCLDevice& Device() const { return *m_device; }
    // The outermost lock of every host queue, so that work on one queue sees the events of the others stand still.
    CCriticalSection& EventMapLock() { return m_eventMapLock; }
    OverrideBinaries& Overrides() { return m_overrides; }
    bool IsKernelProfilingSupported() const;
    std::string MakeUniqueEventName();

    cl_int GetPlatformInfo(cl_platform_info param, const CInfoWriter& info) const;
    cl_int GetDeviceIDs(cl_device_type type, cl_device_id* devices, cl_uint* deviceCount) const;
    cl_int GetDeviceInfo(cl_device_id device, cl_device_info param, const CInfoWriter& info) const;

    // Contexts
    cl_int CreateContext(const cl_context_properties* properties, std::span<const cl_device_id> devices,
                         ContextNotifyFunction notify, void* userData, cl_context& context);
    cl_int CreateContextFromType(const cl_context_properties* properties, cl_device_type type,
                                 ContextNotifyFunction notify, void* userData, cl_context& context);
    cl_int ParseContextProperties(const cl_context_properties* properties, ContextPropertyRecord& record);
    // The live context that the handle names, or null. The handle is read only when it is registered.
    COCLContext* FindContext(cl_context handle) const;
    // Destroys the context if it is still registered and nothing holds it any more. Never under a lock of the runtime.
    void DestroyContextIfUnused(cl_context handle);
    // A use of every host queue of every context, for a wait that looks at the room of the whole process. Under the
    // event-map lock, under which no queue leaves its context's map.
    std::vector<InternalRef<COCLHostCommandQueue>> TakeUsesOfHostQueues() const;

    // Sharing device discovery
    // Each succeeds when the application's graphics object belongs to this platform's one device.
    cl_int GetGLContextInfoKHR(const cl_context_properties* properties, cl_uint param, const CInfoWriter& info);
    static cl_int GetDeviceIDsFromD3D10KHR(cl_uint source, void* object, cl_uint set);
    static cl_int GetDeviceIDsFromD3D11KHR(cl_uint source, void* object, cl_uint set);
    static cl_int GetDeviceIDsFromDX9ZORVA(cl_uint source, void* object, cl_uint set);
    static cl_int GetDeviceIDsFromMediaAdapterKHR(cl_uint count, const cl_uint* types, void* const* adapters,
                                                  cl_uint set);

private:
    bool StartUp();
    bool SendAddressRange() const;
    std::unique_ptr<COCLContext> TakeContextIfUnused(cl_context handle);
    void DestroyContext(std::unique_ptr<COCLContext> context);
    // Under the registry's lock.
    void CloseEndedWorkerThreads();
    cl_int LoadBuiltIns(COCLContext& context);

    // Built-in programs
    cl_int LoadBuiltInCopyKernels(COCLContext& context);
    cl_int LoadBuiltInMotionEstimationKernels(COCLContext& context);
    cl_int LoadSchedulerKernels(COCLContext& context);
    cl_int LoadDummyKernel(COCLContext& context);

    _cl_platform_id m_handle;
    std::atomic<bool> m_initialized = false;
    std::unique_ptr<COCLDevice> m_device;
    OverrideBinaries m_overrides;
    CCriticalSection m_eventMapLock;
    std::atomic<uint32_t> m_eventNameCounter = 0;
    CLockedMap<cl_context, std::unique_ptr<COCLContext>> m_contexts;
    // The threads of workers that destroyed their own contexts, until they have ended. Under the registry's lock, so
    // that unload finds each context's worker either with its context or here.
    std::vector<WorkerThread> m_endedWorkerThreads;
};

// Serialises start-up, the creation of objects, and the release of contexts.
extern CCriticalSection ApiLock;
extern COCLPlatform PlatformInstance;

// The cl_platform_id that the application sees.
inline cl_platform_id PlatformHandle() { return PlatformInstance.Handle(); }

}  // namespace QUARN
