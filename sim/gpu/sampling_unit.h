// Writes counter reports into a ring from time to time. Its period is one walker, so that what a test finds in the ring
// does not depend on timing. The driver sets the ring from any thread; only the GPU's thread writes reports.
#pragma once

#include <mutex>
#include <span>

#include "sim/gpu/context.h"
#include "sim/gpu/memory_map.h"

namespace sim::gpu {

class SamplingUnit {
public:
    // An empty ring stops the unit.
    void SetRing(std::span<uint32_t> ring);

    void Sample(const Context& context);

    // A report that closely follows the one before it ends a query, whose memory then gets the ring's pointers.
    void NoteQueryReport(Context& context, Address report, const AddressSpace& memory);

private:
    std::mutex m_lock;
    std::span<uint32_t> m_ring;
    size_t m_writeDword = 0;
};

}  // namespace sim::gpu
