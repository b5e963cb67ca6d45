/*
 * Reaches the kernel-mode driver through the thunks of gdi32.dll, looked up by name at each call.
 * The constructor opens an adapter, passes its description to LUMO and makes the one device that
 * surfaces and contexts use.
 */
#include "sim/graphics/kernel_device.h"

#include <bit>

#include "lumo/lumo.h"
#include "windows/headers/adapter_info.h"

namespace sim::graphics {

using namespace QUARN;

const KernelDevice& KernelDevice::Get() {
    // Made once even when threads race. If the constructor throws, the next call tries again.
    static const KernelDevice device;
    return device;
}

KernelDevice::KernelDevice() : m_driver(LoadLibraryA("gdi32.dll")) {
    D3DKMT_OPENADAPTERFROMLUID open{.AdapterLuid = {1, 0}};
    Call("D3DKMTOpenAdapterFromLuid", open);

    CAdapterInfo adapter{};
    D3DKMT_QUERYADAPTERINFO query{open.hAdapter, KMTQAITYPE_UMDRIVERPRIVATE, &adapter, CAdapterInfo::kWireSize};
    Call("D3DKMTQueryAdapterInfo", query);
    LumoInitGlobalContext(adapter.platform, adapter.sku, adapter.workarounds, 0);

    D3DKMT_CREATEDEVICE create{.hAdapter = open.hAdapter};
    Call("D3DKMTCreateDevice", create);
    m_device = create.hDevice;
}

// A thunk that does not exist counts as a failure. `arguments` must point to that thunk's own
// structure, which nothing checks.
bool KernelDevice::TryCall(const char* thunk, void* arguments) const {
    const auto function = std::bit_cast<KmtThunk<void>>(GetProcAddress(m_driver, thunk));
    return function && function(arguments) == kKmtSuccess;
}

}  // namespace sim::graphics
