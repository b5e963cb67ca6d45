#include "memory/sampler.h"

#include "shared/source/context.h"

namespace QUARN {
namespace {

bool IsFilterMode(cl_filter_mode mode) { return mode == CL_FILTER_NEAREST || mode == CL_FILTER_LINEAR; }

}  // namespace

cl_int COCLSampler::Initialize(const SamplerDescription& description) {
    const bool knownAddressing =
        description.addressingMode >= CL_ADDRESS_NONE && description.addressingMode <= CL_ADDRESS_MIRRORED_REPEAT;
    if (!knownAddressing || !IsFilterMode(description.filterMode) || !IsFilterMode(description.mipFilterMode)) {
        return CL_INVALID_VALUE;
    }
    m_description = description;
    return CL_SUCCESS;
}

cl_int COCLSampler::GetInfo(cl_sampler_info param, const CInfoWriter& info) const {
    switch (param) {
    case CL_SAMPLER_REFERENCE_COUNT: return info.Write<cl_uint>(m_refCounter.ApiCount());
    case CL_SAMPLER_CONTEXT: return info.Write<cl_context>(m_context->Handle());
    case CL_SAMPLER_NORMALIZED_COORDS: return info.Write<cl_bool>(m_description.normalizedCoordinates);
    case CL_SAMPLER_ADDRESSING_MODE: return info.Write<cl_addressing_mode>(m_description.addressingMode);
    case CL_SAMPLER_FILTER_MODE: return info.Write<cl_filter_mode>(m_description.filterMode);
    case CL_SAMPLER_MIP_FILTER_MODE: return info.Write<cl_filter_mode>(m_description.mipFilterMode);
    case CL_SAMPLER_LOD_MIN: return info.Write<cl_float>(m_description.lodMin);
    case CL_SAMPLER_LOD_MAX: return info.Write<cl_float>(m_description.lodMax);
    default:
        // An unknown name also reports a size of 0.
        info.WriteSize(0);
        return CL_INVALID_VALUE;
    }
}

}  // namespace QUARN
