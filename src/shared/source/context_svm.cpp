// Shared virtual memory.

#include "memory/svm_allocation.h"
#include "shared/source/context.h"

namespace QUARN {

SvmAllocationRecord* COCLContext::FindSvmAllocation(const void* pointer) const {
    const auto allocations = m_svmAllocations.Lock();
    auto next = allocations->upper_bound(pointer);
    if (next == allocations.begin()) return nullptr;
    SvmAllocationRecord* candidate = (--next)->second.get();
    return candidate->Contains(pointer) ? candidate : nullptr;
}

}  // namespace QUARN
