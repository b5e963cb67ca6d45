// Start-up of the driver interface: the thunks, the choice of the adapter, and the kernel-mode device.

#include "windows/headers/os_interface.h"

#include <dxgi.h>

#include <algorithm>
#include <string_view>

#include "instrumentation/debug_settings.h"
#include "lumo/lumo.h"
#include "shared/source/scope_guard.h"
#include "windows/headers/work_queue_table.h"

namespace QUARN {

// Constant initialisation is guaranteed here, so a static initialiser in another file already
// finds a constructed object. The destructors of the resource, context and sync records reach the
// driver through this instance, so it has to outlive them.
constinit COCLOSInterface OsInterfaceInstance;

namespace {

constexpr uint32_t kLumoLibraryFlags = 1;

// The template serves both sources of the text: DXGI gives wide characters, GDI gives narrow ones.
// The text ends at the first null character, so what follows it in the array can't match. A name
// counts anywhere in the text, with upper and lower case kept apart.
template <typename Character, size_t kSize>
bool NamesOurAdapter(const Character (&description)[kSize]) {
    const std::ranges::subrange text(description, std::ranges::find(description, Character{}));
    const auto contains = [&](std::string_view name) { return !std::ranges::search(text, name).empty(); };
    return contains("Zorva") || contains("Citrix");
}

// Takes the first match in the order of enumeration. The loop ends by itself, because
// EnumAdapters1 fails once the index passes the last adapter.
std::optional<LUID> FindDxgiAdapter() {
    IDXGIFactory1* factory = nullptr;
    if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory))) || !factory) return {};
    const ScopeGuard releaseFactory([&] { factory->Release(); });

    IDXGIAdapter1* adapter = nullptr;
    for (UINT index = 0; SUCCEEDED(factory->EnumAdapters1(index, &adapter)); ++index) {
        DXGI_ADAPTER_DESC1 description{};
        const bool matches = SUCCEEDED(adapter->GetDesc1(&description)) && NamesOurAdapter(description.Description);
        // Released before the result is looked at, so that the matching adapter gives up its
        // reference as well. The description is a copy and stays readable.
        adapter->Release();
        if (matches) return description.AdapterLuid;
    }
    return {};
}

std::optional<DISPLAY_DEVICEA> FindDisplayDevice() {
    for (DWORD index = 0;; ++index) {
        // The size field has to be filled before the call, and a fresh structure for each index
        // keeps nothing of the previous device.
        DISPLAY_DEVICEA device{.cb = sizeof(device)};
        if (!EnumDisplayDevicesA(nullptr, index, &device, 0)) return {};
        if (NamesOurAdapter(device.DeviceString)) return device;
    }
}

// The fallback covers a missing key, a missing value and one wider than four bytes, for which the
// query fails with ERROR_MORE_DATA.
DWORD ReadSchedulerRegistryDword(const char* name, DWORD fallback) {
    constexpr const char* kSchedulerKey = "System\\CurrentControlSet\\Control\\GraphicsDrivers\\Scheduler";
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSchedulerKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return fallback;
    DWORD value = fallback;
    DWORD size = sizeof(value);
    const LSTATUS status = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    // The status decides and not the content of value, which a failed query may have changed.
    return status == ERROR_SUCCESS ? value : fallback;
}

// The range test relies on the families from Kov7 to Kov10 being declared in ascending order. A
// known family is still refused if its SKU has compute switched off.
bool IsSupported(const CAdapterInfo& adapter) {
    const RenderCoreFamily family = adapter.Family();
    const bool known =
        (family >= RenderCoreFamily::Kov7 && family <= RenderCoreFamily::Kov10) || family == RenderCoreFamily::Next;
    return known && !adapter.Has(SkuFeature::ComputeUnsupported);
}

bool IsWindows8OrLater() { return COCLOSInterface::GetOsVersionClass() >= OsVersionClass::Windows8; }

}  // namespace

// Pairs compare by major and then by minor number: 6.3 and 10.0 both reach Windows8, 6.1 is
// Windows7, and 6.0 falls to BeforeWindows7. Windows may report 6.2 to a program whose manifest
// doesn't name a later system, which does no harm here because everything from 6.2 on is one
// class.
OsVersionClass COCLOSInterface::GetOsVersionClass() {
    OSVERSIONINFOA info{.dwOSVersionInfoSize = sizeof(info)};
    if (!GetVersionExA(&info)) return OsVersionClass::Unknown;
    using Version = std::pair<DWORD, DWORD>;
    const Version version{info.dwMajorVersion, info.dwMinorVersion};
    if (version >= Version{6, 2}) return OsVersionClass::Windows8;
    return version == Version{6, 1} ? OsVersionClass::Windows7 : OsVersionClass::BeforeWindows7;
}

// The order matters, since OpenAdapter calls through the pointers that ResolveThunks fills.
bool COCLOSInterface::LoadKmtEntryPoints() { return ResolveThunks() && OpenAdapter(); }

// The memory size limits which images may be tiled, and the SVM trait decides whether buffers over
// host memory are shared, so both affect only allocations made after this call.
void COCLOSInterface::SetDeviceTraits(uint64_t globalMemorySize, bool supportsSvm) {
    m_globalMemorySize = globalMemorySize;
    m_supportsSvm = supportsSvm;
}

bool COCLOSInterface::UsesPatchFreeContexts() const {
    return m_adapterInfo.Has(SkuFeature::PatchFreeContexts) && DebugSettingsInstance.KmdContextFlag != 0;
}

// The chain stops at the first missing export and leaves the later pointers as they were. The LUID
// variant is demanded only from Windows 8 on, so its absence doesn't fail the start on Windows 7.
bool COCLOSInterface::ResolveThunks() {
    m_gdiModule = LoadLibraryA("gdi32.dll");
    if (!m_gdiModule) return false;
    // The type of each pointer is deduced from the member it is stored in, so a new entry needs
    // only a member and the export's name.
    const auto resolve = [&]<typename Thunk>(Thunk& thunk, const char* name) {
        thunk = reinterpret_cast<Thunk>(reinterpret_cast<void*>(GetProcAddress(m_gdiModule, name)));
        return thunk != nullptr;
    };
    // clang-format off
    return resolve(m_kmt.openAdapterFromHdc, "D3DKMTOpenAdapterFromHdc") &&
           (!IsWindows8OrLater() || resolve(m_kmt.openAdapterFromLuid, "D3DKMTOpenAdapterFromLuid")) &&
           resolve(m_kmt.queryAdapterInfo, "D3DKMTQueryAdapterInfo") &&
           resolve(m_kmt.closeAdapter, "D3DKMTCloseAdapter") &&
           resolve(m_kmt.createDevice, "D3DKMTCreateDevice") &&
           resolve(m_kmt.destroyDevice, "D3DKMTDestroyDevice") &&
           resolve(m_kmt.createContext, "D3DKMTCreateContext") &&
           resolve(m_kmt.destroyContext, "D3DKMTDestroyContext") &&
           resolve(m_kmt.createAllocation, "D3DKMTCreateAllocation") &&
           resolve(m_kmt.destroyAllocation, "D3DKMTDestroyAllocation") &&
           resolve(m_kmt.lock, "D3DKMTLock") &&
           resolve(m_kmt.unlock, "D3DKMTUnlock") &&
           resolve(m_kmt.render, "D3DKMTRender") &&
           resolve(m_kmt.escape, "D3DKMTEscape") &&
           resolve(m_kmt.openResource, "D3DKMTOpenResource") &&
           resolve(m_kmt.queryResourceInfo, "D3DKMTQueryResourceInfo") &&
           resolve(m_kmt.createSynchronizationObject, "D3DKMTCreateSynchronizationObject") &&
           resolve(m_kmt.destroySynchronizationObject, "D3DKMTDestroySynchronizationObject") &&
           resolve(m_kmt.signalSynchronizationObject, "D3DKMTSignalSynchronizationObject") &&
           resolve(m_kmt.waitForSynchronizationObject, "D3DKMTWaitForSynchronizationObject") &&
           resolve(m_kmt.createSynchronizationObject2, "D3DKMTCreateSynchronizationObject2");
    // clang-format on
}

bool COCLOSInterface::OpenAdapter() {
    const COCLDebugSettings& settings = DebugSettingsInstance;
    // Below Windows 8 the setting has no effect, because the LUID thunk was not resolved there.
    const bool useDxgi = settings.UseDxgiAdapterEnumeration && IsWindows8OrLater();
    if (!(useDxgi ? OpenAdapterThroughDxgi() : OpenAdapterThroughGdi())) return false;

    // The kernel-mode driver writes straight into m_adapterInfo, and the size passed is kWireSize,
    // not the size of the class. Every later test of a feature or workaround reads this answer.
    D3DKMT_QUERYADAPTERINFO query{m_adapter, KMTQAITYPE_UMDRIVERPRIVATE, &m_adapterInfo, CAdapterInfo::kWireSize};
    if (m_kmt.queryAdapterInfo(&query) != kKmtSuccess) return false;
    // Has to come before LumoInitGlobalContext, which is handed the SKU table.
    if (settings.StandaloneBatchMode) m_adapterInfo.sku.Set(SkuFeature::Tier1);
    if (!IsSupported(m_adapterInfo) && !settings.AllowUnsupportedAdapter) return false;
    m_adapterOpened = true;

    if (!CreateDevice()) return false;
    LumoInitGlobalContext(m_adapterInfo.platform, m_adapterInfo.sku, m_adapterInfo.workarounds, kLumoLibraryFlags);
    // A table that already exists is kept, so running through here again doesn't replace it.
    if (IsPollingMode() && !m_workQueues) {
        m_workQueues = new (std::nothrow) CWorkQueueTable;
        if (!m_workQueues) return false;
    }
    StartInstrumentation();
    return true;
}

bool COCLOSInterface::OpenAdapterThroughDxgi() {
    const std::optional<LUID> luid = FindDxgiAdapter();
    if (!luid) return false;
    D3DKMT_OPENADAPTERFROMLUID open{.AdapterLuid = *luid};
    if (m_kmt.openAdapterFromLuid(&open) != kKmtSuccess) return false;
    m_adapter = open.hAdapter;
    return true;
}

// The display context is closed if the adapter can't be opened. On success it is kept in
// m_displayContext.
bool COCLOSInterface::OpenAdapterThroughGdi() {
    const std::optional<DISPLAY_DEVICEA> device = FindDisplayDevice();
    if (!device) return false;
    D3DKMT_OPENADAPTERFROMHDC open{.hDc = CreateDCA(nullptr, device->DeviceName, nullptr, nullptr)};
    if (!open.hDc) return false;
    if (m_kmt.openAdapterFromHdc(&open) != kKmtSuccess) {
        DeleteDC(open.hDc);
        return false;
    }
    m_displayContext = open.hDc;
    m_adapter = open.hAdapter;
    return true;
}

// A missing registry value counts as 1, so from Windows 8 on the flag is set unless
// EnablePreemption is present and 0. Before Windows 8 the registry isn't read at all.
bool COCLOSInterface::CreateDevice() {
    D3DKMT_CREATEDEVICE create{.hAdapter = m_adapter};
    // A scheduler that can preempt need not reset the GPU under a long kernel.
    if (IsWindows8OrLater() && ReadSchedulerRegistryDword("EnablePreemption", 1) != 0) {
        create.Flags |= kDeviceDisableGpuTimeout;
    }
    if (m_kmt.createDevice(&create) != kKmtSuccess) return false;
    m_device = create.hDevice;
    return true;
}

}  // namespace QUARN
