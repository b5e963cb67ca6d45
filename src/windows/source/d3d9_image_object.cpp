/*
 * Makes a Direct3D 9 surface, or one plane of an NV12 or YV12 surface, usable as an OpenCL 2D
 * image. A surface that comes with a share handle is opened anew at each acquire, and OpenCL works
 * in its own memory. Without a handle the object keeps an image of its own, and CopyPlane moves
 * the texels in at acquire and out at release, for some render targets by way of a staging surface
 * in system memory. ChoosePlaneBit has to run before creation, which takes the plane from the
 * record it fills.
 */
#include "windows/headers/d3d9_image_object.h"

#include <CL/cl_dx9_media_sharing.h>

#include <algorithm>
#include <cstring>
#include <span>

#include "shared/source/context.h"
#include "shared/source/scope_guard.h"
#include "windows/headers/os_interface.h"

namespace QUARN {
namespace {

constexpr DWORD kNv12 = MAKEFOURCC('N', 'V', '1', '2');
constexpr DWORD kYv12 = MAKEFOURCC('Y', 'V', '1', '2');

// By plane index, which is also their order in memory.
constexpr PlaneBit kNv12Planes[] = {PlaneBit::Luma, PlaneBit::InterleavedChroma};
constexpr PlaneBit kYv12Planes[] = {PlaneBit::Luma, PlaneBit::ChromaV, PlaneBit::ChromaU};

struct RgbFormatRow {
    D3DFORMAT d3d;
    cl_image_format format;
};

// Looked up by the Direct3D format, which is unique here; the OpenCL format is not, as the X8
// formats share that of their A8 counterparts. A new row must name a format that
// FindKnownImageFormat knows, because its answer is dereferenced unchecked.
constexpr RgbFormatRow kRgbFormats[] = {
    {D3DFMT_A8R8G8B8, {CL_BGRA, CL_UNORM_INT8}},
    {D3DFMT_X8R8G8B8, {CL_BGRA, CL_UNORM_INT8}},
    {D3DFMT_A8, {CL_A, CL_UNORM_INT8}},
    {D3DFMT_A8B8G8R8, {CL_RGBA, CL_UNORM_INT8}},
    {D3DFMT_X8B8G8R8, {CL_RGBA, CL_UNORM_INT8}},
    {D3DFMT_G16R16, {CL_RG, CL_UNORM_INT16}},
    {D3DFMT_A16B16G16R16, {CL_RGBA, CL_UNORM_INT16}},
    {D3DFMT_L8, {CL_R, CL_UNORM_INT8}},
    {D3DFMT_A8L8, {CL_RG, CL_UNORM_INT8}},
    {D3DFMT_L16, {CL_R, CL_UNORM_INT16}},
    {D3DFMT_R16F, {CL_R, CL_HALF_FLOAT}},
    {D3DFMT_G16R16F, {CL_RG, CL_HALF_FLOAT}},
    {D3DFMT_A16B16G16R16F, {CL_RGBA, CL_HALF_FLOAT}},
    {D3DFMT_R32F, {CL_R, CL_FLOAT}},
    {D3DFMT_G32R32F, {CL_RG, CL_FLOAT}},
    {D3DFMT_A32B32G32R32F, {CL_RGBA, CL_FLOAT}},
};

// Carries the whole format record, since these rows go to SetFormat directly and not through
// FindKnownImageFormat.
struct PackedFormatRow {
    DWORD fourCC;
    CImageFormatRecord format;
};

constexpr PackedFormatRow kPackedFormats[] = {
    {MAKEFOURCC('Y', 'U', 'Y', '2'), {CL_YUYV_ZORVA, CL_UNORM_INT8, LumoFormat::Yuy2, 0x182, 2}},
    {MAKEFOURCC('U', 'Y', 'V', 'Y'), {CL_UYVY_ZORVA, CL_UNORM_INT8, LumoFormat::Uyvy, 0x190, 2}},
    {MAKEFOURCC('Y', 'V', 'Y', 'U'), {CL_YVYU_ZORVA, CL_UNORM_INT8, LumoFormat::Yvyu, 0x18F, 2}},
    {MAKEFOURCC('V', 'Y', 'U', 'Y'), {CL_VYUY_ZORVA, CL_UNORM_INT8, LumoFormat::Vyuy, 0x183, 2}},
};

struct PlaneRows {
    std::byte* first;
    size_t pitch;
};

// `height` is the plane's: half the surface's for a chroma plane.
PlaneRows FindPlaneRows(const D3DLOCKED_RECT& locked, PlaneBit plane, size_t height) {
    auto* const luma = static_cast<std::byte*>(locked.pBits);
    const size_t pitch = locked.Pitch;
    switch (plane) {
    // The chroma planes follow 2 * height luma rows. With a pitch of 1024 and a surface 480 rows
    // high, `height` is 240: YV12's V plane starts at 2 * 240 * 1024 = 491520, takes 240 rows of
    // 512 bytes, and U starts 122880 bytes later, at 614400.
    case PlaneBit::InterleavedChroma: return {luma + 2 * height * pitch, pitch};
    case PlaneBit::ChromaV: return {luma + 2 * height * pitch, pitch / 2};
    case PlaneBit::ChromaU: return {luma + 2 * height * pitch + height * pitch / 2, pitch / 2};
    default: return {luma, pitch};
    }
}

}  // namespace

// Turns the caller's plane index into a plane bit: index 1 is the interleaved chroma of NV12 but
// the V plane of YV12. The answer is false only for an index beyond the planes of such a surface.
// Any other format leaves planeBit untouched and its index unchecked.
bool ChoosePlaneBit(DX9MediaSurface& source) {
    D3DSURFACE_DESC description{};
    source.surface->GetDesc(&description);
    std::span<const PlaneBit> planes;
    if (static_cast<DWORD>(description.Format) == kNv12) planes = kNv12Planes;
    if (static_cast<DWORD>(description.Format) == kYv12) planes = kYv12Planes;

    if (planes.empty()) return true;
    if (source.plane >= planes.size()) return false;
    source.planeBit = planes[source.plane];
    return true;
}

cl_int COCLD3D9ImageObject::CreateFromDX9MediaSurface(cl_mem_flags flags, const DX9MediaSurface& source) {
    IDirect3DSurface9* surface = source.surface;
    if (!surface || surface->GetType() != D3DRTYPE_SURFACE) return CL_INVALID_DX9_MEDIA_SURFACE_KHR;
    D3DSURFACE_DESC description{};
    surface->GetDesc(&description);
    if (description.Pool != D3DPOOL_DEFAULT) return CL_INVALID_DX9_MEDIA_SURFACE_KHR;

    const auto device = ObtainCom<IDirect3DDevice9>([&](auto out) { return surface->GetDevice(out); });
    const IDirect3DDevice9* contextDevice = Context().Properties().d3d9Device;
    // A context that names a Direct3D 9 device accepts surfaces of that device only; one that
    // names none accepts a surface of any device.
    if (!device || (contextDevice && device.get() != contextDevice)) return CL_INVALID_DX9_MEDIA_SURFACE_KHR;
    m_query = ObtainCom<IDirect3DQuery9>([&](auto out) { return device->CreateQuery(D3DQUERYTYPE_EVENT, out); });
    if (!m_query) return CL_OUT_OF_RESOURCES;

    m_type = CL_MEM_OBJECT_IMAGE2D;
    m_flags = flags;
    m_view.plane = source.planeBit;
    // m_source holds a bare pointer for comparison and queries, so this reference is what keeps
    // the surface alive as long as the object.
    m_surface = RetainCom(*surface);
    m_source = {.resource = surface, .subresource = source.plane, .adapterType = source.adapterType};
    m_sharedHandle = AddressOf(source.sharedHandle);
    m_nativelyShared = source.sharedHandle != nullptr;
    return m_nativelyShared ? UseSharedSurface(description) : AllocateCopy(*device, description);
}

cl_int COCLD3D9ImageObject::UseSharedSurface(const D3DSURFACE_DESC& description) {
    // Opened here only to learn the layout, and closed again below; each acquire opens it afresh.
    // An unlisted format takes the same way out, so the allocation is closed then too.
    m_resource.description = OpenSharedAllocation(m_sharedHandle);
    if (!m_resource.description) return OpenResourceFailed(CL_INVALID_DX9_MEDIA_SURFACE_KHR);
    const bool listed = MapD3D9FormatToClFormat(description.Format);
    if (listed) SetupFromSharedResource();
    return CloseAfterCreation(listed ? CL_SUCCESS : CL_INVALID_IMAGE_FORMAT_DESCRIPTOR);
}

cl_int COCLD3D9ImageObject::AllocateCopy(IDirect3DDevice9& device, const D3DSURFACE_DESC& description) {
    const bool lockable = Context().Properties().dxvaDevice || m_view.plane != PlaneBit::None ||
                          !(description.Usage & D3DUSAGE_RENDERTARGET);
    // Direct3D 9 does not normally let a default-pool render target be locked. GetRenderTargetData
    // and UpdateSurface go through a system-memory surface, which must have the same format and
    // here has the same size. From here on, a null m_stagingSurface means that CopyPlane locks the
    // surface itself.
    if (!lockable) {
        m_stagingSurface = ObtainCom<IDirect3DSurface9>([&](auto out) {
            return device.CreateOffscreenPlainSurface(description.Width, description.Height, description.Format,
                                                      D3DPOOL_SYSTEMMEM, out, nullptr);
        });
        if (!m_stagingSurface) return CL_OUT_OF_RESOURCES;
    }
    if (!MapD3D9FormatToClFormat(description.Format)) return CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;

    // Relies on the order of PlaneBit: both chroma layouts compare greater than Luma, and None
    // does not. The chroma image of a 1920 by 1080 surface is thus 960 by 540.
    const uint32_t subsampling = m_view.plane > PlaneBit::Luma ? 2 : 1;
    m_layout.width = description.Width / subsampling;
    m_layout.height = description.Height / subsampling;
    m_layout.depth = m_layout.arraySize = 1;
    if (!AllocateImage(false)) return OutOfDeviceMemory();
    // The pitches are known only once the image is allocated, so they are read back from the
    // layout afterwards.
    m_rowPitch = m_layout.rowPitch;
    SetSize(m_layout.slicePitch);
    return CL_SUCCESS;
}

bool COCLD3D9ImageObject::MapD3D9FormatToClFormat(D3DFORMAT format) {
    const auto* rgb = std::ranges::find(kRgbFormats, format, &RgbFormatRow::d3d);
    const auto* packed = std::ranges::find(kPackedFormats, static_cast<DWORD>(format), &PackedFormatRow::fourCC);
    // A plane comes first, because NV12 and YV12 are in neither table. Without one, a planar
    // surface would end in the refusal below.
    if (m_view.plane != PlaneBit::None) {
        SetFormat(PlaneFormat(m_view.plane));
    } else if (rgb != std::end(kRgbFormats)) {
        SetFormat(*FindKnownImageFormat(rgb->format));
    } else if (packed != std::end(kPackedFormats)) {
        SetFormat(packed->format);
    } else {
        return false;
    }
    return true;
}

cl_int COCLD3D9ImageObject::OpenSharedResource() {
    const ContextPropertyRecord& properties = Context().Properties();
    if (m_nativelyShared) {
        // The surface's own memory is about to be used, so earlier Direct3D work must be finished,
        // unless the application has undertaken to synchronise by itself.
        if (!properties.interopUserSync) CL_TRY(WaitForDirect3D());
        return OpenSharedAllocation(m_sharedHandle) ? CL_SUCCESS : OpenResourceFailed(CL_OUT_OF_RESOURCES);
    }

    // A render target that cannot be read leaves stale texels in the staging surface, which are not to be copied in.
    const auto readRenderTarget = [&] {
        return SUCCEEDED(properties.d3d9Device->GetRenderTargetData(m_surface.get(), m_stagingSurface.get()));
    };
    const bool readable = !m_stagingSurface || readRenderTarget();
    const cl_int copied = readable ? CopyPlane(Direction::ToImage) : CL_OUT_OF_RESOURCES;
    // Whatever came of the copy, Direct3D's work on the surface is to be done before OpenCL's begins.
    const cl_int waited = WaitForDirect3D();
    return copied != CL_SUCCESS ? copied : waited;
}

// After a failed acquire the copy holds nothing that should replace the surface's contents.
cl_int COCLD3D9ImageObject::ReturnSharedResource(const CCommandDescriptor&) {
    // A natively shared surface needs no copy back, as OpenCL wrote into its memory.
    if (m_nativelyShared || !IsSharedResourceOpen()) return CL_SUCCESS;
    const cl_int copied = CopyPlane(Direction::ToSurface);
    if (!m_stagingSurface) return copied;
    // Every release hands the staging surface back; after a failed copy it still holds what the acquire read.
    const HRESULT updated =
        Context().Properties().d3d9Device->UpdateSurface(m_stagingSurface.get(), nullptr, m_surface.get(), nullptr);
    if (copied != CL_SUCCESS) return copied;
    return FAILED(updated) ? CL_OUT_OF_RESOURCES : CL_SUCCESS;
}

void COCLD3D9ImageObject::CloseSharedResource() {
    // Only the allocation of a natively shared surface is opened per acquire. The object's own
    // image serves every later acquire and has to survive the release.
    if (m_nativelyShared) FreeAllocation();
}

cl_int COCLD3D9ImageObject::CopyPlane(Direction direction) {
    IDirect3DSurface9& surface = m_stagingSurface ? *m_stagingSurface : *m_surface;
    D3DLOCKED_RECT locked{};
    if (FAILED(surface.LockRect(&locked, nullptr, direction == Direction::ToImage ? D3DLOCK_READONLY : 0))) {
        return CL_OUT_OF_RESOURCES;
    }
    // Set up only after LockRect has succeeded, and runs on every way out, also when the
    // allocation cannot be locked.
    const ScopeGuard unlockSurface([&] { surface.UnlockRect(); });
    std::byte* texels = LockAllocation();
    if (!texels) return ResourceLockFailed(CL_OUT_OF_RESOURCES);

    const PlaneRows rows = FindPlaneRows(locked, m_view.plane, Height());
    // Copies row by row because the two sides may have different pitches. Only the texels are
    // moved, not the padding: a row of 100 BGRA texels of 8 bits per channel is 400 bytes,
    // whatever the pitches are.
    for (uint32_t row = 0; row < Height(); ++row) {
        std::byte* from = rows.first + row * rows.pitch;
        std::byte* to = texels + row * m_layout.rowPitch;
        if (direction == Direction::ToSurface) std::swap(from, to);
        std::memcpy(to, from, Width() * ElementSize());
    }
    OsInterfaceInstance.UnlockDevResource(m_resource);
    return CL_SUCCESS;
}

// The event is reached once the GPU has done everything issued before it. GetData answers S_FALSE
// until then, which is no failure, so the loop goes on. D3DGETDATA_FLUSH sends off commands still
// held back, without which the wait might never end. An error such as a lost device ends it.
cl_int COCLD3D9ImageObject::WaitForDirect3D() {
    m_query->Issue(D3DISSUE_END);
    for (BOOL passed = FALSE;;) {
        const HRESULT result = m_query->GetData(&passed, sizeof(passed), D3DGETDATA_FLUSH);
        if (result == S_OK) return CL_SUCCESS;
        if (FAILED(result)) return CL_OUT_OF_RESOURCES;
    }
}

}  // namespace QUARN
