/*
 * Creates accelerators, checks the descriptors that applications pass for them and answers queries
 * about them. CreateAcceleratorForType picks a class by type, and that class's Initialize takes a
 * copy of the descriptor, validates it and only then fills m_descriptor, which the kernels read. A
 * rejected descriptor therefore changes nothing in the object. GetInfo answers the common queries
 * itself and passes the descriptor query on to the class.
 */
#include "kernel/accelerator.h"

#include <bit>
#include <optional>
#include <vector>

#include "shared/source/context.h"

namespace QUARN {
namespace {

// ReadDescriptor accepts exactly these sizes, so a changed layout would turn away applications
// built for the old one.
static_assert(sizeof(cl_motion_estimation_desc_zorva) == 16);
static_assert(sizeof(cl_filter_desc_zorva) == 24);

template <typename Descriptor>
std::optional<Descriptor> ReadDescriptor(size_t size, const void* bytes) {
    if (!bytes || size != sizeof(Descriptor)) return std::nullopt;
    Descriptor descriptor;
    // Copied rather than cast, because the application's pointer may not be aligned for the type.
    std::memcpy(&descriptor, bytes, sizeof(descriptor));
    return descriptor;
}

// Unlike the other objects' queries, this reports the size to a caller whose buffer is too short.
template <typename T>
cl_int WriteWithSize(const CInfoWriter& info, const std::type_identity_t<T>& value) {
    // Comes before the write, so the size is already reported if the write refuses a short buffer.
    info.WriteSize(sizeof(T));
    return info.Write<T>(value);
}

class COCLMotionEstimationAccelerator final : public COCLAccelerator {
public:
    explicit COCLMotionEstimationAccelerator(COCLContext& context)
        : COCLAccelerator(context, AcceleratorType::MotionEstimation) {}

    cl_int Initialize(size_t descriptorSize, const void* descriptor) override {
        const auto given = ReadDescriptor<cl_motion_estimation_desc_zorva>(descriptorSize, descriptor);
        if (!given || !IsValid(*given)) return CL_INVALID_ACCELERATOR_DESCRIPTOR_ZORVA;
        m_descriptor.blockType = given->mb_block_type;
        m_descriptor.subpixelMode = given->subpixel_mode;
        m_descriptor.sadAdjustMode = given->sad_adjust_mode;
        m_descriptor.searchPathType = given->search_path_type;
        return CL_SUCCESS;
    }

private:
    static bool IsValid(const cl_motion_estimation_desc_zorva& given) {
        // A search path passes if it is at most the 4x4 radius or equals the 16x12 one; a value
        // between the two is refused.
        return given.mb_block_type <= CL_ME_MB_TYPE_4x4_ZORVA &&
               given.subpixel_mode <= CL_ME_SUBPIXEL_MODE_QPEL_ZORVA &&
               given.sad_adjust_mode <= CL_ME_SAD_ADJUST_MODE_HAAR_ZORVA &&
               (given.search_path_type <= CL_ME_SEARCH_PATH_RADIUS_4_4_ZORVA ||
                given.search_path_type == CL_ME_SEARCH_PATH_RADIUS_16_12_ZORVA);
    }

    // All four fields survive in m_descriptor, so the application's struct can be put together
    // again from there.
    cl_int GetDescriptorInfo(const CInfoWriter& info) const override {
        return info.Write<cl_motion_estimation_desc_zorva>({m_descriptor.blockType, m_descriptor.subpixelMode,
                                                            m_descriptor.sadAdjustMode, m_descriptor.searchPathType});
    }
};

class COCLFilterAccelerator final : public COCLAccelerator {
public:
    COCLFilterAccelerator(COCLContext& context, AcceleratorType type) : COCLAccelerator(context, type) {}

    cl_int Initialize(size_t descriptorSize, const void* descriptor) override {
        const auto given = ReadDescriptor<cl_filter_desc_zorva>(descriptorSize, descriptor);
        if (!given || !IsValid(*given)) return CL_INVALID_ACCELERATOR_DESCRIPTOR_ZORVA;
        // Without weights the mask is all ones, nine of them for 3 by 3. A convolution reads
        // floats, so its ones are stored as the bit pattern of 1.0f. IsValid has limited both
        // sides to 15, so the product is at most 225.
        if (!given->weights) {
            m_defaultWeights.assign(given->width * given->height, IsConvolution() ? std::bit_cast<uint32_t>(1.0f) : 1);
        }
        // Kept beside m_descriptor so that a query gives back the null weights of the application
        // and not the default mask.
        m_given = *given;
        m_descriptor.mode = given->mode;
        m_descriptor.width = given->width;
        m_descriptor.height = given->height;
        // Given weights are not copied, so they must outlive the kernels' use of them. The default
        // ones point into m_defaultWeights, which must not change from here on.
        m_descriptor.weights = given->weights ? given->weights : m_defaultWeights.data();
        return CL_SUCCESS;
    }

private:
    static constexpr uint32_t kMaxMaskExtent = 15;

    bool IsConvolution() const { return m_descriptor.type == AcceleratorType::Convolve; }

    // Relies on the type that the constructor has stored. A filter other than a convolution has no
    // choice of mode and must pass 0.
    bool IsValid(const cl_filter_desc_zorva& given) const {
        const cl_uint highestMode = IsConvolution() ? CL_CONVOLVE_MODE_MIRROR_ZORVA : 0;
        return given.mode <= highestMode && given.reserved[0] == 0 && given.reserved[1] == 0 &&
               given.width <= kMaxMaskExtent && given.height <= kMaxMaskExtent;
    }

    cl_int GetDescriptorInfo(const CInfoWriter& info) const override {
        return WriteWithSize<cl_filter_desc_zorva>(info, m_given);
    }

    cl_filter_desc_zorva m_given{};  // its weights stay the application's memory
    std::vector<uint32_t> m_defaultWeights;
};

// The reductions, which have no parameters.
class COCLSimpleAccelerator final : public COCLAccelerator {
public:
    COCLSimpleAccelerator(COCLContext& context, AcceleratorType type) : COCLAccelerator(context, type) {}

    cl_int Initialize(size_t descriptorSize, const void* descriptor) override {
        // An empty optional never equals a value, so a null pointer or a wrong size fails here
        // just like a number other than 0.
        const bool valid = ReadDescriptor<cl_uint>(descriptorSize, descriptor) == kOnlyDescriptor;
        return valid ? CL_SUCCESS : CL_INVALID_ACCELERATOR_DESCRIPTOR_ZORVA;
    }

private:
    static constexpr cl_uint kOnlyDescriptor = 0;

    cl_int GetDescriptorInfo(const CInfoWriter& info) const override {
        return WriteWithSize<cl_uint>(info, kOnlyDescriptor);
    }
};

}  // namespace

cl_int COCLAccelerator::GetInfo(cl_accelerator_info_zorva param, const CInfoWriter& info) const {
    switch (param) {
    case CL_ACCELERATOR_DESCRIPTOR_ZORVA: return GetDescriptorInfo(info);
    case CL_ACCELERATOR_REFERENCE_COUNT_ZORVA: return WriteWithSize<cl_uint>(info, m_refCounter.ApiCount());
    case CL_ACCELERATOR_CONTEXT_ZORVA: return WriteWithSize<cl_context>(info, m_context->Handle());
    case CL_ACCELERATOR_TYPE_ZORVA: return WriteWithSize<AcceleratorType>(info, m_descriptor.type);
    // An unknown query reports the size 0 along with the error.
    default: info.WriteSize(0); return CL_INVALID_VALUE;
    }
}

std::unique_ptr<COCLAccelerator> CreateAcceleratorForType(COCLContext& context, cl_accelerator_type_zorva type) {
    const AcceleratorType known{type};
    if (known == AcceleratorType::MotionEstimation) return std::make_unique<COCLMotionEstimationAccelerator>(context);
    // These tests lean on the order of AcceleratorType: 1 to 4 are filters, 5 to 8 reductions, and
    // 9 or more gives null. A new enumerator in the middle would shift what falls to which class.
    if (known <= AcceleratorType::Convolve) return std::make_unique<COCLFilterAccelerator>(context, known);
    if (known <= AcceleratorType::BoolSum) return std::make_unique<COCLSimpleAccelerator>(context, known);
    return nullptr;
}

}  // namespace QUARN
