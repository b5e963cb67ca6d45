// The fill of an image: one dispatch, whose kernel and colour depend on the image's format.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

#include "command/transfer_pieces.h"
#include "command/transfer_split.h"

namespace QUARN {
namespace {

using FillColor = std::array<uint32_t, 4>;

// NaN becomes 0.
float Saturate(float value) { return value > 0.0f ? std::min(value, 1.0f) : 0.0f; }

float LinearToSrgb(float linear) {
    return linear < 0.0031308f ? linear * 12.92f : static_cast<float>(1.055 * std::pow(linear, 1 / 2.4) - 0.055);
}

// The GPU cannot write sRGB, so the whole texel is computed here and written as one integer.
FillColor ConvertFillColorToSrgb(const FillColor& color) {
    constexpr size_t kAlpha = 3;
    uint32_t texel = 0;
    for (size_t channel = 0; channel < color.size(); ++channel) {
        float value = Saturate(std::bit_cast<float>(color[channel]));
        if (channel != kAlpha) value = Saturate(LinearToSrgb(value));
        texel |= static_cast<uint32_t>(value * 255.0f + 0.5f) << 8 * channel;
    }
    return {texel, 0, 0, 1};
}

// Also adapts the colour to the format in which the command stream binds the image for writing.
std::optional<TransferKernel> ChooseFillKernel(const CImageFormatRecord& format, FillColor& color) {
    switch (format.channelType) {
    case CL_SIGNED_INT8:
    case CL_SIGNED_INT16:
    case CL_SIGNED_INT32: return TransferKernel::FillImageI;
    case CL_UNSIGNED_INT8:
    case CL_UNSIGNED_INT16:
    case CL_UNSIGNED_INT32: return TransferKernel::FillImageUI;
    case CL_SNORM_INT8:
    case CL_SNORM_INT16:
    case CL_UNORM_INT8:
    case CL_UNORM_INT16:
    case CL_UNORM_INT24:
    case CL_HALF_FLOAT:
    case CL_FLOAT: break;
    default: return std::nullopt;
    }

    if (format.channelOrder == CL_A) std::swap(color[0], color[3]);
    if (format.channelOrder == CL_sBGRA) std::swap(color[0], color[2]);
    if (format.channelOrder != CL_sRGBA && format.channelOrder != CL_sBGRA) return TransferKernel::FillImageF;
    color = ConvertFillColorToSrgb(color);
    return TransferKernel::FillImageUI;
}

}  // namespace

cl_int EnqueueImageFillKernel(CEnqueueCall& call, const void* color, const size_t* region) {
    CTransferPieces pieces(call, region[1], region[2]);
    FillColor components;
    std::memcpy(components.data(), color, sizeof(components));
    const std::optional<TransferKernel> kernel =
        ChooseFillKernel(pieces.Whole().destination.object->Format(), components);
    if (!kernel) return CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;

    const std::span bytes = std::as_bytes(std::span(components));
    call.Command().pattern.assign(bytes.begin(), bytes.end());
    pieces.Add(*kernel, region[0]).pattern = call.Command().pattern;
    return pieces.Enqueue(3);
}

}  // namespace QUARN
