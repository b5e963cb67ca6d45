/*
 * Makes shareable allocations laid out by LUMO and copies contents to and from them sample by
 * sample. The constructor hands LUMO's description to the kernel-mode driver as private data. Read
 * and Write both go through ForEachSample, which locks the memory, gets each depth slice's offset
 * and pitch from Locate and adds OffsetInSlice. Because they share that walk, what Read returns
 * can be given to Write unchanged.
 */
#include "sim/graphics/surface.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "shared/source/checked_math.h"
#include "shared/source/scope_guard.h"
#include "sim/graphics/kernel_device.h"

namespace sim::graphics {

using namespace QUARN;

namespace {

LumoResourceFlags FlagsOf(const SurfaceShape& shape) {
    const bool tiled = shape.type != LumoResourceType::Buffer && shape.type != LumoResourceType::Texture1D;
    auto flags = LumoResourceFlags::Of(LumoFlag::Image, tiled ? LumoFlag::TiledY : LumoFlag::Linear);
    // These flags go with the two sample layouts in OffsetInSlice and must change together with
    // them. With one sample, both layouts come to the same offset.
    if (shape.samples > 1) flags.Set(shape.isDepthBuffer ? LumoFlag::Depth : LumoFlag::GpuWritten);
    return flags;
}

}  // namespace

LumoFormat FormatOfSize(uint32_t bytes) {
    switch (bytes) {
    case 1: return LumoFormat::Generic8;
    case 2: return LumoFormat::Generic16;
    case 4: return LumoFormat::Generic32;
    case 8: return LumoFormat::Generic64;
    // Meant for 16 bytes, but other sizes land here too, so a size such as 3 must not be passed.
    default: return LumoFormat::R32G32B32A32Uint;
    }
}

Surface::Surface(const SurfaceShape& shape) : m_shape(shape) {
    const KernelDevice& device = KernelDevice::Get();
    m_description =
        LumoResCreate({.type = shape.type,
                       .format = shape.format,
                       .flags = FlagsOf(shape),
                       .usage = shape.type == LumoResourceType::Buffer ? LumoUsage::Buffer : LumoUsage::Image,
                       .baseWidth = shape.width,
                       .baseHeight = shape.height,
                       .depth = shape.depth,
                       .maxLod = shape.levels - 1,
                       .arraySize = shape.layers,
                       .sampleCount = shape.samples,
                       .computeLayout = true});
    if (!m_description) throw std::runtime_error("LUMO refuses the surface");

    D3DDDI_ALLOCATIONINFO allocation{.pPrivateDriverData = m_description.get(),
                                     .PrivateDriverDataSize = LumoResGetInfoSize()};
    D3DKMT_CREATEALLOCATION create{.hDevice = device.Handle(),
                                   .NumAllocations = 1,
                                   .pAllocationInfo = &allocation,
                                   .Flags = kAllocationCreateResource | kAllocationCreateShared};
    // Writes the allocation's handle into `allocation` and the other two into `create`. If it
    // throws, the destructor does not run, but the description is still freed as a member.
    device.Call("D3DKMTCreateAllocation", create);
    m_resource = create.hResource;
    m_allocation = allocation.hAllocation;
    m_shareHandle = create.hGlobalShare;
}

// A test may have asked for one call to fail.
Surface::~Surface() {
    const KernelDevice& device = KernelDevice::Get();
    D3DKMT_DESTROYALLOCATION destroy{device.Handle(), m_resource};
    if (!device.TryCall("D3DKMTDestroyAllocation", &destroy)) device.TryCall("D3DKMTDestroyAllocation", &destroy);
}

uint8_t* Surface::Lock() const {
    // The offsets used here count plain rows of one pitch, even in a tiled surface, so the lock
    // asks for the aperture.
    D3DKMT_LOCK lock{
        .hDevice = KernelDevice::Get().Handle(), .hAllocation = m_allocation, .Flags = kLockAcquireAperture};
    KernelDevice::Get().Call("D3DKMTLock", lock);
    return static_cast<uint8_t*>(lock.pData);
}

void Surface::Unlock() const {
    D3DKMT_UNLOCK unlock{KernelDevice::Get().Handle(), 1, &m_allocation};
    // Runs from a scope guard, possibly while an exception is on its way, so it must not throw.
    KernelDevice::Get().TryCall("D3DKMTUnlock", &unlock);
}

LumoOffsetRequest Surface::Locate(Subresource part, uint32_t slice) const {
    // YV12 has its V plane, which is LUMO's second, ahead of its U plane.
    constexpr LumoPlane kYv12Planes[] = {LumoPlane::Luma, LumoPlane::SecondChroma, LumoPlane::FirstChroma};
    constexpr LumoPlane kNv12Planes[] = {LumoPlane::Luma, LumoPlane::FirstChroma};

    LumoOffsetRequest request{.lock = true, .mipLevel = part.level, .slice = slice};
    (m_shape.type == LumoResourceType::Cube ? request.face : request.arrayIndex) = part.layer;
    // Turns the plane's place in memory into LUMO's name for it: plane 1 of YV12 is SecondChroma.
    // `part.plane` must be below 3 for YV12 and below 2 for NV12; other formats ignore it.
    if (m_shape.format == LumoFormat::Yv12) request.plane = kYv12Planes[part.plane];
    if (m_shape.format == LumoFormat::Nv12) request.plane = kNv12Planes[part.plane];
    if (!LumoResGetOffset(*m_description, request)) throw std::runtime_error("no such subresource");
    return request;
}

// A depth buffer keeps a pixel's samples together in a block. A colour buffer keeps each sample in a layer of its own.
uint32_t Surface::OffsetInSlice(uint32_t x, uint32_t y, uint32_t sample, uint32_t bytes, uint32_t pitch) const {
    if (!m_shape.isDepthBuffer) {
        // Before Kov8 a description names no array pitch: a layer is as high as its one level.
        const LumoSurface& layout = m_description->main;
        // With a height of 6 and an alignment of 4 a layer has 8 rows, so row 1 of sample 2 is row
        // 17.
        const uint32_t layerRows =
            layout.arrayPitch != 0 ? layout.arrayPitch : AlignUp(m_shape.height, layout.verticalAlignment);
        return (sample * layerRows + y) * pitch + x * bytes;
    }
    // The division comes before the shift, and the count must be a power of two. Eight samples
    // give 2 rows of 4 columns. Sample 5 of pixel (3, 1) is then in row 1 * 2 + 1 = 3 and column 3
    // * 4 + 1 = 13.
    const uint32_t rows = 1u << std::countr_zero(m_shape.samples) / 2;
    const uint32_t columns = m_shape.samples / rows;
    return (y * rows + sample / columns) * pitch + (x * columns + sample % columns) * bytes;
}

void Surface::ForEachSample(Subresource part, auto&& visit) const {
    // A chroma plane has half the luma's width and height, which is one more shift. A size never
    // drops below 1: a width of 4 at level 3 gives 1.
    const uint32_t shift = part.level + (part.plane > 0 ? 1 : 0);
    const auto extent = [shift](uint32_t size) { return std::max(size >> shift, 1u); };
    // The second plane of NV12 holds pairs of chroma bytes, visited as one sample: a 16 by 16
    // surface has 8 by 8 pairs there, 128 bytes.
    const bool twoChannels = m_shape.format == LumoFormat::Nv12 && part.plane > 0;
    const uint32_t bytes = twoChannels ? 2 : LumoResGetBitsPerPixel(*m_description) / 8;

    uint8_t* const memory = Lock();
    // Set up after Lock has succeeded, so that a throw from Locate or `visit` still unlocks the
    // memory.
    const ScopeGuard unlock([this] { Unlock(); });
    for (uint32_t z = 0; z < extent(m_shape.depth); ++z) {
        const LumoOffsetRequest slice = Locate(part, z);
        for (uint32_t y = 0; y < extent(m_shape.height); ++y) {
            for (uint32_t x = 0; x < extent(m_shape.width); ++x) {
                for (uint32_t sample = 0; sample < m_shape.samples; ++sample) {
                    visit(memory + slice.lockOffset + OffsetInSlice(x, y, sample, bytes, slice.lockPitch), bytes);
                }
            }
        }
    }
}

Contents Surface::Read(Subresource part) const {
    Contents contents;
    ForEachSample(
        part, [&](const uint8_t* sample, uint32_t bytes) { contents.insert(contents.end(), sample, sample + bytes); });
    return contents;
}

void Surface::Write(Subresource part, const Contents& contents) {
    size_t taken = 0;
    ForEachSample(part, [&](uint8_t* sample, uint32_t bytes) {
        // Once the contents run out, nothing more is copied but the count goes on, so the check at
        // the end catches contents that are too short as well as too long. What fitted has been
        // written by then.
        if (taken + bytes <= contents.size()) std::memcpy(sample, &contents[taken], bytes);
        taken += bytes;
    });
    if (taken != contents.size()) throw std::runtime_error("the contents do not have the size of the subresource");
}

}  // namespace sim::graphics
