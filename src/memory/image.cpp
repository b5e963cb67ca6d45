// How an image gets its memory, and what it answers about itself.

#include "memory/image.h"

#include <CL/cl_d3d10.h>
#include <CL/cl_d3d11.h>
#include <CL/cl_dx9_media_sharing.h>

#include <algorithm>
#include <cstring>

#include "instrumentation/debug_settings.h"
#include "shared/source/context.h"
#include "windows/headers/os_interface.h"

namespace QUARN {
namespace {

constexpr int kLockAttempts = 101;
// The row pitch and allocation size must be multiples of this before a buffer's memory can get a
// second allocation as an image.
constexpr uint32_t kViewAllocationAlignment = 64;

SurfaceType LumoTypeToLayoutKind(LumoResourceType type) {
    switch (type) {
    case LumoResourceType::Texture1D: return SurfaceType::Image1D;
    case LumoResourceType::Texture2D:
    case LumoResourceType::Cube: return SurfaceType::Image2D;
    case LumoResourceType::Texture3D: return SurfaceType::Image3D;
    case LumoResourceType::Buffer: return SurfaceType::Buffer;
    default: return SurfaceType::Null;
    }
}

}  // namespace

// The format is kept twice: m_format answers queries, and m_layout is what the allocation is made
// from.
void COCLImage::SetFormat(const CImageFormatRecord& format) {
    m_format = format;
    m_layout.format = format.lumoFormat;
    m_layout.bytesPerElement = format.elementSize;
}

void COCLImage::SetShape(cl_mem_flags flags, const CImageFormatRecord& format, const cl_image_desc& desc) {
    m_type = desc.image_type;
    m_flags = flags;
    SetFormat(format);
    m_layout.kind = ImageKindOf(m_type);
    m_surfaceType = SurfaceTypeOf(m_type);
    m_layout.width = desc.image_width;
    // An axis that the image type lacks becomes 1 here, whatever the descriptor says, so that
    // sizes can be plain products of all axes. GetInfo turns it back into 0.
    m_layout.height = ImageHasRows(m_type) ? desc.image_height : 1;
    m_layout.depth = m_type == CL_MEM_OBJECT_IMAGE3D ? desc.image_depth : 1;
    m_layout.arraySize = IsImageArrayType(m_type) ? desc.image_array_size : 1;
    // Counts of 0 and 1 both mean no mip levels and are stored as 0. The layout counts the levels
    // after the first, so 5 levels give a mipCount of 4.
    m_mipLevelCount = desc.num_mip_levels > 1 ? desc.num_mip_levels : 0;
    m_layout.mipCount = HasMipLevels() ? m_mipLevelCount - 1 : 0;

    const bool slicePitchGiven = ImageHasSlices(m_type) && desc.image_slice_pitch != 0;
    // A pitch that is not given is the tight one: 100 elements of 4 bytes make rows of 400 bytes,
    // and 10 such rows a slice of 4000.
    m_layout.rowPitch = m_rowPitch = desc.image_row_pitch != 0 ? desc.image_row_pitch : Width() * ElementSize();
    m_layout.slicePitch = m_slicePitch = slicePitchGiven ? desc.image_slice_pitch : m_rowPitch * Height();
}

cl_int COCLImage::InitializeFromDesc(cl_mem_flags flags, const CImageFormatRecord& format, const cl_image_desc& desc,
                                     void* hostPtr) {
    // A 1D buffer image lies over a buffer's memory, so it cannot be made from a descriptor and a
    // host pointer alone.
    if (!IsImageType(desc.image_type) || desc.image_type == CL_MEM_OBJECT_IMAGE1D_BUFFER) {
        return CL_INVALID_IMAGE_DESCRIPTOR;
    }
    SetShape(flags, format, desc);
    return Initialize(static_cast<std::byte*>(hostPtr));
}

cl_int COCLImage::Initialize(std::byte* hostPtr) {
    // The copy must come before the pitches below are replaced, because it walks the application's
    // memory by them.
    CL_TRY(AllocateAndFill(hostPtr));
    if (m_flags & CL_MEM_USE_HOST_PTR) {
        m_hostPtr = hostPtr;
        m_usesHostPitches = true;
    } else {
        m_rowPitch = m_layout.rowPitch;
        m_slicePitch = m_layout.slicePitch;
    }

    // The levels differ in size, so the total cannot be worked out from one pitch and has to come
    // from LUMO.
    if (HasMipLevels()) {
        SetSize(LumoResGetAllocationSize(*Description()));
    } else {
        // The size follows the allocation's pitches and the host size the reported ones. They
        // differ with CL_MEM_USE_HOST_PTR when the allocation pads its rows: 10 rows of 512 bytes
        // take 5120, while the application's rows of 400 take 4000.
        SetSize(m_layout.slicePitch * Depth() * ArraySize());
        m_hostSize = m_slicePitch * Depth() * ArraySize();
    }
    return CL_SUCCESS;
}

// A tiled allocation that cannot be made, or cannot be locked for want of aperture space, gives way to a linear one.
cl_int COCLImage::AllocateAndFill(const std::byte* contents) {
    // There are at most two passes, since `continue` also runs `linear = true` and a linear
    // failure returns. When the policy starts out linear there is only one.
    for (bool linear = DebugSettingsInstance.CachePolicyMode == TilingPolicy::AlwaysLinear;; linear = true) {
        if (!AllocateImage(linear)) {
            if (linear) return OutOfDeviceMemory();
            continue;
        }
        // Without contents nothing is locked, so a tiled allocation is kept even if it could not
        // have been locked.
        if (!contents) return CL_SUCCESS;
        if (std::byte* memory = LockAllocation()) {
            CopyIn(memory, contents);
            OsInterfaceInstance.UnlockDevResource(m_resource);
            return CL_SUCCESS;
        }
        // The allocation that could not be locked is dropped before the next pass makes another in
        // the same m_resource.
        m_resource.Reset();
        if (linear) return ResourceLockFailed(CL_MEM_OBJECT_ALLOCATION_FAILURE);
    }
}

bool COCLImage::AllocateImage(bool linear) {
    return OsInterfaceInstance.AllocateDevImageResource(m_layout, m_resource, linear, LumoUsage::Image);
}

std::byte* COCLImage::LockAllocation() {
    m_resource.lockFlags = kLockAcquireAperture | kLockUseAlternateVa;
    // The attempts follow each other without a wait, and null comes back only after the last has
    // failed.
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        if (OsInterfaceInstance.LockDevResource(m_resource)) return static_cast<std::byte*>(m_resource.cpuAddress);
    }
    return nullptr;
}

// The pitch fields still hold the application's pitches here.
void COCLImage::CopyIn(std::byte* destination, const std::byte* source) const {
    for (uint32_t slice = 0; slice < Depth() * ArraySize(); ++slice) {
        std::byte* rows = destination + slice * m_layout.slicePitch;
        for (uint32_t row = 0; row < Height(); ++row) {
            // Rows are copied one by one because the two sides may have different pitches. Only
            // the texels are copied: at 100 elements of 4 bytes that is 400 bytes a row, and
            // padding on either side is neither read nor written.
            std::memcpy(rows + row * m_layout.rowPitch, source + slice * m_slicePitch + row * m_rowPitch,
                        Width() * ElementSize());
        }
    }
}

cl_int COCLImage::InitFromParent(cl_mem_flags flags, const CImageFormatRecord& format, const cl_image_desc& desc) {
    if (!desc.mem_object) return CL_INVALID_IMAGE_DESCRIPTOR;
    COCLMemObject& parent = *desc.mem_object->object;

    // Parent and child are mapped into the same host memory, so that must exist by now.
    std::byte* hostMemory = parent.GetHostPtrOrShadow();
    if (!hostMemory) return CL_OUT_OF_RESOURCES;
    // SetShape comes before ViewImage, which overwrites some of the values set here with the
    // parent's.
    SetShape(flags, format, desc);
    AttachToParent(desc.mem_object, 0);
    // The sizes are the parent's and not worked out from this image's shape, as both stand for the
    // same memory.
    m_size = parent.Size();
    m_allocationSize = parent.AllocationSize();
    m_hostSize = parent.HostSize();
    m_padded = parent.IsPadded();

    if (const COCLImage* image = AsImage(&parent)) ViewImage(*image);
    // An image that cannot have a view allocation is no error; it goes on using its parent's.
    return CanHaveViewAllocation(hostMemory) ? MakeViewAllocation(hostMemory) : CL_SUCCESS;
}

// A view shows the same texels as its parent, and lays them out in host memory in the same way.
void COCLImage::ViewImage(const COCLImage& parent) {
    m_view = parent.m_view;
    m_layout.arraySize = parent.m_layout.arraySize;
    m_usesHostPitches = parent.m_usesHostPitches;
    // Otherwise the pitches from SetShape stay. HasSameDescriptor compares a descriptor with the
    // allocation's pitches, so for a descriptor that passed it only an image with host pitches has
    // others to take over.
    if (m_usesHostPitches) {
        m_rowPitch = parent.m_rowPitch;
        m_slicePitch = parent.m_slicePitch;
    }
}

// Holds only for an image made directly from a whole buffer: a sub-buffer has a parent itself and
// is ruled out. The pitch must fit too. Rows of 400 bytes fail, as 400 is no multiple of 64, while
// 112 elements of 4 bytes make 448, which is 7 * 64.
bool COCLImage::CanHaveViewAllocation(const std::byte* hostMemory) const {
    const bool overPlainBuffer = Parent()->Type() == CL_MEM_OBJECT_BUFFER && !Parent()->HasParent();
    const bool reallocatable = Description() && LumoResGetFlags(*Description()).Has(LumoFlag::Reallocatable);
    return overPlainBuffer && reallocatable && !m_padded && IsAligned(hostMemory, kPageSize) &&
           m_rowPitch % kViewAllocationAlignment == 0 && m_allocationSize % kViewAllocationAlignment == 0;
}

cl_int COCLImage::MakeViewAllocation(std::byte* hostMemory) {
    m_resource.hostPointer = hostMemory;
    // The handle and the offset are both read before m_inParentAllocation is cleared, while the
    // image still counts as part of its parent's allocation. On failure the flags stay as they
    // were.
    m_resource.allocationHandle = AllocationHandle();
    if (!OsInterfaceInstance.ReallocateDevImageResource(m_layout, m_resource, LumoUsage::Image)) {
        return OutOfDeviceMemory();
    }
    m_offset = AllocationOffset();
    m_inParentAllocation = false;
    m_padded = true;
    return CL_SUCCESS;
}

// First fills m_view with the extents of the resource's level 0, then derives m_layout from them
// for the level shown. The caller must have set the base level, first array slice and plane in
// m_view before this, and the resource must have a description.
void COCLImage::SetupFromSharedResource(SharedLayout kind) {
    const LumoResourceInfo& description = *Description();
    m_view.height = LumoResGetBaseHeight(description);
    m_view.depth = std::max(LumoResGetDepth(description), 1u);
    m_layout.arraySize = std::max(LumoResGetArraySize(description), 1u);
    // A sample count that was set beforehand is kept.
    if (m_sampleCount == 0) m_sampleCount = LumoResGetNumSamples(description);
    // Stays 0, and is reported so, unless SetupSlicePitch finds a value for it.
    m_slicePitch = 0;

    if (kind == SharedLayout::BufferView) {
        m_surfaceType = SurfaceType::Buffer;
        m_layout.slicePitch = m_view.rowPitch;
        SetSize(m_view.rowPitch);
    } else {
        m_surfaceType = LumoTypeToLayoutKind(LumoResGetResourceType(description));
        m_view.width = LumoResGetBaseWidth(description);
        m_view.rowPitch = LumoResGetPitch(description);
        SetSize(LumoResGetAllocationSize(description));
        // Needs the surface type and the size set just above. It must also come before
        // LocatePlane, which halves the height that PlainPitches multiplies by.
        SetupSlicePitch(description, kind);
        if (m_view.plane != PlaneBit::None) LocatePlane(description);
    }

    const uint32_t level = m_view.baseMipLevel;
    m_layout.width = MipExtent(m_view.width, level);
    m_layout.height = MipExtent(m_view.height, level);
    // Only a 3D texture loses depth from level to level.
    m_layout.depth = m_surfaceType == SurfaceType::Image3D ? MipExtent(m_view.depth, level) : m_view.depth;
    m_layout.rowPitch = m_rowPitch = MipExtent(m_view.rowPitch, level);
    if (level > 0) {
        // The last levels of a narrow texture would otherwise get rows shorter than one element.
        const uint32_t elementSize = std::max(LumoResGetBitsPerPixel(description) / 8, 1u);
        // With 16-byte elements, a pitch that has shrunk to 8 becomes 16 again. Formats of less
        // than 8 bits an element count as 1 byte.
        m_layout.rowPitch = m_rowPitch = AlignUp(m_rowPitch, elementSize);
    }
    // Replaces the size set above with one that counts each sample: 4 samples, a pitch of 1024 and
    // 256 rows make 1048576 bytes for one layer.
    if (m_sampleCount > 1) m_size = m_sampleCount * m_rowPitch * Height() * ArraySize();
}

void COCLImage::SetupSlicePitch(const LumoResourceInfo& description, SharedLayout kind) {
    if (kind == SharedLayout::PlainPitches) {
        m_layout.slicePitch = m_view.height * m_view.rowPitch;
    } else if (m_view.depth > 1 || ArraySize() > 1) {
        // The offset of the second layer or depth slice is the distance between two of them,
        // including whatever padding LUMO puts there.
        LumoOffsetRequest second{.lock = true,
                                 .arrayIndex = ArraySize() > 1 ? 1u : 0u,
                                 .slice = m_view.depth > 1 ? 1u : 0u,
                                 .plane = PlaneBitToLumoPlane(m_view.plane)};
        LumoResGetOffset(description, second);
        m_layout.slicePitch = m_slicePitch = second.lockOffset;
    } else {
        m_layout.slicePitch = m_size;
        // Tests the raw array size, which may be 0 where ArraySize() was raised to 1. A 2D texture
        // with a raw size of 0 therefore keeps a reported slice pitch of 0.
        if (m_surfaceType == SurfaceType::Image3D || LumoResGetArraySize(description) == 1) m_slicePitch = m_size;
    }
}

void COCLImage::LocatePlane(const LumoResourceInfo& description) {
    LumoOffsetRequest plane{
        .render = true, .arrayIndex = m_view.firstArraySlice, .plane = PlaneBitToLumoPlane(m_view.plane)};
    LumoResGetOffset(description, plane);
    // LUMO gives the offset within the row in bytes, so 32 bytes at 2 bytes an element become 16
    // elements. The base goes to m_offset, and the rest stays in m_view as coordinates.
    m_view.xOffset = plane.renderXOffset / std::max(LumoResGetBitsPerPixel(description) / 8, 1u);
    m_view.yOffset = plane.renderYOffset;
    m_offset = static_cast<uint32_t>(plane.renderBase);

    if (m_view.plane == PlaneBit::Luma) return;
    // Chroma has half the luma resolution both ways: 1920 x 1080 becomes 960 x 540. An interleaved
    // row holds 960 pairs of bytes, again 1920 bytes, so its pitch stays; a row of U or V alone
    // takes half.
    m_view.width /= 2;
    m_view.height /= 2;
    if (m_view.plane != PlaneBit::InterleavedChroma) m_view.rowPitch /= 2;
}

bool COCLImage::FreeAllocation() {
    const bool mcsFreed = OsInterfaceInstance.FreeDevResource(m_mcs);
    // The base class is called first in the expression, so its allocation is freed even when
    // freeing the control surface has failed.
    return COCLMemObject::FreeAllocation() && mcsFreed;
}

cl_int COCLImage::GetInfo(cl_image_info param, const CInfoWriter& info) const {
    // These queries came with OpenCL 1.2, so a device of a lower level answers them like unknown
    // ones.
    const bool isNewerQuery = param >= CL_IMAGE_ARRAY_SIZE && param <= CL_IMAGE_NUM_SAMPLES;
    if (isNewerQuery && Context().Device().level < OpenCLLevel::V1_2) return CL_INVALID_VALUE;

    const bool multisampled = GetSampleCount() > 1;
    // The samples of a texel count as part of the row: 4 samples of 4 bytes at a width of 100 give
    // 1600 bytes.
    const size_t sampledRow = GetSampleCount() * ElementSize() * Width();
    switch (param) {
    case CL_IMAGE_FORMAT: return info.Write<cl_image_format>(m_format.Format());
    case CL_IMAGE_ELEMENT_SIZE: return info.Write<size_t>(ElementSize());
    case CL_IMAGE_ROW_PITCH: return info.Write<size_t>(multisampled ? sampledRow : m_rowPitch);
    case CL_IMAGE_SLICE_PITCH:
        if (!ImageHasSlices(m_type)) return info.Write<size_t>(0);
        return info.Write<size_t>(multisampled ? sampledRow * Height() : m_slicePitch);
    case CL_IMAGE_WIDTH: return info.Write<size_t>(Width());
    case CL_IMAGE_HEIGHT: return info.Write<size_t>(ImageHasRows(m_type) ? Height() : 0);
    case CL_IMAGE_DEPTH: return info.Write<size_t>(m_type == CL_MEM_OBJECT_IMAGE3D ? Depth() : 0);
    case CL_IMAGE_ARRAY_SIZE: return info.Write<size_t>(IsImageArrayType(m_type) ? ArraySize() : 0);
    case CL_IMAGE_BUFFER: return COCLMemObject::GetInfo(CL_MEM_ASSOCIATED_MEMOBJECT, info);
    case CL_IMAGE_NUM_MIP_LEVELS: return info.Write<cl_uint>(GetMipLevelCount());
    case CL_IMAGE_NUM_SAMPLES:
        // An OpenGL image with a single sample reports 0, even if its stored count is 1.
        return info.Write<cl_uint>(Sharing() == SharingKind::OpenGL && !multisampled ? 0 : m_sampleCount);
    case CL_IMAGE_DX9_MEDIA_PLANE_KHR:
    case CL_IMAGE_DX9_PLANE_ZORVA: return GetDX9MediaSurfaceInfo(info);
    case CL_IMAGE_D3D10_SUBRESOURCE_KHR: return GetD3D10ImageInfo(info);
    case CL_IMAGE_D3D11_SUBRESOURCE_KHR: return GetD3D11ImageInfo(info);
    default: return CL_INVALID_VALUE;
    }
}

// This and the two queries below answer only for an image shared with their own API; any other
// gets that API's error code.
cl_int COCLImage::GetDX9MediaSurfaceInfo(const CInfoWriter& info) const {
    return Sharing() == SharingKind::DX9 ? info.Write<cl_uint>(GetDX9Plane()) : CL_INVALID_DX9_MEDIA_SURFACE_KHR;
}

cl_int COCLImage::GetD3D10ImageInfo(const CInfoWriter& info) const {
    return Sharing() == SharingKind::D3D10 ? info.Write<cl_uint>(GetD3D10Subresource()) : CL_INVALID_D3D10_RESOURCE_KHR;
}

cl_int COCLImage::GetD3D11ImageInfo(const CInfoWriter& info) const {
    return Sharing() == SharingKind::D3D11 ? info.Write<cl_uint>(GetD3D11Subresource()) : CL_INVALID_D3D11_RESOURCE_KHR;
}

bool COCLImage::HasSameDescriptor(const cl_image_desc& desc) const {
    if (desc.image_type != m_type || desc.num_mip_levels != m_mipLevelCount || desc.num_samples != m_sampleCount) {
        return false;
    }
    // Compared with the allocation's pitch, which is not the reported one for an image with host
    // pitches.
    if (desc.image_width != Width() || desc.image_row_pitch != m_layout.rowPitch) return false;
    // Fields for axes that the image type lacks are ignored, whatever they hold.
    if (ImageHasRows(m_type) && desc.image_height != Height()) return false;
    if (m_type == CL_MEM_OBJECT_IMAGE3D && desc.image_depth != Depth()) return false;
    if (IsImageArrayType(m_type) && desc.image_array_size != ArraySize()) return false;
    return !ImageHasSlices(m_type) || desc.image_slice_pitch == m_layout.slicePitch;
}

bool COCLImage::IsSrgbViewPair(const cl_image_format& format) const {
    const auto areOrders = [&](cl_channel_order a, cl_channel_order b) {
        // Sorting both pairs makes the test work in either direction: RGBA viewed as sRGBA and
        // sRGBA viewed as RGBA both match, but RGBA viewed as sBGRA does not.
        return std::minmax(m_format.channelOrder, format.image_channel_order) == std::minmax(a, b);
    };
    return m_format.channelType == CL_UNORM_INT8 && format.image_channel_data_type == CL_UNORM_INT8 &&
           (areOrders(CL_RGBA, CL_sRGBA) || areOrders(CL_BGRA, CL_sBGRA));
}

}  // namespace QUARN
