/*
 * Runs the groups of a dispatch on the calling thread and answers the service calls of their
 * kernel. Begin fixes the dispatch and builds one record per hardware thread; RunGroups then turns
 * group numbers into ids and enters the kernel, directly or, if it synchronizes, through the
 * fibers. Services get back to the unit through the record's gpuContext, and Bound decodes a
 * surface on its first use in a dispatch. A failure there is kept in m_fault until the group is
 * done, and RunGroups throws it.
 */
#include "sim/gpu/execution_unit.h"

#include <xmmintrin.h>

#include <algorithm>
#include <utility>

#include "sim/compiler/host_math.h"
#include "sim/gpu/fault.h"
#include "sim/gpu/sampler.h"

namespace sim::gpu {

using abi::ThreadRecord;

namespace {

// Bits of the SSE control register: subnormal operands read as zero, and subnormal results become zero.
constexpr unsigned kDenormalsAreZero = 0x0040;
constexpr unsigned kFlushToZero = 0x8000;

// Kernel code does its float arithmetic in SSE registers, so this mode covers it, and the conversions around the
// math services with it. A fiber switch leaves the register alone, so the work items at a barrier share the mode.
class SubnormalMode {
public:
    // The old register value is put back by the destructor, also when RunGroups leaves by an
    // exception. Without `flushes` the thread's own mode stays in force.
    explicit SubnormalMode(bool flushes) : m_saved(_mm_getcsr()) {
        if (flushes) _mm_setcsr(m_saved | kDenormalsAreZero | kFlushToZero);
    }
    ~SubnormalMode() { _mm_setcsr(m_saved); }

    SubnormalMode(const SubnormalMode&) = delete;
    SubnormalMode& operator=(const SubnormalMode&) = delete;

private:
    unsigned m_saved;
};

}  // namespace

// Entries from earlier dispatches stay in the vector but carry an old serial, so they miss here
// and are decoded anew. Serial 0 marks an entry never filled, since Begin counts up before any
// kernel runs. The reference holds only until the next Bind on the same vector, which may resize
// it.
template <typename T>
inline const T& ExecutionUnit::Bound(std::vector<Binding<T>>& bindings, uint32_t index) {
    if (index < bindings.size() && bindings[index].dispatchSerial == m_dispatchSerial) return bindings[index].surface;
    return Bind(bindings, index);
}

// After a fault the group runs on to its end, with a surface that has no texels.
template <typename T>
[[gnu::noinline]] const T& ExecutionUnit::Bind(std::vector<Binding<T>>& bindings, uint32_t index) {
    static const T empty;
    // The first fault is the one reported, so nothing more is decoded after it.
    if (m_fault) return empty;
    try {
        if (index >= m_dispatch->code->bindingCount) throw Fault("the kernel has no such binding");
        if (index >= bindings.size()) bindings.resize(index + 1);
        // If decoding throws, the entry is not assigned and keeps its old serial, so it cannot
        // pass for a bound one.
        bindings[index] = {m_dispatchSerial,
                           T(m_dispatch->SurfaceState(index), m_dispatch->generation, *m_dispatch->memory)};
        return bindings[index].surface;
    } catch (const std::exception& fault) {
        m_fault = std::make_exception_ptr(Fault(Printed("binding %u: %s", index, fault.what())));
        return empty;
    }
}

// clang-format off
const abi::Services ExecutionUnit::kServices = {
    .groupBarrier = [](const ThreadRecord* thread) { Of(thread).m_fibers.GroupBarrier(); },
    .threadBarrier = [](const ThreadRecord* thread) { Of(thread).m_fibers.ThreadBarrier(); },
    .readImage = [](const ThreadRecord* thread, uint32_t binding, const int32_t* coordinate, uint32_t* texel) {
        Of(thread).Bound(Of(thread).m_images, binding).Read(coordinate, texel);
    },
    .writeImage = [](const ThreadRecord* thread, uint32_t binding, const int32_t* coordinate, const uint32_t* texel) {
        Of(thread).WriteImage(binding, coordinate, texel);
    },
    .sampleImage = [](const ThreadRecord* thread, uint32_t binding, const uint32_t* state, const float* coordinate,
                      uint32_t* texel) {
        std::ranges::copy(Sample(Of(thread).Bound(Of(thread).m_images, binding), state, coordinate), texel);
    },
    .readMedia = [](const ThreadRecord* thread, uint32_t binding, int32_t x, int32_t y) {
        return Of(thread).Bound(Of(thread).m_mediaImages, binding).Read(x, y);
    },
    .math = abi::kHostMath,
};
// clang-format on

ExecutionUnit::ExecutionUnit(uint8_t* localMemoryEnd, std::span<const uint8_t> localWindow)
    : m_localMemoryEnd(localMemoryEnd),
      m_localWindow(localWindow),
      m_groupExchange(kMaxThreadsPerGroup * abi::kExchangeBytesPerThread / sizeof(uint64_t)) {}

void ExecutionUnit::WriteImage(uint32_t binding, const int32_t* coordinate, const uint32_t* texel) {
    const Surface& surface = Bound(m_images, binding);
    if (surface.IsWritable()) {
        surface.Write(coordinate, texel);
    } else if (!m_fault) {
        // Reached only without an earlier fault, so the message of a failed Bind is not replaced
        // by this one.
        m_fault = std::make_exception_ptr(Fault(Printed("binding %u: its format cannot be written", binding)));
    }
}

// Only a pointer to the dispatch is kept, so it must outlive the RunGroups calls that follow.
void ExecutionUnit::Begin(const Dispatch& dispatch, uint32_t seat) {
    m_dispatch = &dispatch;
    ++m_dispatchSerial;
    m_entry = reinterpret_cast<abi::KernelEntry*>(AddressOf(dispatch.code) + dispatch.code->entryOffset);

    m_threads.clear();
    for (uint32_t thread = 0; thread < dispatch.threadsPerGroup; ++thread) {
        // Local memory is placed to end at m_localMemoryEnd, so its start depends on the
        // dispatch's size. The hardware thread id is unique among seats: seat 3 with 4 threads per
        // group gives its thread 2 the id 14.
        m_threads.push_back({
            .crossThreadData = dispatch.crossThreadData,
            .payload = dispatch.payloads + thread * dispatch.payloadBytes,
            .executionMask = dispatch.ExecutionMask(thread),
            .runMask = dispatch.ExecutionMask(thread),
            .threadIndex = thread,
            .hardwareThreadId = seat * dispatch.threadsPerGroup + thread,
            .localMemory = m_localMemoryEnd - dispatch.localMemoryBytes,
            .localMemoryBytes = dispatch.localMemoryBytes,
            .localWindow = m_localWindow.data(),
            .localWindowBytes = static_cast<uint32_t>(m_localWindow.size()),
            .groupExchange = reinterpret_cast<uint8_t*>(m_groupExchange.data()),
            .bindingTable = HostPointer<const uint32_t>(dispatch.bindingTable),
            .surfaceStateBase = HostPointer(dispatch.surfaceStateBase),
            .samplerStates = HostPointer(dispatch.samplerStates),
            .services = &kServices,
            .gpuContext = this,
        });
    }
    // Prepare copies the records into its work items, so they must be complete by now.
    if (dispatch.code->synchronizes) m_fibers.Prepare(m_threads, m_entry, dispatch.code->stackBytes);
}

// Windows aligns a thread's stack to 4 bytes only; kernel code needs 16.
[[gnu::force_align_arg_pointer]] void ExecutionUnit::RunGroups(uint64_t first, uint32_t count) {
    const SubnormalMode mode(m_dispatch->flushesSubnormals);
    const auto& start = m_dispatch->firstGroup;
    const auto& counts = m_dispatch->groupCounts;
    uint32_t groupId[3];
    // Splits the number into digits, x first: with counts {4, 3, 2}, group 17 gives x = 1 and
    // leaves 4, then y = 1 and leaves 1, then z = 1. The start of each axis is added to its digit.
    for (size_t axis = 0; axis < counts.size(); ++axis) {
        groupId[axis] = start[axis] + first % counts[axis];
        first /= counts[axis];
    }

    for (; count != 0; --count) {
        if (m_dispatch->code->synchronizes) {
            m_fibers.Run(groupId);
        } else {
            for (ThreadRecord& thread : m_threads) {
                std::memcpy(thread.groupId, groupId, sizeof(groupId));
                m_entry(&thread);
            }
        }
        // The exchange clears m_fault before throwing, so the unit can be used again. The
        // remaining groups of this call are not run.
        if (m_fault) std::rethrow_exception(std::exchange(m_fault, nullptr));

        // Counts on like an odometer: the next axis is incremented only when this one has wrapped,
        // so with counts {4, 3, 2} from zero, (3, 0, 0) is followed by (0, 1, 0).
        for (size_t axis = 0; axis < counts.size() && ++groupId[axis] == start[axis] + counts[axis]; ++axis) {
            groupId[axis] = start[axis];
        }
    }
}

}  // namespace sim::gpu
