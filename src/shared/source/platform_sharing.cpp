// Finding out whether an application's graphics context, device or adapter belongs to this GPU.

#include <CL/cl_d3d10.h>
#include <CL/cl_d3d11.h>
#include <CL/cl_dx9_media_sharing.h>
#include <CL/cl_gl.h>
#include <d3d9.h>
#include <dxgi.h>
#include <dxvahd.h>

#include <algorithm>

#include "shared/source/platform.h"
#include "shared/source/status.h"
#include "windows/headers/com_ref.h"
#include "windows/headers/video_processor.h"

namespace QUARN {
namespace {

// The checks answer CL_SUCCESS for this GPU, CL_DEVICE_NOT_FOUND for another, and CL_INVALID_VALUE when they cannot
// tell.

cl_int CheckVendor(uint32_t vendorId) { return vendorId == kZorvaVendorId ? CL_SUCCESS : CL_DEVICE_NOT_FOUND; }

// The reference may be empty, as when the device would not name its adapter. It is tested before
// use and ends in CL_INVALID_VALUE, like a description that cannot be read.
cl_int CheckDxgiAdapter(const ComRef<IDXGIAdapter>& adapter) {
    DXGI_ADAPTER_DESC description{};
    return adapter && SUCCEEDED(adapter->GetDesc(&description)) ? CheckVendor(description.VendorId) : CL_INVALID_VALUE;
}

// D3D10 and D3D11 devices both offer IDXGIDevice, which leads to their adapter, so one path serves
// both. The casts check nothing: the object must be there and be what the caller's source says.
cl_int CheckDxgiObject(void* object, bool isAdapter) {
    if (isAdapter) return CheckDxgiAdapter(RetainCom(*static_cast<IDXGIAdapter*>(object)));
    const ComRef<IDXGIDevice> device = QueryCom<IDXGIDevice>(*static_cast<IUnknown*>(object));
    if (!device) return CL_INVALID_VALUE;
    return CheckDxgiAdapter(ObtainCom<IDXGIAdapter>([&](auto out) { return device->GetAdapter(out); }));
}

cl_int CheckD3D9Device(IDirect3DDevice9& device) {
    D3DCAPS9 capabilities{};
    if (FAILED(device.GetDeviceCaps(&capabilities))) return CL_INVALID_VALUE;
    // The ordinal in the capabilities counts among the adapters of the IDirect3D9 object that made
    // the device. Asking that object about that ordinal judges a device on a second card by its
    // own card, not by adapter 0.
    const auto direct3D = ObtainCom<IDirect3D9>([&](auto out) { return device.GetDirect3D(out); });
    D3DADAPTER_IDENTIFIER9 identifier{};
    if (!direct3D || FAILED(direct3D->GetAdapterIdentifier(capabilities.AdapterOrdinal, 0, &identifier))) {
        return CL_INVALID_VALUE;
    }
    return CheckVendor(identifier.VendorId);
}

// These capabilities carry no vendor to compare, so the device is recognised by its video
// processors: one with the GUID kZorvaVideoProcessor is enough.
cl_int CheckDxvaDevice(IDXVAHD_Device& device) {
    DXVAHD_VPDEVCAPS capabilities{};
    if (FAILED(device.GetVideoProcessorDeviceCaps(&capabilities))) return CL_INVALID_VALUE;
    // The driver's count sizes the vector, so the allocation can fail. Inside the lambda that
    // failure becomes CL_INVALID_VALUE, "cannot tell", and no exception leaves the check.
    const auto check = [&] {
        std::vector<DXVAHD_VPCAPS> processors(capabilities.VideoProcessorCount);
        if (FAILED(device.GetVideoProcessorCaps(processors.size(), processors.data()))) return CL_INVALID_VALUE;
        const auto isOurs = [](const DXVAHD_VPCAPS& processor) { return processor.VPGuid == kZorvaVideoProcessor; };
        return std::ranges::any_of(processors, isOurs) ? CL_SUCCESS : CL_DEVICE_NOT_FOUND;
    };
    return CatchOutOfMemory(check, CL_INVALID_VALUE);
}

// D3D9Ex devices take the plain D3D9 path, since IDirect3DDevice9Ex derives from IDirect3DDevice9.
cl_int CheckDX9Object(void* object, bool isDxva) {
    return isDxva ? CheckDxvaDevice(*static_cast<IDXVAHD_Device*>(object))
                  : CheckD3D9Device(*static_cast<IDirect3DDevice9*>(object));
}

cl_int RequireOneOf(cl_uint value, std::initializer_list<cl_uint> allowed) {
    return std::ranges::find(allowed, value) != allowed.end() ? CL_SUCCESS : CL_INVALID_VALUE;
}

}  // namespace

cl_int COCLPlatform::GetGLContextInfoKHR(const cl_context_properties* properties, cl_uint param,
                                         const CInfoWriter& info) {
    // This may be the first call that needs the platform, and Device() below is only for one that
    // is ready.
    if (!Initialize()) return CL_INVALID_PLATFORM;
    // CreateContext asks for sharing data in its record and guards it with WithdrawGLSharing. Here
    // the record only answers a question, so it does neither.
    ContextPropertyRecord record;
    CL_TRY(ParseContextProperties(properties, record));
    if (!record.SharesWithGL()) return CL_INVALID_GL_SHAREGROUP_REFERENCE_KHR;
    CL_TRY(RequireOneOf(param, {CL_CURRENT_DEVICE_FOR_GL_CONTEXT_KHR, CL_DEVICES_FOR_GL_CONTEXT_KHR}));
    // With one device, the current device and the list of all devices are the same single entry.
    return info.Write<cl_device_id>(Device().Id());
}

// The source is checked first because it decides how the object is cast. The set comes last, so an
// object of another GPU gives CL_DEVICE_NOT_FOUND even when the set is wrong too.
cl_int COCLPlatform::GetDeviceIDsFromD3D10KHR(cl_uint source, void* object, cl_uint set) {
    CL_TRY(RequireOneOf(source, {CL_D3D10_DEVICE_KHR, CL_D3D10_DXGI_ADAPTER_KHR}));
    CL_TRY(CheckDxgiObject(object, source == CL_D3D10_DXGI_ADAPTER_KHR));
    return RequireOneOf(set, {CL_PREFERRED_DEVICES_FOR_D3D10_KHR, CL_ALL_DEVICES_FOR_D3D10_KHR});
}

cl_int COCLPlatform::GetDeviceIDsFromD3D11KHR(cl_uint source, void* object, cl_uint set) {
    CL_TRY(RequireOneOf(source, {CL_D3D11_DEVICE_KHR, CL_D3D11_DXGI_ADAPTER_KHR}));
    CL_TRY(CheckDxgiObject(object, source == CL_D3D11_DXGI_ADAPTER_KHR));
    return RequireOneOf(set, {CL_PREFERRED_DEVICES_FOR_D3D11_KHR, CL_ALL_DEVICES_FOR_D3D11_KHR});
}

cl_int COCLPlatform::GetDeviceIDsFromDX9ZORVA(cl_uint source, void* object, cl_uint set) {
    CL_TRY(RequireOneOf(source, {CL_D3D9_DEVICE_ZORVA, CL_D3D9EX_DEVICE_ZORVA, CL_DXVA_DEVICE_ZORVA}));
    CL_TRY(CheckDX9Object(object, source == CL_DXVA_DEVICE_ZORVA));
    return RequireOneOf(set, {CL_PREFERRED_DEVICES_FOR_DX9_ZORVA, CL_ALL_DEVICES_FOR_DX9_ZORVA});
}

cl_int COCLPlatform::GetDeviceIDsFromMediaAdapterKHR(cl_uint count, const cl_uint* types, void* const* adapters,
                                                     cl_uint set) {
    bool found = false;
    // The loop does not stop at the first match, so a bad entry after a good one still fails the
    // whole call. With a count of 0 it never runs, and the answer is CL_DEVICE_NOT_FOUND.
    for (cl_uint index = 0; index < count; ++index) {
        if (!types || !adapters[index]) return CL_INVALID_VALUE;
        CL_TRY(RequireOneOf(types[index], {CL_ADAPTER_D3D9_KHR, CL_ADAPTER_D3D9EX_KHR, CL_ADAPTER_DXVA_KHR}));
        const cl_int code = CheckDX9Object(adapters[index], types[index] == CL_ADAPTER_DXVA_KHR);
        // Only "cannot tell" ends the search. An adapter of another GPU is passed over: one
        // foreign adapter and one of ours give 0 | 1, and the device is found.
        if (code == CL_INVALID_VALUE) return code;
        found |= code == CL_SUCCESS;
    }
    if (!found) return CL_DEVICE_NOT_FOUND;
    return RequireOneOf(set,
                        {CL_PREFERRED_DEVICES_FOR_DX9_MEDIA_ADAPTER_KHR, CL_ALL_DEVICES_FOR_DX9_MEDIA_ADAPTER_KHR});
}

}  // namespace QUARN
