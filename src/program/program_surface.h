// The memory of a program's global variables or constants. The loaded device binary owns it.
#pragma once

#include "memory/host_allocation.h"

namespace QUARN {

struct ProgramSurface : CHostAllocation {
    uint32_t size = 0;  // a multiple of 64
    bool readOnly = false;
    bool needsAddressPatch = false;
};

}  // namespace QUARN
