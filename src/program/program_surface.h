// The memory of a program's global variables or constants. The loaded device binary owns it.
#pragma once

#include "shared/source/aligned_block.h"
#include "windows/headers/dev_resource.h"

namespace QUARN {

struct ProgramSurface {
    AlignedBlock block;
    CDevResource resource;  // over `block`
    uint32_t size = 0;      // a multiple of 64
    bool readOnly = false;
    bool needsAddressPatch = false;
};

}  // namespace QUARN
