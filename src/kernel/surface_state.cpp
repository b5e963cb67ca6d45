/*
 * Writes those parts of a surface state that lie in the same bits on both generations, straight
 * into the heap. The encoders of each generation combine these helpers with fields of their own. A
 * helper changes only the fields that it names, so where two calls touch the same field the later
 * one wins.
 */
#include "kernel/surface_state.h"

#include <algorithm>
#include <bit>

namespace QUARN {
namespace {

constexpr uint32_t kMaxImageWidth = 16384;

enum class ChannelSource : uint32_t { Red = 4, Green = 5, Blue = 6, Alpha = 7 };
constexpr StateField<7, 27, 25> kRedSelect;
constexpr StateField<7, 24, 22> kGreenSelect;
constexpr StateField<7, 21, 19> kBlueSelect;
constexpr StateField<7, 18, 16> kAlphaSelect;

}  // namespace

// A size without a case here falls back to single bytes.
uint32_t GetSurfaceFormatForElementSize(uint32_t elementSize) {
    switch (elementSize) {
    case 2: return surface_format::kR16Uint;
    case 4: return surface_format::kR32Uint;
    case 8: return surface_format::kR32G32Uint;
    case 16: return surface_format::kR32G32B32A32Uint;
    default: return surface_format::kR8Uint;
    }
}

uint32_t Log2OfSmallPowerOfTwo(uint32_t value) {
    constexpr uint32_t kLargest = 16;
    return std::has_single_bit(value) && value <= kLargest ? std::countr_zero(value) : 0;
}

// The row is measured in bytes and divided anew, a remainder being dropped: 100 pixels of 4 bytes
// are 400 bytes, or 25 elements of 16. The minimum of 1 keeps width - 1 from wrapping.
void CSurfaceState::SetWidthInElements(const CSurfaceStateRequest& image, uint32_t elementSize,
                                       uint32_t extraElements) {
    const uint64_t rowBytes = uint64_t{image.width} * image.format.elementSize;
    const uint32_t width = std::max(static_cast<uint32_t>(rowBytes / elementSize) + extraElements, 1u);
    if (image.surfaceType == SurfaceType::Buffer) {
        SetElementCount(width);
    } else {
        // The byte view of a wide image can exceed the field. The splitters keep byte-wise pieces below the limit.
        Set(kWidth, std::min(width, kMaxImageWidth) - 1);
    }
}

void CSurfaceState::SelectChannels(cl_channel_order order) {
    const bool isLuminance = order == CL_LUMINANCE;
    Set(kRedSelect, ChannelSource::Red);
    Set(kGreenSelect, isLuminance ? ChannelSource::Red : ChannelSource::Green);
    Set(kBlueSelect, isLuminance ? ChannelSource::Red : ChannelSource::Blue);
    Set(kAlphaSelect, ChannelSource::Alpha);
}

void CSurfaceState::SetTypeAndFormat(SurfaceType type, uint32_t format) {
    Set(kType, type);
    Set(kFormat, format);
}

// Stores count - 1 in pieces of 7, 14 and 10 bits. A count of 1000 gives 999, hence width 103,
// height 7 and depth 0. The count must be at least 1.
void CSurfaceState::SetElementCount(uint32_t count) {
    const uint32_t last = count - 1;
    Set(kWidth, BitField<6, 0>::Get(last));
    Set(kHeight, BitField<20, 7>::Get(last));
    Set(kDepth, BitField<30, 21>::Get(last));
}

void CSurfaceState::SetElements(uint32_t size, uint32_t elementSize) {
    // A buffer shorter than one element still counts as one, which keeps SetElementCount from
    // getting 0.
    SetElementCount(size > elementSize ? size / elementSize : 1);
    Set(kPitch, elementSize - 1);
}

void CSurfaceState::SelectStructuredView(const CSurfaceStateRequest& buffer) {
    SetTypeAndFormat(SurfaceType::StructuredBuffer, surface_format::kRaw);
    SetElements(buffer.width, sizeof(uint32_t));
}

// Sizes are stored less one, so width, height, depth, pitch, view extent and mip count must be at
// least 1. The channels are reset at the end, so a call of SelectChannels for luminance has to
// follow.
void CSurfaceState::SetImageGeometry(const CSurfaceStateRequest& image) {
    constexpr uint32_t kXOffsetUnit = 4;
    SetTypeAndFormat(image.surfaceType, image.format.surfaceFormat);
    Set(kArray, image.surfaceArray);
    Set(kVerticalAlignment, image.verticalAlignment);
    Clear(kCubeFaces);
    Set(kWidth, image.width - 1);
    Set(kHeight, image.height - 1);
    Set(kDepth, image.depth - 1);
    Set(kPitch, image.rowPitch - 1);
    Set(kMinArrayElement, image.minArrayElement);
    Set(kViewExtent, image.renderTargetViewExtent - 1);
    Set(kXOffset, image.xOffset / kXOffsetUnit);
    Set(kMinLod, image.minLod);
    Set(kMipCount, image.mipCount - 1);
    SelectOwnChannels();
}

}  // namespace QUARN
