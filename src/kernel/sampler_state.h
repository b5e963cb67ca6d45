// The states that a sampler-typed argument has in the dynamic-state heap: that of a sampler, which is the same on both
// generations, and those of the accelerators. Each encoder writes over the compiler's template.
#pragma once

#include <CL/cl.h>

#include <cstddef>
#include <cstdint>

#include "kernel/state_view.h"
#include "program/formats/patch_tokens.h"

namespace QUARN {

struct AcceleratorDescriptor;
struct SamplerDescription;

inline constexpr uint32_t kSamplerStateSize = 16;
inline constexpr StateField<2, 31, 5> kBorderColorPointer;

// The bytes that the runtime may write for an argument of that kind.
uint32_t SamplerArgumentStateSize(BuiltInKernelKind kind);

void EncodeSamplerState(std::byte* state, const SamplerDescription& sampler);

// Kov8. Only the filters have a state; for the other accelerators this writes nothing.
void EncodeFilterState(std::byte* state, const AcceleratorDescriptor& accelerator);

// Kov7.
void EncodeMotionEstimationState(std::byte* state, const AcceleratorDescriptor& accelerator);

}  // namespace QUARN
