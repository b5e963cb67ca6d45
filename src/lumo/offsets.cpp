// Finds a mip level, slice, face or plane within a laid-out resource.

#include "lumo/layout.h"

namespace QUARN {
namespace {

using Type = LumoResourceType;

// Lock and Render differ in one thing only: which field gives the distance between slices. Lock
// uses lockSliceSize and Render the kRenderSliceSize slot. Planar formats take the same path for
// both.
enum class View { Lock, Render };

bool IsChroma(LumoPlane plane) { return plane == LumoPlane::FirstChroma || plane == LumoPlane::SecondChroma; }

// Y slots count rows and X slots count bytes, so only the former are multiplied by the pitch. With
// separate fields the slots follow the order set by ArrangeFields, two luma fields and then two
// chroma fields: array index 1 of a chroma plane reads slot 2 + 1 = 3.
uint64_t PlaneOffset(const LumoSurface& surface, const LumoOffsetRequest& request) {
    if (surface.flags.Has(LumoFlag::SeparateFields)) {
        const bool exists = request.arrayIndex < 2 && request.plane != LumoPlane::None;
        // An array index above 1, or no plane at all, falls back to slot 0, the start of the first
        // luma field.
        const uint32_t field = exists ? (IsChroma(request.plane) ? 2 : 0) + request.arrayIndex : 0;
        return surface.offsets[LumoSurface::PlaneYSlot(field)] * surface.rowPitch;
    }
    const auto plane = static_cast<uint32_t>(request.plane);
    // LumoTexLayoutPlanar sets lockSliceSize to the size of one whole image, all planes included,
    // when the array has more than one.
    return request.arrayIndex * surface.lockSliceSize +
           surface.offsets[LumoSurface::PlaneYSlot(plane)] * surface.rowPitch +
           surface.offsets[LumoSurface::PlaneXSlot(plane)];
}

uint64_t SubresourceOffset(const LumoSurface& surface, const LumoOffsetRequest& request, View view) {
    if (LumoFormatIsPlanar(surface.format)) return PlaneOffset(surface, request);

    uint64_t sliceSize = view == View::Lock ? surface.lockSliceSize : surface.offsets[LumoSurface::kRenderSliceSize];
    // Samples that are not interleaved are stored as slices of their own, so one array step must
    // pass all of them: with 4 samples, array index 2 starts 8 slices in.
    if (surface.sampleCount > 1 && !InterleavesSamples(surface) && LumoIsAtLeast(RenderCoreFamily::Kov8)) {
        sliceSize *= surface.sampleCount;
    }
    const uint64_t mipOffset = surface.offsets[LumoSurface::MipSlot(request.mipLevel)];
    switch (surface.type) {
    case Type::Texture1D:
    case Type::Texture2D: return mipOffset + request.arrayIndex * sliceSize;
    // The faces of one cube are adjacent slices, so face 2 of array element 1 is slice 2 + 6 = 8.
    // The widened constant keeps the product in 64 bits.
    case Type::Cube: return mipOffset + (request.face + uint64_t{kLumoCubeFaces} * request.arrayIndex) * sliceSize;
    case Type::Texture3D:
        // Before Kov9 the place of a slice depends on its mip level, so no single slice size can
        // be multiplied here.
        return LumoIsAtLeast(RenderCoreFamily::Kov9) ? mipOffset + request.slice * sliceSize
                                                     : LumoTex3DSliceOffset(surface, request.mipLevel, request.slice);
    default: return 0;
    }
}

uint64_t LumoTexGetByteOffset(const LumoSurface& surface, const LumoOffsetRequest& request, View view) {
    // Regions count from 1. Any other number adds nothing, which also keeps the index into
    // regionOffsets within its two entries.
    const bool inRegion = surface.flags.Has(LumoFlag::TwoRegions) && (request.region == 1 || request.region == 2);
    return SubresourceOffset(surface, request, view) + (inRegion ? surface.regionOffsets[request.region - 1] : 0);
}

void LumoTexGetLockOffset(const LumoSurface& surface, LumoOffsetRequest& request) {
    const bool planar = LumoFormatIsPlanar(surface.format);
    const bool volume = !planar && surface.type == Type::Texture3D;
    const bool hasRegions = planar || surface.type == Type::Texture1D || surface.type == Type::Texture2D ||
                            surface.type == Type::Cube || (volume && LumoIsAtLeast(RenderCoreFamily::Kov9));

    request.lockOffset = static_cast<uint32_t>(hasRegions ? LumoTexGetByteOffset(surface, request, View::Lock)
                                                          : SubresourceOffset(surface, request, View::Lock));
    request.lockPitch = static_cast<uint32_t>(surface.rowPitch);
    // RaisePitchAlignments multiplied the pitch alignments by this same divisor, so that the
    // smaller chroma pitch keeps its alignment.
    if (IsChroma(request.plane)) request.lockPitch /= LumoTexChromaPitchDivisor(surface.format);
    if (volume) request.slicePitch = static_cast<uint32_t>(surface.lockSliceSize);
}

// Splits the byte offset into a base and the X and Y that remain inside a tile; X is in bytes, as
// the tile widths are.
void LumoTexGetRenderOffset(const LumoSurface& surface, LumoOffsetRequest& request) {
    const uint64_t offset = LumoTexGetByteOffset(surface, request, View::Render);
    const uint64_t pitch = surface.rowPitch;
    const LumoTileInfo& tile = TileOf(surface);

    // A 1D resource on Kov9 has no pitch, even where it keeps a tiled mode.
    if (tile.size == 0 || pitch == 0) {
        // The base falls on a 4-byte boundary and the rest, at most 3 bytes, moves into X and Y:
        // offset 4098 gives base 4096 and, with a pitch above 2, X 2.
        request.renderBase = AlignDown(offset, sizeof(uint32_t));
        const uint64_t remainder = offset - request.renderBase;
        request.renderXOffset = static_cast<uint32_t>(pitch != 0 ? remainder % pitch : remainder);
        request.renderYOffset = static_cast<uint32_t>(pitch != 0 ? remainder / pitch : 0);
    } else if (surface.flags.HasStandardTile() && request.mipLevel >= surface.mipTailStartLod) {
        request.renderBase = LumoTexMipTailSlotOffset(surface, request.mipLevel);
        request.renderXOffset = request.renderYOffset = 0;
    } else {
        const uint64_t x = offset % pitch;
        const uint64_t y = offset / pitch;
        // Whole rows of tiles above, then whole tiles to the left. For a tile of 512 bytes by 8
        // rows, pitch 1024 and offset 9816, x is 600 and y is 9: the base is 8 * 1024 + 1 * 4096 =
        // 12288, with X 88 and Y 1. This holds only while the pitch is a multiple of the tile
        // width.
        request.renderBase = AlignDown(y, tile.height) * pitch + x / tile.width * tile.size;
        request.renderXOffset = static_cast<uint32_t>(x % tile.width);
        request.renderYOffset = static_cast<uint32_t>(y % tile.height);
    }
}

bool LumoTexGetOffset(const LumoSurface& surface, LumoOffsetRequest& request) {
    // The checks come before the mip level and plane are used to pick slots. On refusal the
    // request is left as it came.
    if (request.plane > LumoPlane::SecondChroma || request.mipLevel > kLumoMaxLod ||
        surface.tileMode >= kTileModeCount) {
        return false;
    }
    if (request.lock) LumoTexGetLockOffset(surface, request);
    if (request.render) LumoTexGetRenderOffset(surface, request);
    return true;
}

}  // namespace

bool LumoResGetOffset(const LumoResourceInfo& resource, LumoOffsetRequest& request) {
    return LumoTexGetOffset(resource.main, request);
}

}  // namespace QUARN
