/*
 * Brings the one platform up on first use, takes it down at unload, and answers the platform and
 * device queries. Initialize runs StartUp under ApiLock: the debug settings come first, then the
 * adapter, the device made from it, and last the compiler interface. The queries go straight to
 * m_device, so they need an earlier start-up that succeeded. Shutdown stops the reuse of pages,
 * empties the registry of contexts under its lock, and destroys what it took out after letting the
 * lock go.
 */
#include "shared/source/platform.h"

#include <CL/cl_ext.h>
#include <windows.h>

#include "instrumentation/counters.h"
#include "instrumentation/debug_settings.h"
#include "lumo/escapes.h"
#include "program/compiler_interface.h"
#include "shared/source/checked_math.h"
#include "shared/source/context.h"
#include "shared/source/page_reserve.h"
#include "shared/source/target.h"
#include "shared/source/text.h"
#include "windows/headers/os_interface.h"

namespace QUARN {
namespace {

std::string_view BuiltInKernelNames(RenderCoreFamily family) {
    switch (family) {
    case RenderCoreFamily::Kov7:
    case RenderCoreFamily::Kov7_5: return "block_motion_estimate_zorva;block_advanced_motion_estimate_check_zorva";
    case RenderCoreFamily::Kov8:
        return "block_motion_estimate_zorva;block_advanced_motion_estimate_check_zorva;erode_2d_zorva;dilate_2d_zorva;"
               "min_filter_2d_zorva;max_filter_2d_zorva;convolve_2d_zorva;minmax_2d_zorva;centroid_2d_zorva;"
               "bool_centroid_2d_zorva;bool_sum_2d_zorva";
    default: return {};
    }
}

// Rests on the order of the enumerators: a kind declared between Kov7 and Kov8 counts as supported
// without a change here.
bool IsKernelProfilingKind(DeviceKind kind) { return kind >= DeviceKind::Kov7 && kind <= DeviceKind::Kov8; }

}  // namespace

COCLPlatform::COCLPlatform() = default;

COCLPlatform::~COCLPlatform() { Shutdown(); }

bool COCLPlatform::Initialize() {
    // The flag is atomic and is set only after StartUp has returned true, so this look needs no
    // lock. The second look, under the lock, catches a start-up that another thread finished while
    // this one waited.
    if (m_initialized) return true;
    const CScopedLock lock(ApiLock);
    if (!m_initialized) IgnoreOutOfMemory([&] { m_initialized = StartUp(); });
    return m_initialized;
}

bool COCLPlatform::StartUp() {
    DebugSettingsInstance.SetDefaults();
    // After the defaults, which would overwrite what the hook sets, and before the first setting
    // is read.
    if (DebugSettingsHook) DebugSettingsHook(DebugSettingsInstance);
    CountersInstance.Reset();
    if (DebugSettingsInstance.BreakOnPlatformInit) RaiseBreakpoint();

    if (!OsInterfaceInstance.LoadKmtEntryPoints()) return false;
    const CAdapterInfo& adapter = OsInterfaceInstance.AdapterInfo();
    // Made anew, since the dispatch tables were not known when the library was loaded.
    m_handle = {};

    // Replaces the device of an earlier attempt that failed. A device can therefore be there while
    // the platform is not ready; only m_initialized tells.
    m_device = std::make_unique<COCLDevice>(adapter, BuiltInKernelNames(adapter.Family()));
    if (!m_device->IsSupported()) return false;
    OsInterfaceInstance.SetDeviceTraits(m_device->globalMemorySize, m_device->SupportsSvm());
    if (adapter.Has(SkuFeature::SharedAddressSpace) && !SendAddressRange()) return false;

    CompilerInterfaceInstance = CreateCompilerInterface();
    return CompilerInterfaceInstance != nullptr;
}

bool COCLPlatform::SendAddressRange() const {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    // The system names the last usable address, so one more makes a size: 0x7FFEFFFF gives
    // 0x7FFF0000. The sum is made in 64 bits, so it cannot wrap in a 32-bit process.
    const LumoAddressRange range = {
        .addressSpaceSize = uint64_t{AddressOf(system.lpMaximumApplicationAddress)} + 1,
        .patchFreeContexts = OsInterfaceInstance.UsesPatchFreeContexts(),
        .coherent = OsInterfaceInstance.AdapterInfo().Has(SkuFeature::L3Coherency),
        .localMemorySize = m_device->localMemorySize,
    };
    return LumoEscapeSetAddressRange(OsInterfaceInstance.Escapes(), range);
}

void COCLPlatform::Shutdown() {
    // Before the contexts go, so that the blocks which their commands give back meanwhile are not kept for nobody.
    StopKeepingPages();
    // Taken out first: a worker that is being stopped may still look its context up.
    CLockedMap<cl_context, std::unique_ptr<COCLContext>>::Entries contexts;
    std::vector<WorkerThread> endedWorkerThreads;
    {
        // Held for the exchange only. Were it held during the destruction below, a worker in
        // FindContext would block on it while DestroyContext tries to stop that worker.
        const auto registry = m_contexts.Lock();
        contexts = std::exchange(*registry, {});
        endedWorkerThreads = std::exchange(m_endedWorkerThreads, {});
    }
    for (auto& [handle, context] : contexts) DestroyContext(std::move(context));
    // A worker that destroyed its own context may still be on its way out of the library's code. One that does not
    // get there keeps its handles, which it may still use.
    for (WorkerThread& thread : endedWorkerThreads) {
        if (thread.AwaitEnd()) continue;
        static_cast<void>(thread.thread.release());
        static_cast<void>(thread.finished.release());
    }
    DestroyCompilerInterface(CompilerInterfaceInstance);
    if (DebugSettingsInstance.EnableCounters) IgnoreOutOfMemory([] { CountersInstance.DumpToCsv(); });
}

// The flag is tested first, since there is no device before the first start-up.
bool COCLPlatform::IsKernelProfilingSupported() const { return m_initialized && IsKernelProfilingKind(m_device->kind); }

// The counter keeps names apart within the process until its 32 bits wrap, and the thread id keeps
// them apart from those of other running processes. Thread 0x1a2c drawing number 7 gets
// QUARN_00001a2c_7.
std::string COCLPlatform::MakeUniqueEventName() {
    return FormatText("QUARN_%08x_%d", static_cast<unsigned>(GetCurrentThreadId()),
                      static_cast<int>(++m_eventNameCounter));
}

cl_int COCLPlatform::GetPlatformInfo(cl_platform_info param, const CInfoWriter& info) const {
    switch (param) {
    case CL_PLATFORM_PROFILE: return info.WriteString(kProfileName);
    case CL_PLATFORM_VERSION: return info.WriteString(m_device->Version());
    case CL_PLATFORM_NAME: return info.WriteString("Zorva(R) OpenCL Prism Graphics");
    case CL_PLATFORM_VENDOR: return info.WriteString(kVendorName);
    case CL_PLATFORM_EXTENSIONS: return info.WriteString(m_device->extensions);
    case CL_PLATFORM_ICD_SUFFIX_KHR: return info.WriteString("ZORVA");
    default: return CL_INVALID_VALUE;
    }
}

cl_int COCLPlatform::GetDeviceIDs(cl_device_type type, cl_device_id* devices, cl_uint* deviceCount) const {
    // A test of bits, so CL_DEVICE_TYPE_ALL and a mix such as CPU | GPU match as well.
    const bool found = type & (CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_DEFAULT);
    if (deviceCount) *deviceCount = found ? 1 : 0;
    // Zero names no type at all and is an error of its own; CPU alone is a proper type that finds
    // nothing here.
    if (!found) return type == 0 ? CL_INVALID_DEVICE_TYPE : CL_DEVICE_NOT_FOUND;
    if (devices) devices[0] = m_device->Id();
    return CL_SUCCESS;
}

cl_int COCLPlatform::GetDeviceInfo(cl_device_id device, cl_device_info param, const CInfoWriter& info) const {
    // The handle is compared and not read, so a stale or foreign one is refused without being
    // touched.
    return device == m_device->Id() ? m_device->GetInfo(param, info) : CL_INVALID_DEVICE;
}

}  // namespace QUARN
