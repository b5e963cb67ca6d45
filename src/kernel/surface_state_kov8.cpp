/*
 * Encodes buffer, image and media states in the layout of Kov8, on top of what the heap slot
 * already holds. Raw and typed buffers share SetBufferLayout, while image buffers write their own
 * fields and count elements rather than bytes. Images start from the shared geometry and add the
 * tile mode, array pitch and multisampling. The surface address is set apart from the encoders,
 * except that the media state clears its own; the buffer encoders do clear the address of the
 * control surface.
 */
#include "kernel/surface_state_kov8.h"

#include <algorithm>

#include "shared/source/checked_math.h"

namespace QUARN {
namespace {

constexpr StateField<0, 15, 14> kHorizontalAlignment;
constexpr StateField<0, 13, 12> kTileMode;
constexpr StateFlag<0, 11> kVerticalLineStride;
constexpr StateFlag<0, 10> kVerticalLineStrideOffset;
constexpr StateField<1, 30, 24> kCacheControl;
constexpr StateField<1, 14, 0> kQPitch;
constexpr StateField<5, 23, 21> kYOffset;
constexpr StateField<6, 30, 16> kMcsQPitch;
constexpr StateField<6, 1, 0> kMcsMode;
constexpr StateField<8> kAddressLow;
constexpr StateField<9> kAddressHigh;
constexpr StateField<10> kMcsAddressLow;
constexpr StateField<11> kMcsAddressHigh;
constexpr StateField<10, 31, 12> kMcsAddressPage;
constexpr StateField<11, 15, 0> kMcsAddressTop;

constexpr uint32_t kMcsEnabled = 1;
// Offsets and array pitches are stored in units of this many rows.
constexpr uint32_t kRowUnit = 4;

namespace media {

constexpr StateField<0> kReserved;
constexpr StateField<1, 31, 18> kHeight;
constexpr StateField<1, 17, 4> kWidth;
constexpr StateField<1, 3, 0> kPictureStructure;
constexpr StateField<2, 31, 27> kFormat;
constexpr StateFlag<2, 26> kInterleavedChroma;
constexpr StateFlag<2, 21> kMirrorsAtEdges;
constexpr StateField<2, 20, 3> kPitch;
constexpr StateFlag<2, 2> kHalfPitchChroma;
constexpr StateField<2, 1, 0> kTileMode;
constexpr StateField<3, 29, 16> kFirstChromaX;
constexpr StateField<3, 13, 0> kFirstChromaY;
constexpr StateField<4, 29, 16> kSecondChromaX;
constexpr StateField<4, 14, 0> kSecondChromaY;
constexpr StateFlag<5, 31> kVerticalLineStride;
constexpr StateFlag<5, 30> kVerticalLineStrideOffset;
constexpr StateField<5, 6, 0> kCacheControl;
constexpr StateField<6> kAddressLow;
constexpr StateField<7, 15, 0> kAddressHigh;

}  // namespace media

// The GPU's formats of one channel, by their element.
constexpr uint32_t kUnsigned16BitFormats[] = {266, 269, 273, 274, 275};
constexpr uint32_t kSigned16BitFormats[] = {267, 268};
constexpr uint32_t kUnsigned8BitFormats[] = {320, 323, 324, 325, 326};

// Compares the surface format with the lists in turn. A listed 8-bit format becomes OneBit for
// Erode but Unsigned8 for a kernel that isn't binary, and a format in no list also ends as
// Unsigned8.
CMediaSurfaceStateKov8::Format MediaSurfaceFormat(uint32_t surfaceFormat, BuiltInKernelKind kernelKind) {
    using enum CMediaSurfaceStateKov8::Format;
    using enum BuiltInKernelKind;
    if (std::ranges::count(kUnsigned16BitFormats, surfaceFormat) != 0) return Unsigned16;
    if (std::ranges::count(kSigned16BitFormats, surfaceFormat) != 0) return Signed16;
    // Only the kernels for binary images see each byte as eight pixels.
    const bool isBinary =
        kernelKind == Erode || kernelKind == Dilate || kernelKind == BoolCentroid || kernelKind == BoolSum;
    return isBinary && std::ranges::count(kUnsigned8BitFormats, surfaceFormat) != 0 ? OneBit : Unsigned8;
}

}  // namespace

// A size of 13 bytes is described as 16, so that the raw view ends on a whole dword.
void CSurfaceStateKov8::EncodeRawBufferSurfaceStateKov8(uint32_t size, uint32_t cacheControl) {
    SetTypeAndFormat(SurfaceType::Buffer, surface_format::kRaw);
    Clear(kVerticalAlignment, kHorizontalAlignment, kVerticalLineStride, kVerticalLineStrideOffset);
    SetBufferLayout(AlignUp(size, sizeof(uint32_t)), cacheControl);
}

void CSurfaceStateKov8::EncodeBufferSurfaceStateKov8(const CSurfaceStateRequest& buffer) {
    SetTypeAndFormat(buffer.surfaceType, buffer.format.surfaceFormat);
    Set(kVerticalAlignment, buffer.verticalAlignment);
    Set(kHorizontalAlignment, buffer.horizontalAlignment);
    SetLineLayout(buffer);
    SetBufferLayout(buffer.width, buffer.cacheControl);
    // SetBufferLayout leaves the pitch alone on this generation, so this is what makes the
    // elements one byte wide.
    ClearPitch();
}

// Doesn't go through SetBufferLayout: the coherence flag ends up cleared, and the array pitch,
// offsets and alignments keep their values.
void CSurfaceStateKov8::EncodeImageBuffer(const CSurfaceStateRequest& image) {
    SetTypeAndFormat(SurfaceType::Buffer, image.format.surfaceFormat);
    Clear(kArray, kTileMode, kCubeFaces, kMipCount, kCoherent);
    SetLineLayout(image);
    SetElements(image.totalSize, image.format.elementSize);
    Set(kMinLod, image.minLod);
    SetCacheControl(image.cacheControl);
    SelectOwnChannels();
    ClearMcsAddress();
}

void CSurfaceStateKov8::EncodePitchedBufferSurfaceStateKov8(const CSurfaceStateRequest& image, uint32_t elementSize) {
    EncodeImageBuffer(image);
    // Undoes the line layout and the lowest level that EncodeImageBuffer took from the image, so
    // it has to come after that call.
    Clear(kVerticalAlignment, kHorizontalAlignment, kVerticalLineStride, kVerticalLineStrideOffset, kMinArrayElement,
          kViewExtent, kMinLod);
    // Counts again in the transfer's elements: 4096 bytes that were 1024 pixels of 4 bytes become
    // 256 elements of 16. The format stays that of the image.
    SetElements(image.totalSize, elementSize);
}

void CSurfaceStateKov8::EncodeImageSurfaceStateKov8(const CSurfaceStateRequest& image) {
    SetImageGeometry(image);
    Set(kHorizontalAlignment, image.horizontalAlignment);
    Set(kTileMode, image.tileMode);
    SetLineLayout(image);
    SetCacheControl(image.cacheControl);
    // Whole units are stored and a remainder is dropped: 12 rows give 3.
    Set(kQPitch, image.qPitch / kRowUnit);
    Set(kYOffset, image.yOffset / kRowUnit);
    Clear(kCoherent);

    const bool hasMcs = image.mcsSize != 0;
    if (image.sampleCount <= 1) return;
    Set(kInterleavedSamples, image.depthMultisample);
    // Two samples have a code of their own here, 1, where Kov7 raises them to four.
    Set(kSampleCount, Log2OfSmallPowerOfTwo(image.sampleCount));
    if (hasMcs) {
        Set(kMcsMode, kMcsEnabled);
        Set(kMcsPitch, image.mcsPitch - 1);
        Set(kMcsQPitch, image.mcsQPitch / kRowUnit);
    } else {
        Clear(kMcsMode, kMcsPitch, kMcsQPitch);
    }
}

void CSurfaceStateKov8::SetCacheControl(uint32_t cacheControl) { Set(kCacheControl, cacheControl); }

bool CSurfaceStateKov8::HasAddress() const { return Get(kAddressLow) != 0; }

void CSurfaceStateKov8::SetAddress(uint64_t address) {
    // The low dword takes bits 31 to 0 and the high dword the rest, so 0x123456000 is stored as
    // 0x23456000 and 0x1.
    Set(kAddressLow, address);
    Set(kAddressHigh, address >> 32);
}

// The whole low half goes into the page field. The driver overwrites the dword before the GPU reads it.
void CSurfaceStateKov8::SetMcsAddress(uint64_t address) {
    Set(kMcsAddressPage, address);
    Set(kMcsAddressTop, address >> 32);
}

void CSurfaceStateKov8::ClearMcsAddress() { Clear(kMcsAddressLow, kMcsAddressHigh); }

// One count of bytes describes the whole buffer. This clears the lowest level and the control
// surface's address, but neither the pitch nor the view extent, so a caller that needs those
// cleared does it itself.
void CSurfaceStateKov8::SetBufferLayout(uint32_t size, uint32_t cacheControl) {
    Clear(kArray, kTileMode, kCubeFaces, kQPitch, kMinArrayElement, kXOffset, kYOffset, kMinLod, kMipCount);
    SetElementCount(size);
    SetCacheControl(cacheControl);
    Set(kCoherent, true);
    ClearMcsAddress();
}

void CSurfaceStateKov8::SetLineLayout(const CSurfaceStateRequest& request) {
    Set(kVerticalLineStride, request.verticalLineStride);
    Set(kVerticalLineStrideOffset, request.verticalLineStrideOffset);
}

// The mirror flag isn't written, so a value set earlier survives a new encoding.
void CMediaSurfaceStateKov8::Encode(const CSurfaceStateRequest& image, BuiltInKernelKind kernelKind) {
    constexpr uint32_t kOneBitPixelsPerByte = 8;
    const Format format = MediaSurfaceFormat(image.format.surfaceFormat, kernelKind);
    Clear(media::kReserved, media::kPictureStructure, media::kInterleavedChroma, media::kHalfPitchChroma,
          media::kFirstChromaX, media::kFirstChromaY, media::kSecondChromaX, media::kSecondChromaY, media::kAddressLow,
          media::kAddressHigh);
    // A one-bit image counts pixels, not bytes: 100 bytes a row make a width of 800, which Width()
    // then returns.
    SetWidth(format == Format::OneBit ? image.width * kOneBitPixelsPerByte : image.width);
    SetHeight(image.height);
    Set(media::kFormat, format);
    Set(media::kPitch, image.rowPitch - 1);
    Set(media::kTileMode, image.tileMode);
    Set(media::kVerticalLineStride, image.verticalLineStride);
    Set(media::kVerticalLineStrideOffset, image.verticalLineStrideOffset);
    Set(media::kCacheControl, image.cacheControl);
}

CMediaSurfaceStateKov8::Format CMediaSurfaceStateKov8::GetFormat() const { return Format{Get(media::kFormat)}; }
// The fields hold sizes less one; reading adds it back, so a cleared field reads as 1.
uint32_t CMediaSurfaceStateKov8::Width() const { return Get(media::kWidth) + 1; }
uint32_t CMediaSurfaceStateKov8::Height() const { return Get(media::kHeight) + 1; }
void CMediaSurfaceStateKov8::SetWidth(uint32_t width) { Set(media::kWidth, width - 1); }
void CMediaSurfaceStateKov8::SetHeight(uint32_t height) { Set(media::kHeight, height - 1); }
bool CMediaSurfaceStateKov8::MirrorsAtEdges() const { return Get(media::kMirrorsAtEdges) != 0; }
void CMediaSurfaceStateKov8::SetMirrorsAtEdges(bool mirrors) { Set(media::kMirrorsAtEdges, mirrors); }

}  // namespace QUARN
