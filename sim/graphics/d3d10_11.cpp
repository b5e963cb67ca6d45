// Direct3D 10 and 11, which differ only in names and in who takes the commands.

#include "sim/graphics/d3d_device.h"

namespace sim::graphics {
namespace {

using QUARN::LumoFormat;
using QUARN::LumoResourceType;

struct Version10 {
    using Device = ID3D10Device;
    using Buffer = ID3D10Buffer;
    using Texture2D = ID3D10Texture2D;
    using Texture3D = ID3D10Texture3D;
    using BufferDesc = D3D10_BUFFER_DESC;
    using Texture2DDesc = D3D10_TEXTURE2D_DESC;
    using Texture3DDesc = D3D10_TEXTURE3D_DESC;
    using Dimension = D3D10_RESOURCE_DIMENSION;
    using InitialData = D3D10_SUBRESOURCE_DATA;
};

struct Version11 {
    using Device = ID3D11Device;
    using Buffer = ID3D11Buffer;
    using Texture2D = ID3D11Texture2D;
    using Texture3D = ID3D11Texture3D;
    using BufferDesc = D3D11_BUFFER_DESC;
    using Texture2DDesc = D3D11_TEXTURE2D_DESC;
    using Texture3DDesc = D3D11_TEXTURE3D_DESC;
    using Dimension = D3D11_RESOURCE_DIMENSION;
    using InitialData = D3D11_SUBRESOURCE_DATA;
};

// The formats are numbered from the widest to the narrowest, with the later additions behind them.
LumoFormat LumoFormatOf(DXGI_FORMAT format) {
    if (format == DXGI_FORMAT_NV12) return LumoFormat::Nv12;
    if (format <= DXGI_FORMAT_R32G32B32A32_SINT) return FormatOfSize(16);
    if (format <= DXGI_FORMAT_R32G32_SINT) return FormatOfSize(8);
    if (format <= DXGI_FORMAT_R32_SINT || format == DXGI_FORMAT_B8G8R8A8_UNORM) return FormatOfSize(4);
    return FormatOfSize(format <= DXGI_FORMAT_R16_SINT ? 2 : 1);
}

template <typename Desc>
SurfaceShape ShapeOf(const Desc& desc) {
    if constexpr (requires { desc.ByteWidth; }) {
        return {.type = LumoResourceType::Buffer, .width = desc.ByteWidth};
    } else {
        SurfaceShape shape{
            .format = LumoFormatOf(desc.Format), .width = desc.Width, .height = desc.Height, .levels = desc.MipLevels};
        if constexpr (requires { desc.Depth; }) {
            shape.type = LumoResourceType::Texture3D;
            shape.depth = desc.Depth;
        } else {
            shape.layers = desc.ArraySize;
            shape.samples = desc.SampleDesc.Count;
        }
        return shape;
    }
}

UINT DimensionOf(LumoResourceType type) {
    if (type == LumoResourceType::Buffer) return D3D11_RESOURCE_DIMENSION_BUFFER;
    return type == LumoResourceType::Texture3D ? D3D11_RESOURCE_DIMENSION_TEXTURE3D
                                               : D3D11_RESOURCE_DIMENSION_TEXTURE2D;
}

struct MipmappedResource : ResourceCore {
    MipmappedResource(DeviceCore& core, const SurfaceShape& shape) : ResourceCore(core, shape), levels(shape.levels) {}
    Subresource Part(UINT index) const { return {.level = index % levels, .layer = index / levels}; }

    const UINT levels;
};

class Adapter final : public ComObject<IDXGIAdapter> {
public:
    explicit Adapter(Vendor vendor) : m_vendor(vendor) {}

    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* description) override {
        *description = {.VendorId = VendorId(m_vendor)};
        return S_OK;
    }

private:
    const Vendor m_vendor;
};

template <typename Version>
class DeviceBase : public ComObject<typename Version::Device, IDXGIDevice>, public DeviceCore {
public:
    explicit DeviceBase(Vendor vendor) : m_vendor(vendor) {}

    HRESULT STDMETHODCALLTYPE GetAdapter(IDXGIAdapter** adapter) override {
        return Make<Adapter>(__func__, adapter, m_vendor);
    }

    HRESULT STDMETHODCALLTYPE CreateBuffer(const typename Version::BufferDesc* desc,
                                           const typename Version::InitialData*,
                                           typename Version::Buffer** out) override {
        return MakeResource(__func__, *desc, out);
    }
    HRESULT STDMETHODCALLTYPE CreateTexture2D(const typename Version::Texture2DDesc* desc,
                                              const typename Version::InitialData*,
                                              typename Version::Texture2D** out) override {
        return MakeResource(__func__, *desc, out);
    }
    HRESULT STDMETHODCALLTYPE CreateTexture3D(const typename Version::Texture3DDesc* desc,
                                              const typename Version::InitialData*,
                                              typename Version::Texture3D** out) override {
        return MakeResource(__func__, *desc, out);
    }

    // Only whole subresources are copied.
    void Copy(IUnknown* destination, UINT destinationIndex, IUnknown* source, UINT sourceIndex) {
        if (Enter("CopySubresourceRegion") != S_OK) return;
        auto& to = dynamic_cast<MipmappedResource&>(*destination);
        auto& from = dynamic_cast<MipmappedResource&>(*source);
        RecordCopy(to, to.Part(destinationIndex), from, from.Part(sourceIndex));
    }

    void EndQuery(QueryCore& query) {
        query.End();
        m_flushed = false;
    }
    void FlushCommands() { m_flushed = true; }
    HRESULT PollQuery(QueryCore& query) { return query.GetData(*this, m_flushed); }

private:
    template <typename Interface, typename Desc>
    HRESULT MakeResource(const char* method, const Desc& desc, Interface** out);

    const Vendor m_vendor;
    std::atomic<bool> m_flushed = false;
};

// An object that can say which device it belongs to.
template <typename Version, typename... Interfaces>
class Child : public ComObject<Interfaces...>, public DeviceChild<DeviceBase<Version>> {
public:
    using DeviceChild<DeviceBase<Version>>::DeviceChild;

    void STDMETHODCALLTYPE GetDevice(typename Version::Device** device) override { HandOut(this->m_device, device); }
};

template <typename Version, typename Interface, typename Desc>
class Resource final : public Child<Version, Interface, IDXGIResource>, public MipmappedResource {
public:
    Resource(DeviceBase<Version>& device, const Desc& desc)
        : Child<Version, Interface, IDXGIResource>(device), MipmappedResource(device, ShapeOf(desc)), m_desc(desc) {}

    void STDMETHODCALLTYPE GetType(typename Version::Dimension* dimension) override {
        *dimension = static_cast<typename Version::Dimension>(DimensionOf(ShapeOf(m_desc).type));
    }
    void STDMETHODCALLTYPE GetDesc(Desc* desc) override { *desc = m_desc; }

    HRESULT STDMETHODCALLTYPE GetSharedHandle(HANDLE* handle) override {
        if (const HRESULT result = device.Enter(__func__); result != S_OK) return result;
        const bool shared = (m_desc.MiscFlags & D3D11_RESOURCE_MISC_SHARED) != 0;
        *handle = reinterpret_cast<HANDLE>(shared ? surface->ShareHandle() : 0);
        return S_OK;
    }

private:
    const Desc m_desc;
};

template <typename Version>
template <typename Interface, typename Desc>
HRESULT DeviceBase<Version>::MakeResource(const char* method, const Desc& desc, Interface** out) {
    return Make<Resource<Version, Interface, Desc>>(method, out, *this, desc);
}

class Query10 final : public Child<Version10, ID3D10Query>, QueryCore {
public:
    using Child::Child;

    void STDMETHODCALLTYPE End() override { m_device.EndQuery(*this); }
    HRESULT STDMETHODCALLTYPE GetData(void*, UINT, UINT) override { return m_device.PollQuery(*this); }
};

class Device10 final : public DeviceBase<Version10> {
public:
    using DeviceBase::DeviceBase;

    HRESULT STDMETHODCALLTYPE CreateQuery(const D3D10_QUERY_DESC*, ID3D10Query** query) override {
        return Make<Query10>(__func__, query, *this);
    }
    void STDMETHODCALLTYPE CopySubresourceRegion(ID3D10Resource* destination, UINT destinationIndex, UINT, UINT, UINT,
                                                 ID3D10Resource* source, UINT sourceIndex, const D3D10_BOX*) override {
        Copy(destination, destinationIndex, source, sourceIndex);
    }
    void STDMETHODCALLTYPE Flush() override { FlushCommands(); }
};

class Query11 final : public Child<Version11, ID3D11Query>, public QueryCore {
public:
    using Child::Child;
};

class ImmediateContext final : public Child<Version11, ID3D11DeviceContext> {
public:
    using Child::Child;

    void STDMETHODCALLTYPE CopySubresourceRegion(ID3D11Resource* destination, UINT destinationIndex, UINT, UINT, UINT,
                                                 ID3D11Resource* source, UINT sourceIndex, const D3D11_BOX*) override {
        m_device.Copy(destination, destinationIndex, source, sourceIndex);
    }
    void STDMETHODCALLTYPE Flush() override { m_device.FlushCommands(); }
    void STDMETHODCALLTYPE End(ID3D11Asynchronous* query) override { m_device.EndQuery(*static_cast<Query11*>(query)); }
    HRESULT STDMETHODCALLTYPE GetData(ID3D11Asynchronous* query, void*, UINT, UINT) override {
        return m_device.PollQuery(*static_cast<Query11*>(query));
    }
};

class Device11 final : public DeviceBase<Version11> {
public:
    using DeviceBase::DeviceBase;

    HRESULT STDMETHODCALLTYPE CreateQuery(const D3D11_QUERY_DESC*, ID3D11Query** query) override {
        return Make<Query11>(__func__, query, *this);
    }
    // The context has no state of its own, so each caller can have a new one.
    void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** context) override {
        *context = new ImmediateContext(*this);
    }
};

}  // namespace

ID3D10Device* CreateD3D10Device(Vendor vendor) { return new Device10(vendor); }

ID3D11Device* CreateD3D11Device(Vendor vendor) { return new Device11(vendor); }

}  // namespace sim::graphics
