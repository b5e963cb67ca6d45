// The subset of Direct3D 9 that surface sharing and device discovery use, for Linux.
#pragma once

#include <unknwn.h>

#define MAKEFOURCC(a, b, c, d) \
    ((DWORD)(BYTE)(a) | (DWORD)(BYTE)(b) << 8 | (DWORD)(BYTE)(c) << 16 | (DWORD)(BYTE)(d) << 24)

#define D3DERR_DEVICELOST ((HRESULT)0x88760868)
#define D3DERR_INVALIDCALL ((HRESULT)0x8876086C)

#define D3DUSAGE_RENDERTARGET 0x1L
#define D3DLOCK_READONLY 0x10L
#define D3DISSUE_END 0x1
#define D3DGETDATA_FLUSH 0x1

enum D3DFORMAT {
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_A8 = 28,
    D3DFMT_A8B8G8R8 = 32,
    D3DFMT_X8B8G8R8 = 33,
    D3DFMT_G16R16 = 34,
    D3DFMT_A16B16G16R16 = 36,
    D3DFMT_L8 = 50,
    D3DFMT_A8L8 = 51,
    D3DFMT_L16 = 81,
    D3DFMT_R16F = 111,
    D3DFMT_G16R16F = 112,
    D3DFMT_A16B16G16R16F = 113,
    D3DFMT_R32F = 114,
    D3DFMT_G32R32F = 115,
    D3DFMT_A32B32G32R32F = 116,
    D3DFMT_UYVY = MAKEFOURCC('U', 'Y', 'V', 'Y'),
    D3DFMT_YUY2 = MAKEFOURCC('Y', 'U', 'Y', '2'),
    D3DFMT_FORCE_DWORD = 0x7FFFFFFF,
};

enum D3DRESOURCETYPE { D3DRTYPE_SURFACE = 1, D3DRTYPE_TEXTURE = 3 };
enum D3DPOOL { D3DPOOL_DEFAULT = 0, D3DPOOL_SYSTEMMEM = 2 };
enum D3DQUERYTYPE { D3DQUERYTYPE_EVENT = 8 };
enum D3DMULTISAMPLE_TYPE { D3DMULTISAMPLE_NONE = 0 };

struct POINT;

struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    UINT Width;
    UINT Height;
};

struct D3DLOCKED_RECT {
    INT Pitch;
    void* pBits;
};

struct D3DCAPS9 {
    UINT AdapterOrdinal;
};

struct D3DADAPTER_IDENTIFIER9 {
    DWORD VendorId;
};

struct IDirect3DDevice9;

struct IDirect3D9 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT adapter, DWORD flags,
                                                           D3DADAPTER_IDENTIFIER9* identifier) = 0;
};

struct IDirect3DQuery9 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Issue(DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetData(void* data, DWORD size, DWORD flags) = 0;
};

struct IDirect3DSurface9 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) = 0;
    virtual D3DRESOURCETYPE STDMETHODCALLTYPE GetType() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* description) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* locked, const RECT* area, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnlockRect() = 0;
};

struct IDirect3DDevice9 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** direct3D) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* capabilities) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                                         D3DMULTISAMPLE_TYPE multisampling, DWORD quality,
                                                         BOOL lockable, IDirect3DSurface9** surface,
                                                         HANDLE* sharedHandle) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format,
                                                                  D3DPOOL pool, IDirect3DSurface9** surface,
                                                                  HANDLE* sharedHandle) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* renderTarget,
                                                          IDirect3DSurface9* destination) = 0;
    virtual HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9* source, const RECT* area,
                                                    IDirect3DSurface9* destination, const POINT* position) = 0;
};
