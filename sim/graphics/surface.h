#pragma once

#include <cstddef>

#include "lumo/resource.h"
#include "sim/graphics/subresource.h"
#include "windows/headers/kmt.h"

namespace sim::graphics {

struct SurfaceShape {
    QUARN::LumoResourceType type = QUARN::LumoResourceType::Texture2D;
    QUARN::LumoFormat format = QUARN::LumoFormat::Generic8;
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 1;
    uint32_t layers = 1;
    uint32_t levels = 1;
    uint32_t samples = 1;
    bool isDepthBuffer = false;
};

// Nothing is drawn, so a colour format is no more than its size.
QUARN::LumoFormat FormatOfSize(uint32_t bytes);

// A shareable allocation of the kernel-mode driver, laid out by LUMO. Failures throw std::runtime_error.
class Surface {
public:
    explicit Surface(const SurfaceShape& shape);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    QUARN::D3DKMT_HANDLE ShareHandle() const { return m_shareHandle; }
    uint32_t Pitch() const { return QUARN::LumoResGetPitch(*m_description); }

    // Waits until the GPU is done with the surface.
    uint8_t* Lock() const;
    void Unlock() const;

    Contents Read(Subresource part) const;
    void Write(Subresource part, const Contents& contents);

private:
    // Calls `visit` with the address and the size of each sample, in the order of `Contents`.
    void ForEachSample(Subresource part, auto&& visit) const;
    QUARN::LumoOffsetRequest Locate(Subresource part, uint32_t slice) const;
    uint32_t OffsetInSlice(uint32_t x, uint32_t y, uint32_t sample, uint32_t bytes, uint32_t pitch) const;

    const SurfaceShape m_shape;
    QUARN::LumoResourcePtr m_description;
    QUARN::D3DKMT_HANDLE m_resource = 0;
    QUARN::D3DKMT_HANDLE m_allocation = 0;
    QUARN::D3DKMT_HANDLE m_shareHandle = 0;
};

}  // namespace sim::graphics
