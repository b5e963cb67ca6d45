/*
 * Shares one subresource of a Direct3D 10 or 11 texture with OpenCL as a 2D or 3D image. Where the
 * texture is shareable and the view can name the subresource, OpenCL uses the texture's own
 * memory; otherwise m_link keeps a shareable twin of just that mip level and copies at acquire and
 * release. Both overloads of CreateFromTexture end in ReadSharedLayout, which opens the
 * allocation, takes over its layout and closes it until the first acquire.
 */
#include "windows/headers/d3d_image_object.h"

#include <algorithm>

#include "shared/source/context.h"

namespace QUARN {
namespace {

struct DxgiFormatRow {
    DXGI_FORMAT dxgi;
    cl_image_format format;
};

// A format that is not listed, such as a typeless or sRGB one, is refused with
// CL_INVALID_IMAGE_FORMAT_DESCRIPTOR. NV12 is missing on purpose of the lookup: it is reached
// through its planes only.
constexpr DxgiFormatRow kDxgiFormats[] = {
    {DXGI_FORMAT_R32G32B32A32_FLOAT, {CL_RGBA, CL_FLOAT}},
    {DXGI_FORMAT_R32G32B32A32_UINT, {CL_RGBA, CL_UNSIGNED_INT32}},
    {DXGI_FORMAT_R32G32B32A32_SINT, {CL_RGBA, CL_SIGNED_INT32}},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, {CL_RGBA, CL_HALF_FLOAT}},
    {DXGI_FORMAT_R16G16B16A16_UNORM, {CL_RGBA, CL_UNORM_INT16}},
    {DXGI_FORMAT_R16G16B16A16_UINT, {CL_RGBA, CL_UNSIGNED_INT16}},
    {DXGI_FORMAT_R16G16B16A16_SNORM, {CL_RGBA, CL_SNORM_INT16}},
    {DXGI_FORMAT_R16G16B16A16_SINT, {CL_RGBA, CL_SIGNED_INT16}},
    {DXGI_FORMAT_R32G32_FLOAT, {CL_RG, CL_FLOAT}},
    {DXGI_FORMAT_R32G32_UINT, {CL_RG, CL_UNSIGNED_INT32}},
    {DXGI_FORMAT_R32G32_SINT, {CL_RG, CL_SIGNED_INT32}},
    {DXGI_FORMAT_R8G8B8A8_UNORM, {CL_RGBA, CL_UNORM_INT8}},
    {DXGI_FORMAT_R8G8B8A8_UINT, {CL_RGBA, CL_UNSIGNED_INT8}},
    {DXGI_FORMAT_R8G8B8A8_SNORM, {CL_RGBA, CL_SNORM_INT8}},
    {DXGI_FORMAT_R8G8B8A8_SINT, {CL_RGBA, CL_SIGNED_INT8}},
    {DXGI_FORMAT_R16G16_FLOAT, {CL_RG, CL_HALF_FLOAT}},
    {DXGI_FORMAT_R16G16_UNORM, {CL_RG, CL_UNORM_INT16}},
    {DXGI_FORMAT_R16G16_UINT, {CL_RG, CL_UNSIGNED_INT16}},
    {DXGI_FORMAT_R16G16_SNORM, {CL_RG, CL_SNORM_INT16}},
    {DXGI_FORMAT_R16G16_SINT, {CL_RG, CL_SIGNED_INT16}},
    {DXGI_FORMAT_R32_FLOAT, {CL_R, CL_FLOAT}},
    {DXGI_FORMAT_R32_UINT, {CL_R, CL_UNSIGNED_INT32}},
    {DXGI_FORMAT_R32_SINT, {CL_R, CL_SIGNED_INT32}},
    {DXGI_FORMAT_R8G8_UNORM, {CL_RG, CL_UNORM_INT8}},
    {DXGI_FORMAT_R8G8_UINT, {CL_RG, CL_UNSIGNED_INT8}},
    {DXGI_FORMAT_R8G8_SNORM, {CL_RG, CL_SNORM_INT8}},
    {DXGI_FORMAT_R8G8_SINT, {CL_RG, CL_SIGNED_INT8}},
    {DXGI_FORMAT_R16_FLOAT, {CL_R, CL_HALF_FLOAT}},
    {DXGI_FORMAT_R16_UNORM, {CL_R, CL_UNORM_INT16}},
    {DXGI_FORMAT_R16_UINT, {CL_R, CL_UNSIGNED_INT16}},
    {DXGI_FORMAT_R16_SNORM, {CL_R, CL_SNORM_INT16}},
    {DXGI_FORMAT_R16_SINT, {CL_R, CL_SIGNED_INT16}},
    {DXGI_FORMAT_R8_UNORM, {CL_R, CL_UNORM_INT8}},
    {DXGI_FORMAT_R8_UINT, {CL_R, CL_UNSIGNED_INT8}},
    {DXGI_FORMAT_R8_SNORM, {CL_R, CL_SNORM_INT8}},
    {DXGI_FORMAT_R8_SINT, {CL_R, CL_SIGNED_INT8}},
    {DXGI_FORMAT_B8G8R8A8_UNORM, {CL_BGRA, CL_UNORM_INT8}},
};

constexpr UINT kNv12PlaneCount = 2;

const CImageFormatRecord* DxgiFormatToClFormatD3D10(DXGI_FORMAT format) {
    const auto* row = std::ranges::find(kDxgiFormats, format, &DxgiFormatRow::dxgi);
    return row != std::end(kDxgiFormats) ? FindKnownImageFormat(row->format) : nullptr;
}

// Direct3D 11 adds the planes of a video texture.
const CImageFormatRecord* DxgiFormatToClFormatD3D11(DXGI_FORMAT format, PlaneBit plane) {
    return plane != PlaneBit::None ? &PlaneFormat(plane) : DxgiFormatToClFormatD3D10(format);
}

}  // namespace

template <typename Api>
COCLD3DImageObject<Api>::COCLD3DImageObject(COCLContext& context)
    : COCLImage(context, Api::kSharing), m_link(context.Properties()) {}

template <typename Api>
cl_int COCLD3DImageObject<Api>::CreateFromTexture(cl_mem_flags flags, typename Api::Texture2D* texture,
                                                  UINT subresource) {
    if (!m_link.Attach(texture, Api::kTexture2D, subresource)) return Api::kInvalidResource;
    typename Api::Texture2DDesc description{};
    texture->GetDesc(&description);

    // The subresources of an array slice are its mip levels, or the planes of a video texture.
    const bool planar = Api::kSharesNv12 && description.Format == DXGI_FORMAT_NV12;
    // Subresources are numbered slice by slice. With 5 mip levels and 3 slices the valid indices
    // are 0 to 14, and index 7 is level 7 % 5 = 2 of slice 7 / 5 = 1. In an NV12 array, index 3 is
    // the interleaved chroma of slice 1.
    const UINT perSlice = planar ? kNv12PlaneCount : description.MipLevels;
    const bool shareable = (description.MiscFlags & Api::kSharedFlag) != 0;
    if (subresource >= perSlice * description.ArraySize) return CL_INVALID_VALUE;
    if (description.Usage == Api::kImmutableUsage || description.SampleDesc.Count > 1) return Api::kInvalidResource;
    // There is no twin for a video texture, so one that cannot be shared is refused. Past this
    // line a planar texture is natively shared.
    if (planar && !shareable) return Api::kInvalidResource;
    if (!m_link.CreateEventQuery()) return CL_OUT_OF_RESOURCES;

    const UINT levelOrPlane = subresource % perSlice;
    if (planar) m_view.plane = levelOrPlane == 0 ? PlaneBit::Luma : PlaneBit::InterleavedChroma;
    // The view records a slice and a plane but no mip level here, so a level above 0 goes through
    // a twin even when the texture is shareable.
    m_nativelyShared = shareable && (planar || levelOrPlane == 0);
    if (m_nativelyShared) {
        m_view.firstArraySlice = subresource / perSlice;
    } else {
        // The twin is a texture of one level and one slice with the extent of the chosen level:
        // for level 2 of a 256 by 64 texture, 64 by 16. The view's first slice stays as it was,
        // since the slice is picked by the copy.
        description.Width = MipExtent(description.Width, levelOrPlane);
        description.Height = MipExtent(description.Height, levelOrPlane);
        description.MipLevels = description.ArraySize = 1;
        if (!m_link.CreateTwin(description)) return CL_OUT_OF_RESOURCES;
    }
    m_source = {.resource = texture, .subresource = subresource};
    return ReadSharedLayout(CL_MEM_OBJECT_IMAGE2D, flags, description.Format);
}

template <typename Api>
cl_int COCLD3DImageObject<Api>::CreateFromTexture(cl_mem_flags flags, typename Api::Texture3D* texture,
                                                  UINT subresource) {
    if (!m_link.Attach(texture, Api::kTexture3D, subresource)) return Api::kInvalidResource;
    typename Api::Texture3DDesc description{};
    texture->GetDesc(&description);
    if (subresource >= description.MipLevels) return CL_INVALID_VALUE;
    if (description.Usage == Api::kImmutableUsage) return Api::kInvalidResource;
    if (!m_link.CreateEventQuery()) return CL_OUT_OF_RESOURCES;

    // A 3D texture has no array slices, so the subresource index is the mip level itself, and only
    // level 0 can be used in place.
    m_nativelyShared = (description.MiscFlags & Api::kSharedFlag) && subresource == 0;
    if (!m_nativelyShared) {
        // Depth shrinks with the level as well, unlike the slice count of an array: level 2 of 64
        // by 64 by 32 is 16 by 16 by 8.
        for (UINT* extent : {&description.Width, &description.Height, &description.Depth}) {
            *extent = MipExtent(*extent, subresource);
        }
        description.MipLevels = 1;
        if (!m_link.CreateTwin(description)) return CL_OUT_OF_RESOURCES;
    }
    m_source = {.resource = texture, .subresource = subresource};
    return ReadSharedLayout(CL_MEM_OBJECT_IMAGE3D, flags, description.Format);
}

template <typename Api>
cl_int COCLD3DImageObject<Api>::ReadSharedLayout(cl_mem_object_type type, cl_mem_flags flags, DXGI_FORMAT dxgiFormat) {
    // The handle is the twin's if there is one. The link and m_view must therefore be complete
    // before this is called.
    const std::optional<uint32_t> handle = m_link.GetSharedHandle();
    if (!handle) return Api::kInvalidResource;
    m_resource.description = OpenSharedAllocation(*handle);
    if (!m_resource.description) return OpenResourceFailed(Api::kInvalidResource);

    const CImageFormatRecord* format =
        Api::kSharesNv12 ? DxgiFormatToClFormatD3D11(dxgiFormat, m_view.plane) : DxgiFormatToClFormatD3D10(dxgiFormat);
    // The format is set before the layout is taken over. An unlisted format skips both steps but
    // still passes through CloseAfterCreation, because the allocation is open by now.
    if (format) {
        m_type = type;
        m_flags = flags;
        SetFormat(*format);
        SetupFromSharedResource();
    }
    return CloseAfterCreation(format ? CL_SUCCESS : CL_INVALID_IMAGE_FORMAT_DESCRIPTOR);
}

template <typename Api>
cl_int COCLD3DImageObject<Api>::OpenSharedResource() {
    // The copy into the twin and the wait come first, so OpenCL finds the finished texels when it
    // opens the allocation.
    m_link.HandToOpenCL();
    const std::optional<uint32_t> handle = m_link.GetSharedHandle();
    if (!handle) return CL_OUT_OF_RESOURCES;
    return OpenSharedAllocation(*handle) ? CL_SUCCESS : OpenResourceFailed(CL_OUT_OF_RESOURCES);
}

template <typename Api>
cl_int COCLD3DImageObject<Api>::ReturnSharedResource(const CCommandDescriptor&) {
    // With nothing open the acquire has failed, and copying the twin back would overwrite the
    // texture with contents OpenCL never worked on.
    return IsSharedResourceOpen() ? m_link.HandToDirect3D() : CL_SUCCESS;
}

// The member definitions are in this source file, so each Direct3D version that is used needs its
// instantiation here.
template class COCLD3DImageObject<D3D10Api>;
template class COCLD3DImageObject<D3D11Api>;

}  // namespace QUARN
