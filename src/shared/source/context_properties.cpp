#include "shared/source/context_properties.h"

#include <CL/cl_d3d10.h>
#include <CL/cl_d3d11.h>
#include <CL/cl_dx9_media_sharing.h>
#include <CL/cl_ext_zorva.h>
#include <CL/cl_gl.h>

#include <algorithm>

#include "shared/source/platform.h"
#include "shared/source/status.h"

namespace QUARN {
namespace {

// What a property says. Several keys can say the same thing, and a list may say each thing once.
enum class Meaning {
    Platform,
    InteropUserSync,
    NotificationMask,
    GLContext,
    GLDeviceContext,
    ForeignWindowSystem,
    D3D9Device,
    DxvaDevice,
    D3D10Device,
    D3D11Device,
};

struct Property {
    cl_context_properties key;
    Meaning meaning;
    uint32_t sharingBit;
};

constexpr Property kProperties[] = {
    {CL_CONTEXT_PLATFORM, Meaning::Platform, 0},
    {CL_CONTEXT_DEBUG_FLAGS_ZORVA, Meaning::NotificationMask, 0},
    {CL_GL_CONTEXT_KHR, Meaning::GLContext, 1 << 0},
    {CL_WGL_HDC_KHR, Meaning::GLDeviceContext, 1 << 1},
    {CL_CONTEXT_D3D9_DEVICE_ZORVA, Meaning::D3D9Device, 1 << 2},
    {CL_CONTEXT_D3D9EX_DEVICE_ZORVA, Meaning::D3D9Device, 1 << 3},
    {CL_CONTEXT_ADAPTER_D3D9_KHR, Meaning::D3D9Device, 1 << 4},
    {CL_CONTEXT_ADAPTER_D3D9EX_KHR, Meaning::D3D9Device, 1 << 5},
    {CL_CONTEXT_DXVA_DEVICE_ZORVA, Meaning::DxvaDevice, 1 << 6},
    {CL_CONTEXT_ADAPTER_DXVA_KHR, Meaning::DxvaDevice, 1 << 7},
    {CL_CONTEXT_D3D10_DEVICE_KHR, Meaning::D3D10Device, 1 << 8},
    {CL_CONTEXT_D3D11_DEVICE_KHR, Meaning::D3D11Device, 1 << 9},
    {CL_GLX_DISPLAY_KHR, Meaning::ForeignWindowSystem, 1 << 10},
    {CL_CGL_SHAREGROUP_KHR, Meaning::ForeignWindowSystem, 1 << 11},
    {CL_EGL_DISPLAY_KHR, Meaning::ForeignWindowSystem, 1 << 12},
    {CL_CONTEXT_INTEROP_USER_SYNC, Meaning::InteropUserSync, 1 << 14},
};

const Property* FindProperty(cl_context_properties key) {
    const auto property = std::ranges::find(kProperties, key, &Property::key);
    return property == std::end(kProperties) ? nullptr : property;
}

template <typename Pointer>
void Store(Pointer& field, cl_context_properties value) {
    field = reinterpret_cast<Pointer>(value);
}

cl_int ApplyProperty(Meaning meaning, cl_context_properties value, ContextPropertyRecord& record) {
    switch (meaning) {
    case Meaning::Platform:
        if (reinterpret_cast<cl_platform_id>(value) != PlatformHandle()) return CL_INVALID_PLATFORM;
        break;
    case Meaning::InteropUserSync:
        if (PlatformInstance.Device().level < OpenCLLevel::V1_2) return CL_INVALID_PROPERTY;
        record.interopUserSync = value != 0;
        break;
    case Meaning::NotificationMask: record.notificationMask = value; break;
    case Meaning::GLContext: Store(record.glContext, value); break;
    case Meaning::GLDeviceContext: Store(record.glDeviceContext, value); break;
    case Meaning::ForeignWindowSystem: return CL_INVALID_OPERATION;
    case Meaning::D3D9Device: Store(record.d3d9Device, value); break;
    case Meaning::DxvaDevice: Store(record.dxvaDevice, value); break;
    case Meaning::D3D10Device: Store(record.d3d10Device, value); break;
    case Meaning::D3D11Device: Store(record.d3d11Device, value); break;
    }
    return CL_SUCCESS;
}

}  // namespace

uint32_t ContextPropertyToSharingBit(cl_context_properties key) {
    const Property* property = FindProperty(key);
    return property ? property->sharingBit : 0;
}

cl_int COCLPlatform::ParseContextProperties(const cl_context_properties* properties, ContextPropertyRecord& record) {
    uint32_t meaningsSeen = 0;
    uint32_t sharing = 0;
    for (const cl_context_properties* pair = properties; pair && pair[0] != 0; pair += 2) {
        const Property* property = FindProperty(pair[0]);
        if (!property) return CL_INVALID_PROPERTY;
        const uint32_t meaning = 1u << static_cast<unsigned>(property->meaning);
        if (meaningsSeen & meaning) return CL_INVALID_PROPERTY;
        meaningsSeen |= meaning;
        sharing |= property->sharingBit;
        CL_TRY(ApplyProperty(property->meaning, pair[1], record));
    }
    if (sharing != 0 && !m_device->AllowsSharingCombination(sharing)) return CL_INVALID_OPERATION;
    if (record.SharesWithGL() && !EnableGLSharing(record)) return CL_INVALID_GL_SHAREGROUP_REFERENCE_KHR;
    return CL_SUCCESS;
}

}  // namespace QUARN
