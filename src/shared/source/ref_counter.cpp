/*
 * Keeps an application count and a total that decides destruction; the total starts in a member
 * and moves to a pool unit once one is attached.
 */
#include "shared/source/ref_counter.h"

#include "memory/gpu_sub_allocator.h"
#include "windows/headers/os_interface.h"

namespace QUARN {

CRefCounter::CRefCounter() = default;

CRefCounter::~CRefCounter() = default;

bool CRefCounter::AttachSharedRefCount(COCLGpuSubAllocator& pool) {
    if (!OsInterfaceInstance.IsPollingMode()) return true;
    CPoolUnit unit = pool.Allocate();
    if (!unit) return false;
    // Carries over the references taken so far. A change made to m_totalCount by another thread
    // before m_shared is set would be lost.
    unit.Value() = m_totalCount.load();
    m_shared = std::make_unique<CPoolUnit>(std::move(unit));
    return true;
}

const CGpuSubAllocation* CRefCounter::SharedSlot() const { return m_shared.get(); }

void CRefCounter::AddRef() {
    ++m_apiCount;
    AddToTotal(1);
}

CRefCounter::Released CRefCounter::Release() {
    const int32_t apiCount = --m_apiCount;
    return {.apiCount = apiCount, .destroy = AddToTotal(-1) == 0};
}

int64_t CRefCounter::AddToTotal(int32_t change) {
    if (m_shared) return m_shared->Value() += change;
    return m_totalCount += change;
}

}  // namespace QUARN
