// What the kernel-mode driver says of one profiling mode. The runtime hands it on without reading it.
#pragma once

#include <CL/cl_ext_zorva.h>

namespace QUARN {

struct InstrumentationMode : cl_profiling_mode_state_zorva {};

}  // namespace QUARN
