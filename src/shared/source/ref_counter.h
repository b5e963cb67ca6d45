#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace QUARN {

class COCLGpuSubAllocator;
class CPoolUnit;
struct CGpuSubAllocation;

// The two counts of a runtime object: the application's references, and those plus the runtime's own. Both start at
// 0, and whoever takes the total back to 0 destroys the object. Lock-free.
//
// In polling mode the total lives in a GPU-visible slot, because the GPU drops a command's references itself.
class CRefCounter {
public:
    struct Released {
        int32_t apiCount;
        bool destroy;
    };

    CRefCounter();
    ~CRefCounter();

    // In polling mode, moves the total into a unit of `pool` until the counter dies; false when the pool has none
    // left. Does nothing in the normal mode.
    bool AttachSharedRefCount(COCLGpuSubAllocator& pool);
    // Null in the normal mode.
    const CGpuSubAllocation* SharedSlot() const;

    void AddRef();
    void AddInternalRef() { AddToTotal(1); }
    [[nodiscard]] Released Release();
    // True when that was the last reference.
    [[nodiscard]] bool ReleaseInternalRef() { return AddToTotal(-1) == 0; }

    int32_t ApiCount() const { return m_apiCount; }

private:
    int64_t AddToTotal(int32_t change);

    std::atomic<int32_t> m_apiCount = 0;
    std::atomic<int32_t> m_totalCount = 0;
    std::unique_ptr<CPoolUnit> m_shared;
};

}  // namespace QUARN
