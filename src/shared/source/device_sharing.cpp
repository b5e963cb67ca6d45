// Which graphics APIs one context may share with.

#include <CL/cl_d3d10.h>
#include <CL/cl_d3d11.h>
#include <CL/cl_dx9_media_sharing.h>
#include <CL/cl_ext_zorva.h>
#include <CL/cl_gl.h>

#include <algorithm>

#include "instrumentation/debug_settings.h"
#include "shared/source/context_properties.h"
#include "shared/source/device.h"

namespace QUARN {

void COCLDevice::RegisterSharingCombinations() {
    // Those that go together with OpenGL are reported in this order.
    constexpr cl_context_properties kDirect3DKeys[] = {
        CL_CONTEXT_D3D11_DEVICE_KHR,    CL_CONTEXT_D3D10_DEVICE_KHR,  CL_CONTEXT_ADAPTER_D3D9_KHR,
        CL_CONTEXT_ADAPTER_D3D9EX_KHR,  CL_CONTEXT_ADAPTER_DXVA_KHR,  CL_CONTEXT_D3D9_DEVICE_ZORVA,
        CL_CONTEXT_D3D9EX_DEVICE_ZORVA, CL_CONTEXT_DXVA_DEVICE_ZORVA,
    };

    AddSharingCombination({CL_GL_CONTEXT_KHR, CL_WGL_HDC_KHR});
    for (const cl_context_properties key : kDirect3DKeys) {
        AddSharingCombination({key});
        AddSharingCombination({key, CL_CONTEXT_INTEROP_USER_SYNC});
        if (key == CL_CONTEXT_D3D11_DEVICE_KHR || DebugSettingsInstance.EnableExtraSharingCombinations) {
            AddSimultaneousCombination({CL_GL_CONTEXT_KHR, CL_WGL_HDC_KHR, key});
            AddSharingCombination({CL_GL_CONTEXT_KHR, CL_WGL_HDC_KHR, key, CL_CONTEXT_INTEROP_USER_SYNC});
        }
    }
}

void COCLDevice::AddSharingCombination(std::initializer_list<cl_context_properties> keys) {
    uint32_t mask = 0;
    for (const cl_context_properties key : keys) mask |= ContextPropertyToSharingBit(key);
    m_sharingCombinations.push_back(mask);
}

void COCLDevice::AddSimultaneousCombination(std::initializer_list<cl_context_properties> keys) {
    AddSharingCombination(keys);
    m_simultaneousInterops.insert(m_simultaneousInterops.end(), keys);
    m_simultaneousInterops.push_back(0);
}

bool COCLDevice::AllowsSharingCombination(uint32_t mask) const {
    return std::ranges::find(m_sharingCombinations, mask) != m_sharingCombinations.end();
}

}  // namespace QUARN
