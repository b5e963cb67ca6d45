// What a test with a process of its own may choose before the platform starts.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "instrumentation/debug_settings.h"
#include "windows/headers/adapter_info.h"

namespace quarn_test {

// One of the simulator's named adapters.
void UseAdapter(const char* name);

// The same with more bits set. What is left out stays as the named adapter has it.
struct AdapterChoice {
    const char* name;
    std::vector<QUARN::Workaround> workarounds;
    std::vector<QUARN::SkuFeature> features;
    uint64_t memorySize = 0;
    std::optional<uint16_t> revisionId;
};
void UseAdapter(const AdapterChoice& choice);

// `change` runs at each start-up, right after the defaults are stored and after the changes asked for earlier.
void UseSettings(std::function<void(QUARN::COCLDebugSettings&)> change);

}  // namespace quarn_test
