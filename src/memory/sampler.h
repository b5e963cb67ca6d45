#pragma once

#include <CL/cl.h>

#include <cfloat>

#include "shared/source/context_ref.h"
#include "shared/source/info_writer.h"
#include "shared/source/ref_counter.h"

namespace QUARN {

// The defaults are those of an empty property list.
struct SamplerDescription {
    cl_bool normalizedCoordinates = CL_TRUE;
    cl_addressing_mode addressingMode = CL_ADDRESS_CLAMP;
    cl_filter_mode filterMode = CL_FILTER_NEAREST;
    cl_filter_mode mipFilterMode = CL_FILTER_NEAREST;
    float lodMin = 0.0f;
    float lodMax = FLT_MAX;
};

// The object behind cl_sampler. It does not change once initialised; whoever drops its last reference deletes it.
class COCLSampler {
public:
    explicit COCLSampler(COCLContext& context) : m_context(context) {}

    cl_int Initialize(const SamplerDescription& description);

    CRefCounter& RefCounter() { return m_refCounter; }
    const SamplerDescription& GetSamplerDescription() const { return m_description; }
    cl_int GetInfo(cl_sampler_info param, const CInfoWriter& info) const;

private:
    CContextRef m_context;
    CRefCounter m_refCounter;
    SamplerDescription m_description;
};

}  // namespace QUARN
