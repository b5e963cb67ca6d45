// The context methods for samplers.

#include "memory/sampler.h"
#include "shared/source/context.h"

namespace QUARN {

// Creates samplers and serves the calls on them, each of which first checks the handle against
// `m_samplers`. A sampler is registered only once it has its shared count and is initialized, so a
// failure before that leaves no handle behind.
cl_int COCLContext::CreateSampler(const SamplerDescription& description, cl_sampler& sampler) {
    return Report([&]() -> cl_int {
        auto object = std::make_unique<COCLSampler>(*this);
        if (!object->RefCounter().AttachSharedRefCount(SharedCountPool())) return CL_OUT_OF_HOST_MEMORY;
        CL_TRY(object->Initialize(description));
        sampler = m_samplers.Insert(MakeHandle<cl_sampler>(object.get(), Handle()));
        // Ownership passes from the unique_ptr to the reference count only after Insert, so the
        // sampler is not leaked if Insert throws.
        object.release()->RefCounter().AddRef();
        return CL_SUCCESS;
    });
}

cl_int COCLContext::GetSamplerInfo(cl_sampler sampler, cl_sampler_info param, const CInfoWriter& info) {
    return Report([&] {
        CL_TRY(ValidateSamplers({&sampler, 1}));
        return sampler->object->GetInfo(param, info);
    });
}

cl_int COCLContext::RetainSampler(cl_sampler sampler) {
    return Report([&] {
        CL_TRY(ValidateSamplers({&sampler, 1}));
        sampler->object->RefCounter().AddRef();
        return CL_SUCCESS;
    });
}

cl_int COCLContext::ReleaseSampler(cl_sampler sampler) {
    return Report([&] {
        CL_TRY(ValidateSamplers({&sampler, 1}));
        // The registry drops the reference itself, so the sampler is not touched after this call.
        m_samplers.Release(sampler);
        return CL_SUCCESS;
    });
}

}  // namespace QUARN
