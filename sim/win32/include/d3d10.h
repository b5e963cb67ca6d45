// The subset of Direct3D 10 that resource sharing uses, for Linux.
#pragma once

#include <dxgi.h>

// Declares the Direct3D 10 types and abstract interfaces through which buffers, textures and event
// queries are created, copied and shared; nothing is implemented here. The device both creates
// resources and issues copies, and a query is ended and polled on the query object itself. Each
// interface's virtual table follows the order of declaration here, so callers and implementers
// must be built against the same declarations.
enum D3D10_RESOURCE_DIMENSION {
    D3D10_RESOURCE_DIMENSION_BUFFER = 1,
    D3D10_RESOURCE_DIMENSION_TEXTURE2D = 3,
    D3D10_RESOURCE_DIMENSION_TEXTURE3D = 4,
};

enum D3D10_USAGE { D3D10_USAGE_DEFAULT = 0, D3D10_USAGE_IMMUTABLE = 1 };
// A bit for the MiscFlags of a buffer or texture description, to be combined with others by OR.
enum D3D10_RESOURCE_MISC_FLAG { D3D10_RESOURCE_MISC_SHARED = 0x2 };
enum D3D10_QUERY { D3D10_QUERY_EVENT = 0 };

// Left incomplete, as these are passed by pointer alone; code that has just this declaration can
// pass null but cannot fill one in.
struct D3D10_BOX;
struct D3D10_SUBRESOURCE_DATA;

struct D3D10_BUFFER_DESC {
    UINT ByteWidth;
    D3D10_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};

struct D3D10_TEXTURE2D_DESC {
    UINT Width;
    UINT Height;
    UINT MipLevels;
    UINT ArraySize;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    D3D10_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};

struct D3D10_TEXTURE3D_DESC {
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    DXGI_FORMAT Format;
    D3D10_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};

struct D3D10_QUERY_DESC {
    D3D10_QUERY Query;
    UINT MiscFlags;
};

struct ID3D10Device;

// The device comes back through the out parameter with a reference added, as COM has it, so the
// caller must release it.
struct ID3D10DeviceChild : IUnknown {
    virtual void STDMETHODCALLTYPE GetDevice(ID3D10Device** device) = 0;
};

// GetType tells which derived interface a resource has, and so which GetDesc and description
// structure apply.
struct ID3D10Resource : ID3D10DeviceChild {
    virtual void STDMETHODCALLTYPE GetType(D3D10_RESOURCE_DIMENSION* dimension) = 0;
};

struct ID3D10Buffer : ID3D10Resource {
    virtual void STDMETHODCALLTYPE GetDesc(D3D10_BUFFER_DESC* description) = 0;
};

struct ID3D10Texture2D : ID3D10Resource {
    virtual void STDMETHODCALLTYPE GetDesc(D3D10_TEXTURE2D_DESC* description) = 0;
};

struct ID3D10Texture3D : ID3D10Resource {
    virtual void STDMETHODCALLTYPE GetDesc(D3D10_TEXTURE3D_DESC* description) = 0;
};

// End marks the point in the command stream that an event query waits for. GetData does not block:
// it returns S_FALSE until the result is there, so callers must compare with S_OK rather than use
// SUCCEEDED.
struct ID3D10Asynchronous : ID3D10DeviceChild {
    virtual void STDMETHODCALLTYPE End() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetData(void* data, UINT size, UINT flags) = 0;
};

struct ID3D10Query : ID3D10Asynchronous {};

struct ID3D10Device : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D10_BUFFER_DESC* description,
                                                   const D3D10_SUBRESOURCE_DATA* contents, ID3D10Buffer** buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D10_TEXTURE2D_DESC* description,
                                                      const D3D10_SUBRESOURCE_DATA* contents,
                                                      ID3D10Texture2D** texture) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTexture3D(const D3D10_TEXTURE3D_DESC* description,
                                                      const D3D10_SUBRESOURCE_DATA* contents,
                                                      ID3D10Texture3D** texture) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateQuery(const D3D10_QUERY_DESC* description, ID3D10Query** query) = 0;
    virtual void STDMETHODCALLTYPE CopySubresourceRegion(ID3D10Resource* destination, UINT destinationSubresource,
                                                         UINT x, UINT y, UINT z, ID3D10Resource* source,
                                                         UINT sourceSubresource, const D3D10_BOX* box) = 0;
    // Sends off queued commands. Without it, a query that is polled without flushing may stay
    // pending.
    virtual void STDMETHODCALLTYPE Flush() = 0;
};
