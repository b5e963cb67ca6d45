#pragma once

#include <CL/cl.h>
#include <windows.h>

#include <cstdint>

struct ID3D10Device;
struct ID3D11Device;
struct IDirect3DDevice9;
struct IDXVAHD_Device;

namespace QUARN {

// A context's property list, parsed. The graphics devices are the application's; no reference is held on them.
struct ContextPropertyRecord {
    HGLRC glContext = nullptr;
    HDC glDeviceContext = nullptr;
    // The OpenGL driver's kernel-mode device and context, which EnableGLSharing asks for when `wantsGLSharingData`.
    uint32_t glDriverDevice = 0;
    uint32_t glDriverContext = 0;
    bool wantsGLSharingData = false;

    bool interopUserSync = false;
    IDirect3DDevice9* d3d9Device = nullptr;
    IDXVAHD_Device* dxvaDevice = nullptr;
    ID3D10Device* d3d10Device = nullptr;
    ID3D11Device* d3d11Device = nullptr;

    // Selects the optional notes that the runtime sends to the notify callback.
    uint32_t notificationMask = 0;

    bool SharesWithGL() const { return glContext && glDeviceContext; }
};

// The property's bit in a sharing combination; 0 for one that has nothing to do with sharing.
uint32_t ContextPropertyToSharingBit(cl_context_properties key);

// Tell the OpenGL driver that the record's OpenGL context is, or is no longer, shared with the runtime.
bool EnableGLSharing(ContextPropertyRecord& record);
void WithdrawGLSharing(const ContextPropertyRecord& record);

}  // namespace QUARN
