#pragma once

#include <d3d9.h>

#include "memory/image.h"
#include "windows/headers/com_ref.h"

namespace QUARN {

// What the application names when it shares a Direct3D 9 surface.
struct DX9MediaSurface {
    IDirect3DSurface9* surface = nullptr;
    HANDLE sharedHandle = nullptr;
    cl_uint adapterType = 0;
    cl_uint plane = 0;
    PlaneBit planeBit = PlaneBit::None;
};

// Sets the plane bit from the surface's format and the plane; false for a plane that a planar format does not have.
bool ChoosePlaneBit(DX9MediaSurface& source);

// A Direct3D 9 surface, or one plane of it, as a 2D image. A surface with a shared handle is used where it lies; any
// other is copied into an allocation of the image's own at each acquire, and back at each release.
class COCLD3D9ImageObject final : public COCLImage {
public:
    static constexpr SharingKind kSharing = SharingKind::DX9;

    explicit COCLD3D9ImageObject(COCLContext& context) : COCLImage(context, kSharing) {}

    cl_int CreateFromDX9MediaSurface(cl_mem_flags flags, const DX9MediaSurface& source);

private:
    enum class Direction { ToImage, ToSurface };

    cl_int UseSharedSurface(const D3DSURFACE_DESC& description);
    cl_int AllocateCopy(IDirect3DDevice9& device, const D3DSURFACE_DESC& description);
    bool MapD3D9FormatToClFormat(D3DFORMAT format);

    cl_int OpenSharedResource() override;
    cl_int ReturnSharedResource(const CCommandDescriptor& command) override;
    void CloseSharedResource() override;

    cl_int CopyPlane(Direction direction);
    cl_int WaitForDirect3D();

    ComRef<IDirect3DQuery9> m_query;
    ComRef<IDirect3DSurface9> m_surface;
    // A render target cannot be locked, so its texels pass through this surface in system memory.
    ComRef<IDirect3DSurface9> m_stagingSurface;
};

}  // namespace QUARN
