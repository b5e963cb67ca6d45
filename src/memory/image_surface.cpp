// An image as the GPU sees it.

#include <algorithm>

#include "memory/image.h"
#include "shared/source/context.h"
#include "windows/headers/os_interface.h"

namespace QUARN {
namespace {

constexpr uint32_t kCubeFaceCount = 6;
constexpr uint32_t kMcsPitchUnit = 128;

// The index is the bit's position in kCubeFaceBits, from 0 to 5. Bits that match no single entry
// give 7, which is outside that range.
uint32_t CubeFaceBitToIndex(uint8_t bits) {
    constexpr uint32_t kNoFace = 7;
    const auto* face = std::ranges::find(kCubeFaceBits, bits);
    return face != std::end(kCubeFaceBits) ? face - std::begin(kCubeFaceBits) : kNoFace;
}

// From Kov8 on, the two directions have the same codes.
uint32_t AlignmentCode(DeviceKind kind, uint32_t units) {
    switch (units) {
    case 4: return 1;
    case 8: return 2;
    case 16: return 3;
    // An alignment other than 4, 8 or 16 gets the code of 4 on Kov9 and 0 on the other kinds.
    default: return kind == DeviceKind::Kov9 ? 1 : 0;
    }
}

// Before Kov8 the code is a single bit, set for four rows. From Kov8 on, four rows also give 1,
// but eight give 2 instead of 0.
uint32_t VAlignToSurfaceCode(DeviceKind kind, uint32_t rows) {
    return kind >= DeviceKind::Kov8 ? AlignmentCode(kind, rows) : rows == 4;
}

// Before Kov8 the bit is set for eight elements, so 4 gives 0 there and 1 from Kov8 on.
uint32_t HAlignToSurfaceCode(DeviceKind kind, uint32_t elements) {
    return kind >= DeviceKind::Kov8 ? AlignmentCode(kind, elements) : elements == 8;
}

uint32_t TileModeCode(LumoHwTileMode mode) {
    switch (mode) {
    case LumoHwTileMode::WMajor: return 1;
    case LumoHwTileMode::XMajor: return 2;
    case LumoHwTileMode::YMajor: return 3;
    default: return 0;
    }
}

}  // namespace

// The request is built in layers: allocation, size, view, array, layout, addresses. Later steps
// read what earlier ones wrote, so the order matters.
CSurfaceStateRequest COCLImage::DescribeSurfaceLevel(int level) const {
    CSurfaceStateRequest request = DescribeAllocation(LumoUsage::Image);
    request.surfaceType = m_surfaceType;
    request.width = Width();
    request.height = Height();
    request.depth = Depth();
    request.rowPitch = m_layout.rowPitch;
    request.slicePitch = m_layout.slicePitch;
    request.xOffset = m_view.xOffset;
    request.yOffset = m_view.yOffset;

    // To show one level of a graphics texture, the surface is the whole texture and that level its first.
    if (ShowsLaterMipLevel()) {
        // A level of 0 or below becomes the view's base level; a later one is kept. The size then
        // comes from the view, not from the image.
        if (level <= 0) level = static_cast<int>(m_view.baseMipLevel);
        request.width = m_view.width;
        request.height = m_view.height;
        request.depth = m_view.depth;
        request.rowPitch = m_view.rowPitch;
    }
    request.minLod = std::max(level, 0);
    // This must follow the final depth, which it copies and may replace, and precede
    // DescribeLayout, which reads arraySize.
    DescribeArray(request);

    if (m_surfaceType == SurfaceType::Buffer) {
        request.totalSize = m_allocationSize;
        // A buffer surface has no rows, so its pitch is the distance from one element to the next.
        request.rowPitch = ElementSize();
    } else {
        request.totalSize = m_layout.slicePitch * (ArraySize() > 1 ? ArraySize() : Depth());
        // A single level is chosen through minLod and counts as one; the full count is given only
        // when all levels are asked for.
        request.mipCount = level == kAllMipLevels && HasMipLevels() ? m_mipLevelCount : 1;
    }
    if (const LumoResourceInfo* description = Description()) {
        if (m_surfaceType != SurfaceType::Buffer) DescribeLayout(*description, request);
        DescribeAddresses(*description, request);
    }
    return request;
}

// A cube face is a layer of an array of six. A plane's layer is already part of its offset.
void COCLImage::DescribeArray(CSurfaceStateRequest& request) const {
    // For face index 2, the array size is 6, the first element 2 and the depth 6 - 2 = 4, while
    // the render target extent keeps the earlier depth. For a plain array of 10 layers viewed from
    // layer 3, depth and extent are both 7.
    const bool isFace = m_view.cubeFaceBits != 0;
    const uint32_t first = isFace ? CubeFaceBitToIndex(m_view.cubeFaceBits) : m_view.firstArraySlice;
    request.cubeFaceBits = m_view.cubeFaceBits;
    request.arraySize = isFace ? kCubeFaceCount : ArraySize();
    request.renderTargetViewExtent = request.depth;
    if (m_view.plane != PlaneBit::None) return;

    request.minArrayElement = first;
    if (request.arraySize <= 1) return;
    request.surfaceArray = true;
    request.depth = request.arraySize - first;
    if (!isFace) request.renderTargetViewExtent = request.depth;
}

void COCLImage::DescribeLayout(const LumoResourceInfo& description, CSurfaceStateRequest& request) const {
    const DeviceKind kind = Context().Device().kind;
    request.verticalAlignment = VAlignToSurfaceCode(kind, LumoResGetVAlign(description));
    request.horizontalAlignment = HAlignToSurfaceCode(kind, LumoResGetHAlign(description));
    request.mipsBeside = LumoResGetFlagBit16(description);

    // A linear surface leaves the tiling fields as they were. The walk takes the mode's own
    // number, while the tile mode, from Kov8 on, goes through TileModeCode.
    if (const LumoHwTileMode mode = LumoResGetHwTileMode(description); mode != LumoHwTileMode::Linear) {
        request.tiled = true;
        request.tileWalk = static_cast<uint32_t>(mode);
        if (kind >= DeviceKind::Kov8) request.tileMode = TileModeCode(mode);
    }

    // Kov9 gets a QPitch even for a single image. Kov8 gets one here only for arrays, and earlier
    // kinds get the array spacing instead.
    if (kind >= DeviceKind::Kov9) {
        request.qPitch = LumoResGetQPitch(description);
        request.tiledResourceMode = static_cast<uint32_t>(LumoResGetTiledResourceMode(description));
    } else if (request.arraySize > 1 && kind == DeviceKind::Kov8) {
        request.qPitch = LumoResGetQPitch(description);
    } else if (request.arraySize > 1) {
        request.arraySpacing = LumoResGetArraySpacing(description);
    }

    if (GetSampleCount() > 1) DescribeSamples(description, request);
}

void COCLImage::DescribeSamples(const LumoResourceInfo& description, CSurfaceStateRequest& request) const {
    request.sampleCount = m_sampleCount;
    request.depthMultisample = IsDepthFormat();
    // A depth surface needs only the count and the flag; the MCS fields are for colour samples.
    if (request.depthMultisample) return;

    const bool hasQPitch = Context().Device().kind >= DeviceKind::Kov8;
    // On Kov8, DescribeLayout sets this for arrays only, so a multisampled image with one layer
    // gets its value here.
    if (hasQPitch) request.qPitch = LumoResGetQPitch(description);
    if (const LumoResourceInfo* mcs = m_mcs.description.get()) {
        // The pitch is counted in units of 128 and is at least one: 512 gives 4, and 64 gives 1
        // rather than 0.
        request.mcsPitch = std::max(LumoResGetPitch(*mcs) / kMcsPitchUnit, 1u);
        request.mcsSize = LumoResGetAllocationSize(*mcs);
        if (hasQPitch) request.mcsQPitch = LumoResGetQPitch(*mcs);
    }
}

void COCLImage::DescribeAddresses(const LumoResourceInfo& description, CSurfaceStateRequest& request) const {
    // The offset was set by DescribeAllocation. It is added to the CPU address here, but not to
    // the GPU address below.
    request.baseAddress = AddressOf(LumoResGetSystemMemPointer(description, false)) + request.offset;
    if (!OsInterfaceInstance.AdapterInfo().Has(SkuFeature::FixedGpuAddresses)) return;
    request.gpuAddress = LumoResGetGfxAddress(description);
    if (m_mcs.description) request.mcsGpuAddress = LumoResGetGfxAddress(*m_mcs.description);
}

}  // namespace QUARN
