// Turns a submitted command buffer into what the GPU runs: checks the header, applies the patch list and removes the
// segment markers. It works on a copy, so the submitter's buffer is untouched whatever happens.
#pragma once

#include <span>
#include <stdexcept>
#include <vector>

#include "windows/headers/adapter_info.h"
#include "windows/headers/kmt.h"

namespace sim::driver {

// A submission that no correct runtime makes.
struct BadSubmission : std::runtime_error {
    using runtime_error::runtime_error;
};

struct PatchedBatch {
    static constexpr uint32_t kHeaderSize = 32;

    std::vector<uint32_t> commands;
    std::vector<uint32_t> stateArea;
};

// `addresses` has the GPU address of each entry of the allocation list. Throws BadSubmission.
PatchedBatch PatchBatch(const QUARN::CAdapterInfo& adapter, std::span<const uint32_t> commandBuffer,
                        uint32_t commandLength, std::span<const uint32_t> addresses,
                        std::span<const QUARN::D3DDDI_PATCHLOCATIONLIST> patches);

}  // namespace sim::driver
