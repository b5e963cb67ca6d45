// Runs work-groups one after another on one host thread, and serves the calls of their kernel code. It is used and
// destroyed on that thread.
#pragma once

#include <exception>
#include <span>
#include <vector>

#include "sim/gpu/fiber_group.h"
#include "sim/gpu/surface.h"
#include "sim/gpu/walker.h"

namespace sim::gpu {

class ExecutionUnit {
public:
    // Its groups' local memory ends at `localMemoryEnd`, inside `localWindow`, which holds that of every unit.
    ExecutionUnit(uint8_t* localMemoryEnd, std::span<const uint8_t> localWindow);

    // `seat` tells apart the units that work on one dispatch; it is below its maxConcurrentGroups.
    void Begin(const Dispatch& dispatch, uint32_t seat);

    // Groups are numbered through the dispatch, x fastest. A fault in a service is thrown when its group has finished.
    void RunGroups(uint64_t first, uint32_t count);

private:
    // What a binding-table entry has been decoded to, on its first use in a dispatch.
    template <typename T>
    struct Binding {
        uint64_t dispatchSerial = 0;
        T surface;
    };

    static const abi::Services kServices;

    static ExecutionUnit& Of(const abi::ThreadRecord* thread) {
        return *static_cast<ExecutionUnit*>(thread->gpuContext);
    }
    template <typename T>
    const T& Bound(std::vector<Binding<T>>& bindings, uint32_t index);
    template <typename T>
    const T& Bind(std::vector<Binding<T>>& bindings, uint32_t index);
    void WriteImage(uint32_t binding, const int32_t* coordinate, const uint32_t* texel);

    uint8_t* m_localMemoryEnd;
    std::span<const uint8_t> m_localWindow;
    std::vector<uint64_t> m_groupExchange;
    FiberGroup m_fibers;

    const Dispatch* m_dispatch = nullptr;
    uint64_t m_dispatchSerial = 0;
    abi::KernelEntry* m_entry = nullptr;
    std::vector<abi::ThreadRecord> m_threads;
    std::vector<Binding<Surface>> m_images;
    std::vector<Binding<MediaSurface>> m_mediaImages;
    std::exception_ptr m_fault;  // exceptions cannot pass through kernel code
};

}  // namespace sim::gpu
