// What the surface states of Kov7 and Kov8 have in common. Kernels write states when an argument is set, the command
// streams when they bind a transfer; both write over the template that the compiler left in the heap.
#pragma once

#include "kernel/state_view.h"
#include "memory/surface_format.h"
#include "memory/surface_state_request.h"

namespace QUARN {

// The integer format through which a transfer kernel moves elements of that size.
uint32_t GetSurfaceFormatForElementSize(uint32_t elementSize);

// The code of a sample count; 0 for anything but 2, 4, 8 and 16.
uint32_t Log2OfSmallPowerOfTwo(uint32_t value);

class CSurfaceState : protected CStateView {
public:
    using CStateView::CStateView;

    uint32_t Format() const { return Get(kFormat); }
    void SetFormat(uint32_t format) { Set(kFormat, format); }
    // Gives an encoded image the width that it has in elements of `elementSize` bytes, plus `extraElements`.
    void SetWidthInElements(const CSurfaceStateRequest& image, uint32_t elementSize, uint32_t extraElements);
    // Makes green and blue of a CL_LUMINANCE image read its red channel.
    void SelectChannels(cl_channel_order order);

protected:
    static constexpr StateField<0, 31, 29> kType{};
    static constexpr StateFlag<0, 28> kArray{};
    static constexpr StateField<0, 26, 18> kFormat{};
    static constexpr StateField<0, 17, 16> kVerticalAlignment{};
    static constexpr StateField<0, 5, 0> kCubeFaces{};
    static constexpr StateField<2, 29, 16> kHeight{};
    static constexpr StateField<2, 13, 0> kWidth{};
    static constexpr StateField<3, 31, 21> kDepth{};
    static constexpr StateField<3, 17, 0> kPitch{};
    static constexpr StateField<4, 28, 18> kMinArrayElement{};
    static constexpr StateField<4, 17, 7> kViewExtent{};
    static constexpr StateFlag<4, 6> kInterleavedSamples{};
    static constexpr StateField<4, 5, 3> kSampleCount{};
    static constexpr StateField<5, 31, 25> kXOffset{};
    static constexpr StateFlag<5, 14> kCoherent{};
    static constexpr StateField<5, 7, 4> kMinLod{};
    static constexpr StateField<5, 3, 0> kMipCount{};
    static constexpr StateField<6, 11, 3> kMcsPitch{};

    void SetTypeAndFormat(SurfaceType type, uint32_t format);
    // A buffer spreads its one count over the width, height and depth fields.
    void SetElementCount(uint32_t count);
    // The count and pitch of a buffer of `size` bytes that is seen as elements.
    void SetElements(uint32_t size, uint32_t elementSize);
    void SelectStructuredView(const CSurfaceStateRequest& buffer);
    void SetImageGeometry(const CSurfaceStateRequest& image);
    void SelectOwnChannels() { SelectChannels(CL_RGBA); }
};

}  // namespace QUARN
