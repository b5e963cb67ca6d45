/*
 * Encodes the buffer, image and planar media states of Kov7. Buffers go through SetBufferLayout,
 * which describes a plain run of bytes; the forms with larger elements then replace its count and
 * pitch. Images take the shared geometry and add tiling, alignment and multisampling. Fields that
 * an encoder doesn't write keep the template's value, and where two steps write the same field
 * their order decides.
 */
#include "kernel/surface_state_kov7.h"

#include <algorithm>

#include "shared/source/checked_math.h"

namespace QUARN {
namespace {

constexpr StateFlag<0, 15> kHorizontalAlignment;
constexpr StateFlag<0, 14> kTiled;
constexpr StateFlag<0, 13> kTileWalk;
constexpr StateFlag<0, 12> kVerticalLineStride;
constexpr StateFlag<0, 11> kVerticalLineStrideOffset;
constexpr StateFlag<0, 10> kArraySpacing;
constexpr StateField<1> kAddress;
constexpr StateField<5, 23, 20> kYOffset;
constexpr StateField<5, 19, 16> kCacheControl;
// This dword holds the address of the control surface as well as kMcsPitch and kMcsEnabled, so
// writing it whole replaces them all.
constexpr StateField<6> kMcsControl;
constexpr StateFlag<6, 0> kMcsEnabled;

namespace media {

constexpr StateField<0> kAddress;
constexpr StateField<1, 31, 18> kHeight;
constexpr StateField<1, 17, 4> kWidth;
constexpr StateField<1, 3, 2> kPictureStructure;
constexpr StateField<1, 1, 0> kChromaOffset;
constexpr StateField<2, 31, 27> kFormat;
constexpr StateField<2, 25, 22> kCacheControl;
constexpr StateField<2, 20, 3> kPitch;
constexpr StateFlag<2, 2> kHalfPitchChroma;
constexpr StateFlag<2, 1> kTiled;
constexpr StateFlag<2, 0> kTileWalk;
constexpr StateField<3, 29, 16> kFirstChromaX;
constexpr StateField<3, 13, 0> kFirstChromaY;
constexpr StateField<4, 29, 16> kSecondChromaX;
constexpr StateField<4, 13, 0> kSecondChromaY;

constexpr uint32_t kHalfPixelChromaOffset = 2;
constexpr uint32_t kPlanarFormat = 9;

}  // namespace media

}  // namespace

// The size is rounded up to whole dwords, so 10 bytes become 12. The address is cleared, whereas
// the coherence flag stays as the template has it.
void CSurfaceStateKov7::EncodeInternalBuffer(uint32_t size, uint32_t cacheControl) {
    SetTypeAndFormat(SurfaceType::Buffer, surface_format::kRaw);
    ClearMemoryLayout();
    SetBufferLayout(AlignUp(size, sizeof(uint32_t)), cacheControl);
    Clear(kAddress);
}

void CSurfaceStateKov7::EncodeBufferArgument(const CSurfaceStateRequest& buffer) {
    SetTypeAndFormat(buffer.surfaceType, buffer.format.surfaceFormat);
    SetMemoryLayout(buffer);
    SetBufferLayout(buffer.width, buffer.cacheControl);
    // Has to follow SetBufferLayout, which clears this field.
    Set(kMinLod, buffer.minLod);
    Clear(kAddress);
    // Comes last because it replaces the type, format, count and pitch set above.
    if (buffer.structured) SelectStructuredView(buffer);
}

void CSurfaceStateKov7::EncodeImageBuffer(const CSurfaceStateRequest& image) {
    EncodeBufferArgument(image);
    Set(kType, SurfaceType::Buffer);
    // The call above took the image's width for a count of bytes; this replaces it by a count of
    // whole elements, with their size as the pitch.
    SetElements(image.totalSize, image.format.elementSize);
    Set(kCoherent, true);
    SelectOwnChannels();
}

// Unlike EncodeInternalBuffer, this leaves the address and the tiling bits alone.
void CSurfaceStateKov7::EncodeRawBufferSurfaceStateKov7(uint32_t size, uint32_t cacheControl) {
    SetTypeAndFormat(SurfaceType::Buffer, surface_format::kRaw);
    Clear(kVerticalAlignment, kHorizontalAlignment, kViewExtent);
    SetBufferLayout(AlignUp(size, sizeof(uint32_t)), cacheControl);
    Set(kCoherent, true);
}

void CSurfaceStateKov7::EncodeBufferSurfaceStateKov7(const CSurfaceStateRequest& buffer) {
    EncodeRawBufferSurfaceStateKov7(buffer.width, buffer.cacheControl);
    // Replaces the raw type and format but keeps the byte count, which was rounded up to a
    // multiple of 4.
    SetTypeAndFormat(buffer.surfaceType, buffer.format.surfaceFormat);
    ClearMemoryLayout();
}

void CSurfaceStateKov7::EncodePitchedBufferSurfaceStateKov7(const CSurfaceStateRequest& image, uint32_t elementSize) {
    EncodeBufferSurfaceStateKov7(image);
    SetElements(image.totalSize, elementSize);
    Clear(kMinArrayElement);
    SelectOwnChannels();
}

void CSurfaceStateKov7::EncodeImageSurfaceStateKov7(const CSurfaceStateRequest& image) {
    constexpr uint32_t kYOffsetUnit = 2;
    SetImageGeometry(image);
    SetMemoryLayout(image);
    Set(kHorizontalAlignment, image.horizontalAlignment);
    Set(kArraySpacing, image.arraySpacing);
    Set(kYOffset, image.yOffset / kYOffsetUnit);
    SetCacheControl(image.cacheControl);
    Set(kCoherent, true);

    const bool hasMcs = image.mcsSize != 0;
    // With a single sample, the sample and control-surface fields stay as they were in the heap.
    if (image.sampleCount <= 1) return;
    // This generation has no layout for two samples.
    constexpr uint32_t kFewestSamples = 4;
    Set(kSampleCount, Log2OfSmallPowerOfTwo(std::max(image.sampleCount, kFewestSamples)));
    Set(kInterleavedSamples, image.depthMultisample);
    // Overrides the spacing that was taken from the request above, so it must come later.
    if (!image.depthMultisample) Set(kArraySpacing, true);
    if (hasMcs) {
        // Clearing the whole dword first removes leftover address bits, so that McsControlBits
        // yields just the pitch and the enable flag.
        Clear(kMcsControl);
        Set(kMcsPitch, image.mcsPitch - 1);
        Set(kMcsEnabled, true);
    } else {
        Clear(kMcsPitch, kMcsEnabled);
    }
}

void CSurfaceStateKov7::SetCacheControl(uint32_t cacheControl) { Set(kCacheControl, cacheControl); }

uint32_t CSurfaceStateKov7::McsControlBits() const { return Get(kMcsControl); }

void CSurfaceStateKov7::SetBufferLayout(uint32_t size, uint32_t cacheControl) {
    SetElementCount(size);
    // A pitch of 0 means elements of one byte, since the field stores the size less one.
    Clear(kPitch, kMinLod, kMipCount);
    SetCacheControl(cacheControl);
}

void CSurfaceStateKov7::SetMemoryLayout(const CSurfaceStateRequest& request) {
    Set(kTiled, request.tiled);
    Set(kTileWalk, request.tileWalk);
    Set(kVerticalLineStride, request.verticalLineStride);
    Set(kVerticalLineStrideOffset, request.verticalLineStrideOffset);
    Clear(kCubeFaces);
}

void CSurfaceStateKov7::ClearMemoryLayout() { SetMemoryLayout({}); }

void CMediaSurfaceStateKov7::Encode(const CSurfaceStateRequest& image) {
    Clear(media::kAddress, media::kPictureStructure, media::kHalfPitchChroma, media::kFirstChromaX,
          media::kSecondChromaX, media::kSecondChromaY);
    Set(media::kChromaOffset, media::kHalfPixelChromaOffset);
    Set(media::kWidth, image.width - 1);
    Set(media::kHeight, image.height - 1);
    Set(media::kFormat, media::kPlanarFormat);
    Set(media::kCacheControl, image.cacheControl);
    Set(media::kPitch, image.rowPitch - 1);
    Set(media::kTiled, image.tiled);
    Set(media::kTileWalk, image.tileWalk);
    // The chroma plane starts directly below the rows of the first plane: for 480 rows, at row
    // 480.
    Set(media::kFirstChromaY, image.height);
}

}  // namespace QUARN
