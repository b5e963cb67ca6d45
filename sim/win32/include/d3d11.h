// The subset of Direct3D 11 that resource sharing uses, for Linux.
#pragma once

#include <dxgi.h>

// Declares the Direct3D 11 counterpart of the sharing interfaces, again without any
// implementation. Creation lies with the device, while copies, flushes and queries go through the
// context that GetImmediateContext gives out. A typical path is to create a resource and an event
// query, copy, end the query on the context, flush, and poll GetData. Reordering virtual methods
// changes their slots, so callers and implementers must be rebuilt together.
enum D3D11_RESOURCE_DIMENSION {
    D3D11_RESOURCE_DIMENSION_BUFFER = 1,
    D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3,
    D3D11_RESOURCE_DIMENSION_TEXTURE3D = 4,
};

enum D3D11_USAGE { D3D11_USAGE_DEFAULT = 0, D3D11_USAGE_IMMUTABLE = 1 };
// Goes into MiscFlags, which is a plain UINT, so the compiler does not check that a flag belongs
// there.
enum D3D11_RESOURCE_MISC_FLAG { D3D11_RESOURCE_MISC_SHARED = 0x2 };
enum D3D11_QUERY { D3D11_QUERY_EVENT = 0 };

// Declared without members, which is enough for the pointer parameters below.
struct D3D11_BOX;
struct D3D11_SUBRESOURCE_DATA;

struct D3D11_BUFFER_DESC {
    UINT ByteWidth;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
    // Matters for structured buffers; a description zeroed before use leaves it at 0 for others.
    UINT StructureByteStride;
};

struct D3D11_TEXTURE2D_DESC {
    UINT Width;
    UINT Height;
    UINT MipLevels;
    UINT ArraySize;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};

struct D3D11_TEXTURE3D_DESC {
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    DXGI_FORMAT Format;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};

struct D3D11_QUERY_DESC {
    D3D11_QUERY Query;
    UINT MiscFlags;
};

struct ID3D11Device;

// GetDevice adds a reference that the caller has to release. The context derives from this too, so
// its device can be reached from it.
struct ID3D11DeviceChild : IUnknown {
    virtual void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) = 0;
};

// Code that holds a plain resource asks GetType before it casts to the buffer or texture
// interface, since GetDesc differs in each.
struct ID3D11Resource : ID3D11DeviceChild {
    virtual void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* dimension) = 0;
};

struct ID3D11Buffer : ID3D11Resource {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_BUFFER_DESC* description) = 0;
};

struct ID3D11Texture2D : ID3D11Resource {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* description) = 0;
};

struct ID3D11Texture3D : ID3D11Resource {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE3D_DESC* description) = 0;
};

// Adds no methods: it is the common type that the context's End and GetData accept.
struct ID3D11Asynchronous : ID3D11DeviceChild {};

struct ID3D11Query : ID3D11Asynchronous {};

// Immediate contexts are not thread-safe in Direct3D 11, unlike the device, so callers on several
// threads must take turns.
struct ID3D11DeviceContext : ID3D11DeviceChild {
    virtual void STDMETHODCALLTYPE CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource,
                                                         UINT x, UINT y, UINT z, ID3D11Resource* source,
                                                         UINT sourceSubresource, const D3D11_BOX* box) = 0;
    virtual void STDMETHODCALLTYPE Flush() = 0;
    virtual void STDMETHODCALLTYPE End(ID3D11Asynchronous* query) = 0;
    // As a poll, it answers S_FALSE while the result is pending, which SUCCEEDED would take for
    // done.
    virtual HRESULT STDMETHODCALLTYPE GetData(ID3D11Asynchronous* query, void* data, UINT size, UINT flags) = 0;
};

struct ID3D11Device : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* description,
                                                   const D3D11_SUBRESOURCE_DATA* contents, ID3D11Buffer** buffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* description,
                                                      const D3D11_SUBRESOURCE_DATA* contents,
                                                      ID3D11Texture2D** texture) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTexture3D(const D3D11_TEXTURE3D_DESC* description,
                                                      const D3D11_SUBRESOURCE_DATA* contents,
                                                      ID3D11Texture3D** texture) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateQuery(const D3D11_QUERY_DESC* description, ID3D11Query** query) = 0;
    // Returns nothing but the pointer, with a reference added; the caller must release it.
    virtual void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** context) = 0;
};
