#pragma once

// What a test with a process of its own may choose before the platform starts.

#include <functional>

#include "instrumentation/debug_settings.h"

namespace quarn_test {

// One of the simulator's named adapters.
void UseAdapter(const char* name);

// `change` runs at each start-up, right after the defaults are stored and after the changes asked for earlier.
void UseSettings(std::function<void(QUARN::COCLDebugSettings&)> change);

}  // namespace quarn_test
