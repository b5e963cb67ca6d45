// The surface states of Kov7, as views of a slot in a surface-state heap. The runtime never knows an address on this
// generation: the driver patches every one into the batch's copy of the state.
#pragma once

#include "kernel/surface_state.h"

namespace QUARN {

class CSurfaceStateKov7 : public CSurfaceState {
public:
    static constexpr uint32_t kSize = 32;
    static constexpr uint32_t kAddressOffset = 4;
    static constexpr uint32_t kMcsAddressOffset = 24;

    using CSurfaceState::CSurfaceState;

    // As a kernel binds them
    void EncodeInternalBuffer(uint32_t size, uint32_t cacheControl);
    void EncodeBufferArgument(const CSurfaceStateRequest& buffer);
    void EncodeImageBuffer(const CSurfaceStateRequest& image);

    // As the stream binds them
    void EncodeRawBufferSurfaceStateKov7(uint32_t size, uint32_t cacheControl);
    void EncodeBufferSurfaceStateKov7(const CSurfaceStateRequest& buffer);
    void EncodePitchedBufferSurfaceStateKov7(const CSurfaceStateRequest& image, uint32_t elementSize);

    void EncodeImageSurfaceStateKov7(const CSurfaceStateRequest& image);

    void SetCacheControl(uint32_t cacheControl);
    // The fields that share a dword with the address of the multisample control surface.
    uint32_t McsControlBits() const;

private:
    void SetBufferLayout(uint32_t size, uint32_t cacheControl);
    void SetMemoryLayout(const CSurfaceStateRequest& request);
    void ClearMemoryLayout();
};

// The state through which the motion-estimation kernels read an image.
class CMediaSurfaceStateKov7 : private CStateView {
public:
    static constexpr uint32_t kAddressOffset = 0;

    using CStateView::CStateView;

    void Encode(const CSurfaceStateRequest& image);
};

}  // namespace QUARN
