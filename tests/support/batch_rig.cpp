/*
 * Records what the runtime submits by intercepting its calls to the simulated driver.
 * CreateContext and each successful Render tell where a context's next commands will be written;
 * the next Render copies them from there into a RawBatch, which tests fetch with TakeBatches and
 * search by dword runs and patch positions. CreateAllocation notes host addresses, so that
 * MemoryAt can follow a patch to its data. One mutex guards the batches and the addresses.
 */
#include "support/batch_rig.h"

#include <CL/cl_ext_zorva.h>

#include <algorithm>
#include <span>
#include <utility>

#include "support/creation.h"
#include "support/events.h"
#include "windows/headers/kmd_packets.h"

namespace quarn_test {

using namespace QUARN;
using sim::driver::Call;

std::ostream& operator<<(std::ostream& out, const Patch& patch) {
    return out << "{at " << patch.position << ": allocation " << patch.allocationIndex << std::hex << " + 0x"
               << patch.allocationOffset << ", id 0x" << patch.driverId << std::dec << "}";
}

Dwords RawBatch::PositionsOf(const Dwords& run) const {
    Dwords positions;
    // The sum on the left keeps the bound from wrapping when the run is longer than the commands.
    // Matches may overlap: {0, 0} in {0, 0, 0} gives 0 and 4.
    for (uint32_t i = 0; i + run.size() <= commands.size(); ++i) {
        if (std::equal(run.begin(), run.end(), &commands[i])) positions.push_back(i * 4);
    }
    return positions;
}

Dwords RawBatch::OffsetsPatchedInto(const Dwords& run, uint32_t distance) const {
    Dwords offsets = PositionsOf(run);
    for (uint32_t& offset : offsets) offset = PatchAt(offset + distance).allocationOffset;
    return offsets;
}

Patch RawBatch::PatchAt(uint32_t position) const {
    const auto patch = std::ranges::find(patches, position, &Patch::position);
    if (patch == patches.end()) throw std::runtime_error("no patch location at " + std::to_string(position));
    return *patch;
}

// `offset` counts bytes from the start of the state area, not of the commands: 64 starts at dword
// 16.
Dwords RawBatch::State(uint32_t offset, uint32_t dwordCount) const {
    return {&stateArea[offset / 4], &stateArea[offset / 4] + dwordCount};
}

// This is the first base of BatchRig, so the adapter, the setting and the interception are in
// place before Harness creates its context.
BatchRecorder::BatchRecorder(const AdapterChoice& adapter) {
    UseAdapter(adapter);
    UseSettings([](COCLDebugSettings& settings) { settings.NullHardware = 1; });

    // The buffers of each context's next submission.
    struct Buffers {
        const uint32_t* commands;
        const D3DDDI_ALLOCATIONLIST* allocations;
        const D3DDDI_PATCHLOCATIONLIST* patches;
    };
    // The lambda's call operator is const, so the map sits behind a pointer to stay writable.
    sim::driver::Intercept([this, buffersOf = std::make_shared<std::map<uint32_t, Buffers>>()](
                               Call call, void* arguments, const sim::driver::Proceed& proceed) {
        const std::lock_guard lock(m_mutex);
        if (call == Call::Render) {
            const auto& render = *static_cast<D3DKMT_RENDER*>(arguments);
            Buffers& buffers = buffersOf->at(render.hContext);
            // Byte 49152 of 65536, which is dword 12288. The area's 4096 dwords reach to the end
            // of the buffer.
            const uint32_t* stateArea = buffers.commands + RawBatch::kStateArea / 4;
            RawBatch batch{{buffers.commands, buffers.commands + render.CommandLength / 4},
                           {stateArea, stateArea + 16384 / 4},
                           {buffers.allocations, buffers.allocations + render.AllocationCount}};
            for (const auto& patch : std::span(buffers.patches, render.PatchLocationCount)) {
                batch.patches.push_back(
                    {patch.PatchOffset, patch.AllocationIndex, patch.AllocationOffset, patch.DriverId});
            }
            // `position` is the first member of Patch, so the default comparison orders by it.
            std::ranges::sort(batch.patches);

            // The batch is copied before this call, while the commands are still unpatched and the
            // old buffers are in use. If the call fails, nothing is recorded and the context keeps
            // its buffers.
            const KmtStatus status = proceed();
            if (status != 0) return status;
            m_batches.push_back(std::move(batch));
            buffers = {static_cast<uint32_t*>(render.pNewCommandBuffer), render.pNewAllocationList,
                       render.pNewPatchLocationList};
            return status;
        }

        // The driver fills in the fields that are read below, so it has to run first.
        const KmtStatus status = proceed();
        if (call == Call::CreateContext) {
            const auto& made = *static_cast<D3DKMT_CREATECONTEXT*>(arguments);
            (*buffersOf)[made.hContext] = {static_cast<uint32_t*>(made.pCommandBuffer), made.pAllocationList,
                                           made.pPatchLocationList};
        } else if (call == Call::CreateAllocation) {
            const auto& made = *static_cast<D3DKMT_CREATEALLOCATION*>(arguments)->pAllocationInfo;
            m_hostMemory[made.hAllocation] = static_cast<const uint32_t*>(made.pSystemMem);
        } else if (call == Call::Escape) {
            const auto& escape = *static_cast<D3DKMT_ESCAPE*>(arguments);
            auto* const packet = static_cast<AllocationWindowPacket*>(escape.pPrivateDriverData);
            // The size is compared before the packet's fields are read, as other escapes may be
            // shorter. The driver has answered by now, so the page set here replaces its own.
            if (escape.PrivateDriverDataSize == sizeof(*packet) && packet->header.code == packet->kCode &&
                packet->function == packet->kFunction) {
                packet->firstPage = allocationWindowPage;
            }
        }
        return status;
    });
}

// The handler holds `this`, so it must go too. Bases are destroyed in reverse order, so the
// harness lets go of its objects while the handler is still in place.
BatchRecorder::~BatchRecorder() { sim::driver::Intercept({}); }

Owned<cl_kernel> BatchRig::Make(const CraftedKernel& crafted) const {
    Owned<cl_kernel> kernel = crafted.Create(context);
    SetArgs(kernel, buffer);
    return kernel;
}

void BatchRig::Enqueue(cl_kernel kernel, const NDRange& range) const { Check(EnqueueKernel(queue, kernel, range)); }

Owned<cl_event> BatchRig::EnqueueWithEvent(cl_kernel kernel) const {
    cl_event event = nullptr;
    Check(EnqueueKernel(queue, kernel, {{64}, {32}}, {}, &event));
    return Owned<cl_event>(event);
}

void BatchRig::UsePerfCounterQueue() {
    const auto create = reinterpret_cast<decltype(&clCreatePerfCountersCommandQueueZORVA)>(
        clGetExtensionFunctionAddressForPlatform(Platform(), "clCreatePerfCountersCommandQueueZORVA"));
    queue = Create(create, context, device, CL_QUEUE_PROFILING_ENABLE, 0);
}

Owned<cl_event> BatchRig::EnqueueMarker() const { return Marker(queue); }

Owned<cl_mem> BatchRig::MakeImageOver(cl_mem memory) const {
    const cl_image_format format{CL_R, CL_UNSIGNED_INT8};
    cl_image_desc desc{.image_type = CL_MEM_OBJECT_IMAGE1D_BUFFER, .image_width = 64};
    desc.buffer = memory;
    return Create(clCreateImage, context, 0, &format, &desc, nullptr);
}

std::vector<RawBatch> BatchRig::TakeBatches() {
    // Comes before the lock: the handler takes the same mutex, so a Render during the flush would
    // otherwise deadlock.
    Check(clFlush(queue));
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_batches, {});
}

RawBatch BatchRig::TakeBatch() {
    const std::vector<RawBatch> batches = TakeBatches();
    // Does not end the test: with several batches the first is returned, and with none at()
    // throws.
    EXPECT_EQ(batches.size(), 1u);
    return batches.at(0);
}

// Goes from the patch to the batch's allocation list, to the handle, to the host address; an
// allocation offset of 0x40 is dword 16 there. The memory is read as it is now, not as it was at
// submission.
Dwords BatchRig::MemoryAt(const RawBatch& batch, const Patch& patch, uint32_t dwordCount) {
    const std::lock_guard lock(m_mutex);
    const uint32_t* first =
        m_hostMemory.at(batch.allocations.at(patch.allocationIndex).hAllocation) + patch.allocationOffset / 4;
    return {first, first + dwordCount};
}

}  // namespace quarn_test
