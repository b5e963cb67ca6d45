// Direct3D 9 and DXVA.

#include <algorithm>
#include <span>

#include "sim/graphics/d3d_device.h"
#include "windows/headers/video_processor.h"

namespace sim::graphics {
namespace {

using QUARN::LumoFormat;

// Not the first, so that a caller has to ask.
constexpr UINT kAdapterOrdinal = 1;

LumoFormat LumoFormatOf(D3DFORMAT format) {
    switch (static_cast<DWORD>(format)) {
    case MAKEFOURCC('N', 'V', '1', '2'): return LumoFormat::Nv12;
    case MAKEFOURCC('Y', 'V', '1', '2'): return LumoFormat::Yv12;
    case D3DFMT_A8:
    case D3DFMT_L8: return FormatOfSize(1);
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_G16R16:
    case D3DFMT_G16R16F:
    case D3DFMT_R32F: return FormatOfSize(4);
    case D3DFMT_A16B16G16R16:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_G32R32F: return FormatOfSize(8);
    case D3DFMT_A32B32G32R32F: return FormatOfSize(16);
    default: return FormatOfSize(2);
    }
}

class Direct3D final : public ComObject<IDirect3D9> {
public:
    explicit Direct3D(Vendor vendor) : m_vendor(vendor) {}

    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) override {
        identifier->VendorId = VendorId(adapter == kAdapterOrdinal ? m_vendor : Vendor::Other);
        return S_OK;
    }

private:
    const Vendor m_vendor;
};

struct DeviceBase : ComObject<IDirect3DDevice9>, DeviceCore {};

class Query final : public ComObject<IDirect3DQuery9>, DeviceChild<DeviceBase> {
public:
    using DeviceChild::DeviceChild;

    HRESULT STDMETHODCALLTYPE Issue(DWORD) override {
        m_query.End();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetData(void*, DWORD, DWORD flags) override {
        return m_query.GetData(m_device, flags & D3DGETDATA_FLUSH);
    }

private:
    QueryCore m_query;
};

class Surface9 final : public ComObject<IDirect3DSurface9>, DeviceChild<DeviceBase>, public ResourceCore {
public:
    Surface9(DeviceBase& owner, const D3DSURFACE_DESC& desc, bool lockable, HANDLE* sharedHandle)
        : DeviceChild(owner),
          ResourceCore(owner, {.format = LumoFormatOf(desc.Format), .width = desc.Width, .height = desc.Height}),
          m_desc(desc),
          m_lockable(lockable) {
        if (sharedHandle) *sharedHandle = reinterpret_cast<HANDLE>(surface->ShareHandle());
    }

    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** out) override { return HandOut(m_device, out); }
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* desc) override {
        *desc = m_desc;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* locked, const RECT*, DWORD) override try {
        if (const HRESULT result = device.Enter(__func__); result != S_OK) return result;
        if (!m_lockable) return D3DERR_INVALIDCALL;
        device.RunCommands();
        *locked = {static_cast<INT>(surface->Pitch()), surface->Lock()};
        return S_OK;
    } catch (const std::runtime_error&) {
        return E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE UnlockRect() override {
        surface->Unlock();
        return S_OK;
    }

private:
    const D3DSURFACE_DESC m_desc;
    const bool m_lockable;
};

class Device final : public DeviceBase {
public:
    explicit Device(Vendor vendor) : m_vendor(vendor) {}

    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** out) override { return Make<Direct3D>(__func__, out, m_vendor); }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* capabilities) override {
        capabilities->AdapterOrdinal = kAdapterOrdinal;
        return Enter(__func__);
    }
    HRESULT STDMETHODCALLTYPE CreateQuery(D3DQUERYTYPE, IDirect3DQuery9** out) override {
        return Make<Query>(__func__, out, *this);
    }

    HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD,
                                                 BOOL lockable, IDirect3DSurface9** out,
                                                 HANDLE* sharedHandle) override {
        const D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, width, height};
        return Make<Surface9>(__func__, out, *this, desc, lockable != FALSE, sharedHandle);
    }
    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                          IDirect3DSurface9** out, HANDLE* sharedHandle) override {
        const D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, 0, pool, width, height};
        return Make<Surface9>(__func__, out, *this, desc, true, sharedHandle);
    }

    HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* source, IDirect3DSurface9* destination) override {
        return Copy(__func__, destination, source);
    }
    HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9* source, const RECT*, IDirect3DSurface9* destination,
                                            const POINT*) override {
        return Copy(__func__, destination, source);
    }

private:
    HRESULT Copy(const char* method, IDirect3DSurface9* destination, IDirect3DSurface9* source) {
        const HRESULT result = Enter(method);
        if (result == S_OK) RecordCopy(*static_cast<Surface9*>(destination), {}, *static_cast<Surface9*>(source), {});
        return result;
    }

    const Vendor m_vendor;
};

// Its first processor is the system's software one.
class DxvaDevice final : public ComObject<IDXVAHD_Device>, public DeviceCore {
public:
    explicit DxvaDevice(Vendor vendor) : m_vendor(vendor) {}

    HRESULT STDMETHODCALLTYPE GetVideoProcessorDeviceCaps(DXVAHD_VPDEVCAPS* capabilities) override {
        capabilities->VideoProcessorCount = kProcessorCount;
        return Enter(__func__);
    }
    HRESULT STDMETHODCALLTYPE GetVideoProcessorCaps(UINT count, DXVAHD_VPCAPS* processors) override {
        if (count != kProcessorCount) return E_INVALIDARG;
        std::ranges::fill(std::span(processors, count), DXVAHD_VPCAPS{});
        if (m_vendor == Vendor::Zorva) processors[1].VPGuid = QUARN::kZorvaVideoProcessor;
        return Enter(__func__);
    }

private:
    static constexpr UINT kProcessorCount = 2;

    const Vendor m_vendor;
};

}  // namespace

IDirect3DDevice9* CreateD3D9Device(Vendor vendor) { return new Device(vendor); }

IDXVAHD_Device* CreateDxvaDevice(Vendor vendor) { return new DxvaDevice(vendor); }

}  // namespace sim::graphics
