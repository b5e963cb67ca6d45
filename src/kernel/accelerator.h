// The object behind cl_accelerator_zorva: the fixed parameters of one built-in media kernel. It lives by its reference
// count and does not change once it is initialised, so it needs no lock.
#pragma once

#include <CL/cl_ext_zorva.h>

#include <array>
#include <cstdint>
#include <memory>

#include "program/formats/patch_tokens.h"
#include "shared/source/context_ref.h"
#include "shared/source/info_writer.h"
#include "shared/source/ref_counter.h"

namespace QUARN {

enum class AcceleratorType : uint32_t {
    MotionEstimation,
    Erode,
    Dilate,
    MinMaxFilter,
    Convolve,
    MinMax,
    Centroid,
    BoolCentroid,
    BoolSum,
};

constexpr BuiltInKernelKind AcceleratorTypeToBuiltInKind(AcceleratorType type) {
    using enum BuiltInKernelKind;
    constexpr std::array kKinds{MotionEstimation, Erode,    Dilate,       MinMaxFilter, Convolve,
                                MinMax,           Centroid, BoolCentroid, BoolSum};
    const auto index = static_cast<size_t>(type);
    return index < kKinds.size() ? kKinds[index] : None;
}

// What the kernels read of an accelerator of any class.
struct AcceleratorDescriptor {
    AcceleratorType type = AcceleratorType::MotionEstimation;

    // Motion estimation
    uint32_t blockType = 0;
    uint32_t subpixelMode = 0;
    uint32_t sadAdjustMode = 0;
    uint32_t searchPathType = 0;

    // Filters
    uint32_t mode = 0;
    uint32_t width = 0;  // at most 15, like the height
    uint32_t height = 0;
    const void* weights = nullptr;  // in row order: floats for a convolution, otherwise 32-bit integers
};

class COCLAccelerator {
public:
    virtual ~COCLAccelerator() = default;

    // `descriptor` is the application's, and may be null.
    virtual cl_int Initialize(size_t descriptorSize, const void* descriptor) = 0;
    cl_int GetInfo(cl_accelerator_info_zorva param, const CInfoWriter& info) const;
    const AcceleratorDescriptor& GetDescriptor() const { return m_descriptor; }

    CRefCounter& RefCounter() { return m_refCounter; }

protected:
    COCLAccelerator(COCLContext& context, AcceleratorType type) : m_context(context), m_descriptor{.type = type} {}

    // The descriptor as the application gave it.
    virtual cl_int GetDescriptorInfo(const CInfoWriter& info) const = 0;

private:
    CContextRef m_context;
    CRefCounter m_refCounter;

protected:
    AcceleratorDescriptor m_descriptor;
};

// An accelerator of the class that serves `type`, not yet initialised; null for an unknown type.
std::unique_ptr<COCLAccelerator> CreateAcceleratorForType(COCLContext& context, cl_accelerator_type_zorva type);

}  // namespace QUARN
