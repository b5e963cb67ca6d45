// Entry points for samplers.

#include <bit>

#include "api/entry_frame.h"
#include "memory/sampler.h"

using namespace QUARN;

namespace {

// A key may repeat; the last value holds.
cl_int ParseSamplerProperties(const cl_sampler_properties* properties, SamplerDescription& description) {
    // The list is made of pairs and ends at the first zero key. A null list changes nothing, so
    // the description keeps its initial values.
    for (; properties && properties[0] != 0; properties += 2) {
        // The value is cut to 32 bits here because std::bit_cast below needs a source of the same
        // size as float.
        const auto value = static_cast<cl_uint>(properties[1]);
        switch (properties[0]) {
        case CL_SAMPLER_NORMALIZED_COORDS: description.normalizedCoordinates = value; break;
        case CL_SAMPLER_ADDRESSING_MODE: description.addressingMode = value; break;
        case CL_SAMPLER_FILTER_MODE: description.filterMode = value; break;
        case CL_SAMPLER_MIP_FILTER_MODE: description.mipFilterMode = value; break;
        // The property carries the bits of a float, not a number to convert: 0x3F800000 becomes
        // 1.0f, where a plain cast would give about 1.07e9.
        case CL_SAMPLER_LOD_MIN: description.lodMin = std::bit_cast<float>(value); break;
        case CL_SAMPLER_LOD_MAX: description.lodMax = std::bit_cast<float>(value); break;
        // Keys read before the unknown one have already changed the description, so the caller
        // must drop it on failure.
        default: return CL_INVALID_VALUE;
        }
    }
    return CL_SUCCESS;
}

// Both creation calls end here, so they differ only in how they fill the description.
cl_int CreateSampler(cl_context context, const SamplerDescription& description, cl_sampler& sampler) {
    return CreateEntry(context, CL_INVALID_CONTEXT,
                       [&](COCLContext& owner) { return owner.CreateSampler(description, sampler); });
}

}  // namespace

cl_sampler CL_API_CALL clCreateSampler(cl_context context, cl_bool normalizedCoordinates,
                                       cl_addressing_mode addressingMode, cl_filter_mode filterMode,
                                       cl_int* errcodeOut) {
    return Returning<cl_sampler>(errcodeOut, [&](cl_sampler& sampler) {
        // The mip filter and the lod range have no arguments in this call and keep what
        // SamplerDescription gives them.
        return CreateSampler(context, {normalizedCoordinates, addressingMode, filterMode}, sampler);
    });
}

cl_sampler CL_API_CALL clCreateSamplerWithProperties(cl_context context, const cl_sampler_properties* properties,
                                                     cl_int* errcodeOut) {
    return Returning<cl_sampler>(errcodeOut, [&](cl_sampler& sampler) -> cl_int {
        // The code of RequireLevel is replaced by CL_INVALID_VALUE, whereas
        // clCreateCommandQueueWithProperties passes it on unchanged.
        if (RequireLevel(OpenCLLevel::V2_0) != CL_SUCCESS) return CL_INVALID_VALUE;
        SamplerDescription description;
        CL_TRY(ParseSamplerProperties(properties, description));
        return CreateSampler(context, description, sampler);
    });
}

cl_int CL_API_CALL clGetSamplerInfo(cl_sampler sampler, cl_sampler_info param, size_t capacity, void* value,
                                    size_t* sizeOut) {
    // The sampler handle itself leads to its context, so no context argument is needed, and a
    // handle that leads to none gives CL_INVALID_SAMPLER.
    return CallEntry(sampler, CL_INVALID_SAMPLER, [&](COCLContext& owner) {
        return owner.GetSamplerInfo(sampler, param, {capacity, value, sizeOut});
    });
}

cl_int CL_API_CALL clRetainSampler(cl_sampler sampler) {
    return CallEntry(sampler, CL_INVALID_SAMPLER, [&](COCLContext& owner) { return owner.RetainSampler(sampler); });
}

cl_int CL_API_CALL clReleaseSampler(cl_sampler sampler) {
    return CallEntry(sampler, CL_INVALID_SAMPLER, [&](COCLContext& owner) { return owner.ReleaseSampler(sampler); });
}
