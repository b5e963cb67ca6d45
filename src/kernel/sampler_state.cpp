/*
 * Encodes samplers and accelerators into the state layouts that the GPU reads. EncodeSamplerState
 * translates OpenCL's modes and converts levels of detail to fixed point. EncodeFilterState writes
 * the matrix size and then, depending on the type, a bit mask or a table of coefficients, while
 * EncodeMotionEstimationState touches a single dword. SamplerArgumentStateSize gives the bytes
 * that a kind of kernel needs for its state, and has to agree with what the encoders write.
 */
#include "kernel/sampler_state.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "kernel/accelerator.h"
#include "memory/sampler.h"

namespace QUARN {
namespace {

constexpr StateField<0, 21, 20> kMipFilter;
constexpr StateField<0, 19, 17> kMagFilter;
constexpr StateField<0, 16, 14> kMinFilter;
constexpr StateField<1, 31, 20> kMinLod;
constexpr StateField<1, 19, 8> kMaxLod;
constexpr StateField<3, 18, 13> kAddressRounding;
constexpr StateFlag<3, 10> kUnnormalizedCoords;
constexpr StateField<3, 8, 6> kAddressModeX;
constexpr StateField<3, 5, 3> kAddressModeY;
constexpr StateField<3, 2, 0> kAddressModeZ;

// Sets all six bits of kAddressRounding.
constexpr uint32_t kRoundEveryAddress = 0x3F;

enum class AddressMode : uint32_t { Wrap = 0, Mirror = 1, ClampToEdge = 2, ClampToBorder = 4 };
enum class MipFilter : uint32_t { None = 0, Nearest = 1, Linear = 3 };

AddressMode ToAddressMode(cl_addressing_mode mode) {
    switch (mode) {
    case CL_ADDRESS_CLAMP: return AddressMode::ClampToBorder;
    case CL_ADDRESS_REPEAT: return AddressMode::Wrap;
    case CL_ADDRESS_MIRRORED_REPEAT: return AddressMode::Mirror;
    // Takes in CL_ADDRESS_NONE as well as CL_ADDRESS_CLAMP_TO_EDGE.
    default: return AddressMode::ClampToEdge;
    }
}

MipFilter ToMipFilter(cl_filter_mode mode) {
    switch (mode) {
    case CL_FILTER_NEAREST: return MipFilter::Nearest;
    case CL_FILTER_LINEAR: return MipFilter::Linear;
    default: return MipFilter::None;
    }
}

// Saturates to [lowest, highest], which are given in the fixed-point unit.
int32_t ToFixedPoint(float value, float unit, float lowest, float highest) {
    // NaN needs its own case, as clamp lets it through and converting it to an integer is
    // undefined. Clamping before the conversion also keeps infinities in range. The fraction is
    // cut off, not rounded.
    return std::isnan(value) ? 0 : static_cast<int32_t>(std::clamp(value * unit, lowest, highest));
}

// Levels of detail have eight fractional bits, so 1.5 becomes 384. The highest minimum, 4095, just
// fills the 12 bits of kMinLod; a lodMin of 20 would give 5120 and is lowered to it.
constexpr float kLodUnit = 256;
constexpr float kHighestMinLod = 16 * kLodUnit - 1;
constexpr float kHighestMaxLod = 14 * kLodUnit;

// Both filter states begin with the size of their matrix.
constexpr StateField<0, 3, 0> kMatrixHeight;
constexpr StateField<0, 7, 4> kMatrixWidth;
constexpr StateField<0, 11, 8> kConvolutionScale;
constexpr StateFlag<0, 12> kConvolutionIs16Bit;
constexpr uint32_t kMatrixExtent = 16;

using MaskRows = std::array<uint16_t, kMatrixExtent - 1>;
// The rows start in the upper half of the first dword, so copying them leaves the matrix size in
// the lower half intact.
constexpr uint32_t kMaskRowsOffset = 2;

using Coefficients = std::array<std::array<int16_t, kMatrixExtent>, kMatrixExtent>;
constexpr uint32_t kCoefficientsOffset = 64;
// A weight of 0.5 becomes 2048. Weights of 8 and more saturate at 32767.
constexpr float kCoefficientUnit = 4096;

template <typename Weight>
Weight WeightAt(const AcceleratorDescriptor& filter, uint32_t row, uint32_t column) {
    // Weights are stored row by row: with a width of 3, row 1 and column 2 is entry 5. `Weight`
    // must match what the descriptor holds, which is uint32_t for masks and float for
    // convolutions.
    return static_cast<const Weight*>(filter.weights)[row * filter.width + column];
}

// Turns every nonzero weight into a bit, with column 0 in the lowest: the row 1, 0, 1 becomes 5.
// The height must not exceed 15, the number of rows in the state; rows beyond the filter's height
// are written as zero.
void EncodeMask(std::byte* state, const AcceleratorDescriptor& filter) {
    MaskRows rows{};
    for (uint32_t row = 0; row < filter.height; ++row) {
        for (uint32_t column = 0; column < filter.width; ++column) {
            if (WeightAt<uint32_t>(filter, row, column) != 0) rows[row] |= 1u << column;
        }
    }
    std::memcpy(state + kMaskRowsOffset, &rows, sizeof(rows));
}

void EncodeConvolution(std::byte* state, const AcceleratorDescriptor& filter) {
    CStateView view(state);
    view.Clear(kConvolutionScale);
    view.Set(kConvolutionIs16Bit, true);

    // The GPU wants the matrix transposed and mirrored in both directions.
    Coefficients coefficients{};
    for (uint32_t row = 0; row < filter.height; ++row) {
        for (uint32_t column = 0; column < filter.width; ++column) {
            // For a filter 3 wide and 2 high, the weight at row 0, column 0 goes to [2][1] and the
            // one at row 1, column 2 to [0][0]. Entries outside the filter stay zero.
            coefficients[filter.width - 1 - column][filter.height - 1 - row] = static_cast<int16_t>(
                ToFixedPoint(WeightAt<float>(filter, row, column), kCoefficientUnit, INT16_MIN, INT16_MAX));
        }
    }
    std::memcpy(state + kCoefficientsOffset, &coefficients, sizeof(coefficients));
}

}  // namespace

uint32_t SamplerArgumentStateSize(BuiltInKernelKind kind) {
    switch (kind) {
    case BuiltInKernelKind::Sampler: return kSamplerStateSize;
    // 64 bytes of header and 16 by 16 coefficients of two bytes, 576 in all. The mask below takes
    // 2 + 30 = 32 bytes.
    case BuiltInKernelKind::Convolve: return kCoefficientsOffset + sizeof(Coefficients);
    case BuiltInKernelKind::Erode:
    case BuiltInKernelKind::Dilate:
    case BuiltInKernelKind::MinMaxFilter: return kMaskRowsOffset + sizeof(MaskRows);
    // Room for the one dword that EncodeMotionEstimationState sets.
    default: return sizeof(uint32_t);
    }
}

void EncodeSamplerState(std::byte* state, const SamplerDescription& sampler) {
    const bool isLinear = sampler.filterMode == CL_FILTER_LINEAR;
    const AddressMode addressMode = ToAddressMode(sampler.addressingMode);

    CStateView view(state);
    view.Set(kMipFilter, ToMipFilter(sampler.mipFilterMode));
    view.Set(kMagFilter, isLinear);
    view.Set(kMinFilter, isLinear);
    view.Set(kMinLod, ToFixedPoint(sampler.lodMin, kLodUnit, 0, kHighestMinLod));
    view.Set(kMaxLod, ToFixedPoint(sampler.lodMax, kLodUnit, 0, kHighestMaxLod));
    view.Set(kAddressModeX, addressMode);
    view.Set(kAddressModeY, addressMode);
    view.Set(kAddressModeZ, addressMode);
    // The hardware flag has the opposite sense of OpenCL's property.
    view.Set(kUnnormalizedCoords, !sampler.normalizedCoordinates);
    if (isLinear) view.Set(kAddressRounding, kRoundEveryAddress);
}

void EncodeFilterState(std::byte* state, const AcceleratorDescriptor& accelerator) {
    // Relies on the matrix filters being consecutive in AcceleratorType, from Erode to Convolve.
    // Any other type leaves the state as it is.
    if (accelerator.type < AcceleratorType::Erode || accelerator.type > AcceleratorType::Convolve) return;
    CStateView view(state);
    view.Set(kMatrixWidth, accelerator.width);
    view.Set(kMatrixHeight, accelerator.height);
    if (accelerator.type == AcceleratorType::Convolve) {
        EncodeConvolution(state, accelerator);
    } else {
        EncodeMask(state, accelerator);
    }
}

void EncodeMotionEstimationState(std::byte* state, const AcceleratorDescriptor& accelerator) {
    constexpr StateField<0> kSearchPath;
    constexpr uint32_t kSmallRadiusSearch = 1;
    constexpr uint32_t kSmallRadiusSteps = 0xF1001;
    // With any other search path the state keeps the contents it already had.
    if (accelerator.type == AcceleratorType::MotionEstimation && accelerator.searchPathType == kSmallRadiusSearch) {
        CStateView(state).Set(kSearchPath, kSmallRadiusSteps);
    }
}

}  // namespace QUARN
