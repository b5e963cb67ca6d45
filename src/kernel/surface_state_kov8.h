// The surface states of Kov8, as views of a slot in a surface-state heap. An encoder leaves the address alone unless
// it says otherwise.
#pragma once

#include "kernel/surface_state.h"
#include "program/formats/patch_tokens.h"

namespace QUARN {

class CSurfaceStateKov8 : public CSurfaceState {
public:
    static constexpr uint32_t kSize = 64;
    static constexpr uint32_t kAddressOffset = 32;
    static constexpr uint32_t kMcsAddressOffset = 40;

    using CSurfaceState::CSurfaceState;

    // Untyped bytes. The pitch keeps its value.
    void EncodeRawBufferSurfaceStateKov8(uint32_t size, uint32_t cacheControl);
    void EncodeBufferSurfaceStateKov8(const CSurfaceStateRequest& buffer);
    using CSurfaceState::SelectStructuredView;
    // An image of the buffer type, as a kernel's argument and as a transfer sees it.
    void EncodeImageBuffer(const CSurfaceStateRequest& image);
    void EncodePitchedBufferSurfaceStateKov8(const CSurfaceStateRequest& image, uint32_t elementSize);
    void EncodeImageSurfaceStateKov8(const CSurfaceStateRequest& image);

    void ClearPitch() { Clear(kPitch); }
    void SetCacheControl(uint32_t cacheControl);
    bool HasAddress() const;
    void SetAddress(uint64_t address);
    void SetMcsAddress(uint64_t address);
    void ClearMcsAddress();

private:
    void SetBufferLayout(uint32_t size, uint32_t cacheControl);
    void SetLineLayout(const CSurfaceStateRequest& request);
};

// The shorter state through which the media kernels read an image. It takes the place of a surface state.
class CMediaSurfaceStateKov8 : private CStateView {
public:
    static constexpr uint32_t kSize = 32;
    static constexpr uint32_t kAddressOffset = 24;

    enum class Format : uint32_t { Planar420 = 4, Unsigned8 = 5, Signed16 = 6, Unsigned16 = 7, OneBit = 16 };

    using CStateView::CStateView;

    // Clears the address.
    void Encode(const CSurfaceStateRequest& image, BuiltInKernelKind kernelKind);

    Format GetFormat() const;
    uint32_t Width() const;
    uint32_t Height() const;
    void SetWidth(uint32_t width);
    void SetHeight(uint32_t height);
    // Whether a filter mirrors the image at its edges, rather than repeating the edge pixels.
    bool MirrorsAtEdges() const;
    void SetMirrorsAtEdges(bool mirrors);
};

}  // namespace QUARN
