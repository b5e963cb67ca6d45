// Adapters, devices, and what tests ask of the driver as a whole.

#include "sim/driver/driver.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "lumo/lumo.h"

namespace sim::driver {
namespace {

// What the driver's installer would have left in the registry.
void Install(const AdapterDescription& adapter) {
    constexpr std::string_view kMachinePrefix = "\\REGISTRY\\MACHINE\\";
    if (adapter.name.empty() && adapter.driverVersion.empty()) return;
    // The length is bounded by the array, so a path that fills it without a terminator is still
    // read correctly.
    std::string path(adapter.info.registryPath, strnlen(adapter.info.registryPath, sizeof(adapter.info.registryPath)));
    // The key is opened relative to HKEY_LOCAL_MACHINE, so "\REGISTRY\MACHINE\A\B" has to become
    // "A\B".
    if (path.starts_with(kMachinePrefix)) path.erase(0, kMachinePrefix.size());
    const std::u16string wideName(adapter.name.begin(), adapter.name.end());

    HKEY key;
    // A volatile key does not outlast a restart of the system. If it cannot be created, the
    // adapter opens all the same, without these values.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return;
    }
    const auto write = [&](const char* name, DWORD type, const auto& text) {
        if (text.empty()) return;
        RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                       (text.size() + 1) * sizeof(text[0]));
    };
    write("HardwareInformation.AdapterString", REG_BINARY, wideName);
    write("DriverVersion", REG_SZ, adapter.driverVersion);
    RegCloseKey(key);
}

}  // namespace

Driver& Driver::Instance() {
    // The object is never deleted, because the detached thread of its completion event goes on
    // using it until the process ends.
    static Driver* const instance = new Driver;
    return *instance;
}

// Made on first use, so that a program that only asks about the device starts no thread.
gpu::Gpu& Driver::Gpu() {
    // This does not depend on m_mutex, since callers arrive both with it, as in Render, and
    // without it, as in WaitForGpuToLeave.
    std::call_once(m_gpuMade, [this] {
        m_gpu = std::make_unique<gpu::Gpu>();
        m_gpu->SetFaultHandler([this](const std::string& message) { ReportFault(message); });
    });
    return *m_gpu;
}

// No value is used twice, for any kind of object, so a stale or mixed-up handle is always refused.
D3DKMT_HANDLE Driver::NewHandle() { return m_lastHandle += 2; }

KmtStatus Driver::OpenAdapter(D3DKMT_HANDLE& handle) {
    const std::lock_guard lock(m_mutex);
    const char* const name = std::getenv("QUARN_SIM_ADAPTER");
    try {
        // An adapter set by SetAdapter wins over the variable, and an unset or empty variable
        // means "kov8". The choice is made anew at each opening and then applies to the handles
        // opened earlier as well. An unknown name throws before the assignment, so the former
        // adapter stays.
        m_adapter = m_chosenAdapter ? *m_chosenAdapter : NamedAdapter(name && *name ? name : "kov8");
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "QUARN_SIM_ADAPTER: %s\n", error.what());
        return kUnsuccessful;
    }
    Install(m_adapter);
    LumoInitGlobalContext(m_adapter.info.platform, m_adapter.info.sku, m_adapter.info.workarounds, 0);
    handle = *m_adapters.insert(NewHandle()).first;
    return kKmtSuccess;
}

KmtStatus Driver::OpenAdapterFromHdc(D3DKMT_OPENADAPTERFROMHDC& open) {
    if (!open.hDc) return kInvalidParameter;
    // The identifier is invented, but it must not be all zero, as OpenAdapterFromLuid refuses
    // that. Any other value opens the same adapter.
    open.AdapterLuid = {1, 0};
    open.VidPnSourceId = 0;
    return OpenAdapter(open.hAdapter);
}

KmtStatus Driver::OpenAdapterFromLuid(D3DKMT_OPENADAPTERFROMLUID& open) {
    if (open.AdapterLuid.LowPart == 0 && open.AdapterLuid.HighPart == 0) return kInvalidParameter;
    return OpenAdapter(open.hAdapter);
}

KmtStatus Driver::CloseAdapter(D3DKMT_CLOSEADAPTER& close) {
    const std::lock_guard lock(m_mutex);
    return m_adapters.erase(close.hAdapter) ? kKmtSuccess : kInvalidHandle;
}

KmtStatus Driver::QueryAdapterInfo(D3DKMT_QUERYADAPTERINFO& query) {
    const std::lock_guard lock(m_mutex);
    if (!m_adapters.contains(query.hAdapter)) return kInvalidHandle;
    if (query.Type != KMTQAITYPE_UMDRIVERPRIVATE || query.PrivateDriverDataSize != CAdapterInfo::kWireSize) {
        return kInvalidParameter;
    }
    std::memcpy(query.pPrivateDriverData, &m_adapter.info, CAdapterInfo::kWireSize);
    return kKmtSuccess;
}

KmtStatus Driver::CreateDevice(D3DKMT_CREATEDEVICE& create) {
    const std::lock_guard lock(m_mutex);
    if (!m_adapters.contains(create.hAdapter)) return kInvalidHandle;
    create.hDevice = *m_devices.insert(NewHandle()).first;
    return kKmtSuccess;
}

KmtStatus Driver::DestroyDevice(D3DKMT_DESTROYDEVICE& destroy) {
    const std::lock_guard lock(m_mutex);
    // Only the device's handle goes. Allocations and contexts record no device here and are
    // destroyed by calls of their own.
    return m_devices.erase(destroy.hDevice) ? kKmtSuccess : kInvalidHandle;
}

void Driver::SetAdapter(const AdapterDescription& adapter) {
    const std::lock_guard lock(m_mutex);
    m_chosenAdapter = adapter;
}

LiveCounts Driver::CountLive() {
    const std::lock_guard lock(m_mutex);
    LiveCounts counts{.allocations = static_cast<int>(m_allocations.size()),
                      .contexts = static_cast<int>(m_contexts.size()),
                      .syncObjects = static_cast<int>(m_syncObjects.size()),
                      .workQueues = static_cast<int>(m_workQueues.size())};
    for (const auto& [handle, allocation] : m_allocations) {
        counts.locks += allocation.locks;
        // Shared storage for which Alias succeeded without a range is not counted, because its
        // aliasRange stays null.
        counts.aliases += allocation.aliasRange != nullptr;
    }
    return counts;
}

void Driver::SetFaultHandler(gpu::Gpu::FaultHandler handler) {
    const std::lock_guard lock(m_faultMutex);
    m_faultHandler = std::move(handler);
}

void Driver::ReportFault(const std::string& message) {
    // This mutex is separate from m_mutex, so a fault can be reported while another thread is
    // inside a driver call. It is held while the handler runs, so threads report one at a time and
    // a change of handler waits for the running one.
    const std::lock_guard lock(m_faultMutex);
    if (m_faultHandler) return m_faultHandler(message);
    std::fprintf(stderr, "Quarn simulator: %s\n", message.c_str());
    std::abort();
}

}  // namespace sim::driver
