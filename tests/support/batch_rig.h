// Shows a test the batches that the runtime hands to the driver, before any patching. Nothing runs on the GPU. It
// chooses the adapter and a setting, so it is for tests with a process of their own.
#pragma once

#include <map>
#include <ostream>

#include "lumo/cache_policy.h"
#include "sim/driver/control.h"
#include "support/crafted_kernel.h"
#include "support/start_up.h"

namespace quarn_test {

struct Patch {
    uint32_t position;
    uint32_t allocationIndex;
    uint32_t allocationOffset = 0;
    uint32_t driverId = 0;

    auto operator<=>(const Patch&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Patch& patch);
};

struct RawBatch {
    // The simulated driver's command buffers have 64 KB.
    static constexpr uint32_t kStateArea = 0x10000 - 16384;

    // Where these dwords follow one another in the commands, in bytes.
    Dwords PositionsOf(const Dwords& run) const;
    uint32_t PositionOf(const Dwords& run) const { return PositionsOf(run).at(0); }
    int Count(const Dwords& run) const { return PositionsOf(run).size(); }
    // Throws when there is none.
    Patch PatchAt(uint32_t position) const;
    // What is patched into the dword `distance` bytes behind the start of each such run, as offsets in its allocation.
    Dwords OffsetsPatchedInto(const Dwords& run, uint32_t distance) const;
    Dwords State(uint32_t offset, uint32_t dwordCount) const;
    // Whether the allocation that is patched in there is listed for writing.
    bool IsWritten(uint32_t position) const { return allocations.at(PatchAt(position).allocationIndex).Flags == 1; }

    Dwords commands;
    Dwords stateArea;
    std::vector<QUARN::D3DDDI_ALLOCATIONLIST> allocations;
    std::vector<Patch> patches;  // by position
};

class BatchRecorder {
public:
    explicit BatchRecorder(const AdapterChoice& adapter);
    ~BatchRecorder();

    // What the driver gives as the first page of the process's 32-bit allocations.
    uint64_t allocationWindowPage = 0;

protected:
    std::mutex m_mutex;
    std::vector<RawBatch> m_batches;
    std::map<uint32_t, const uint32_t*> m_hostMemory;  // by allocation handle
};

class BatchRig : private BatchRecorder, public Harness {
public:
    explicit BatchRig(const AdapterChoice& adapter, const cl_context_properties* properties = nullptr)
        : BatchRecorder(adapter), Harness(properties) {}

    using BatchRecorder::allocationWindowPage;

    void UseProfilingQueue() { queue = MakeQueue(CL_QUEUE_PROFILING_ENABLE); }
    void UsePerfCounterQueue();

    // With the first argument set to `buffer`.
    Owned<cl_kernel> Make(const CraftedKernel& kernel = CraftedKernel::WithOneBuffer()) const;
    // Enqueues two groups of 32 work items, unless told otherwise.
    void Enqueue(cl_kernel kernel, const NDRange& range = {{64}, {32}}) const;
    Owned<cl_event> EnqueueWithEvent(cl_kernel kernel) const;

    Owned<cl_event> EnqueueMarker() const;

    // 64 bytes of the buffer, as an image.
    Owned<cl_mem> MakeImageOver(cl_mem memory) const;

    // Both flush the queue first. The second expects one batch.
    std::vector<RawBatch> TakeBatches();
    RawBatch TakeBatch();
    // The memory that a patch location points to.
    Dwords MemoryAt(const RawBatch& batch, const Patch& patch, uint32_t dwordCount);

    const Owned<cl_mem> buffer = MakeBuffer(4096);
};

inline uint32_t CacheValue(uint32_t usage) {
    return QUARN::LumoCachePolicyGetMemoryObject(nullptr, QUARN::LumoUsage{usage});
}

}  // namespace quarn_test
