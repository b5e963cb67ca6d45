#include "shared/source/ref_counter.h"

#include "memory/gpu_sub_allocator.h"
#include "windows/headers/os_interface.h"

namespace QUARN {

@BODY@

}  // namespace QUARN
