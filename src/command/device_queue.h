// The on-device queue: the GPU memory through which kernels enqueue further kernels. It takes no host commands. It
// lives while the application or a command uses it. Its memory belongs to the one run that has claimed it, first on the
// host and then on the GPU, so it needs no lock.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "command/command_queue.h"
#include "memory/host_allocation.h"
#include "program/formats/device_queue_layout.h"
#include "shared/source/handle.h"
#include "shared/source/internal_ref.h"

namespace QUARN {

class COCLKernel;
struct CSurfaceStateRequest;

// In the order in which they are made.
enum class DeviceQueueBuffer {
    Storage,
    Stack,
    EventPool,
    Batch,
    SecondStorage,
    DynamicState,
    // On Kov8 also the surface-state heap of a run.
    Debug,
};

class COCLDeviceQueue final : public COCLCommandQueue {
public:
    COCLDeviceQueue(COCLContext& context, cl_command_queue_properties properties);

    // A size of 0 stands for the preferred one.
    cl_int Initialize(cl_uint requestedSize);

    // False when the last release has begun already.
    bool TryAddRef() { return ChangeApiCount(1) > 0; }
    Released Release() override;
    cl_uint GetQueueSize() const override { return m_requestedSize; }

    const CHostAllocation& Buffer(DeviceQueueBuffer buffer) const { return *m_buffers[static_cast<size_t>(buffer)]; }
    uint32_t SizeOf(DeviceQueueBuffer buffer) const { return Buffer(buffer).resource.size; }
    DeviceQueueHeader& Header() const;

    // The queue as a kernel's argument, and as the event pool and storage that its enqueue functions use.
    // With `addressOnly` the request names no allocation and no size.
    CSurfaceStateRequest FillQueueSurfaceRequest(bool addressOnly = false) const;
    void BindTo(COCLKernel& kernel) const;

    // The GPU gives the claim up at the end of the run; Unclaim is for a run that never gets there.
    bool TryClaim();
    void Unclaim();
    bool IsClaimed() const;
    bool IsSchedulerIdle() const { return Header().schedulerActivity == DeviceQueueHeader::kNone; }
    // Readies the claimed queue for a run that needs `surfaceStateSize` bytes of surface-state heap. With `clear`
    // nothing that earlier runs left stays, except in the second storage.
    cl_int ResetHeader(uint32_t surfaceStateSize, bool clear = false);

private:
    // Returns the count as it was; one that has reached 0 stays there.
    int32_t ChangeApiCount(int32_t change);
    bool Allocate(DeviceQueueBuffer buffer, uint32_t size);
    void ClearBuffers();
    void BuildSchedulerBatch();

    // As it was at creation: the prebuilt commands depend on it.
    const bool m_profiles;
    cl_uint m_requestedSize = 0;
    std::array<std::unique_ptr<CHostAllocation>, static_cast<size_t>(DeviceQueueBuffer::Debug) + 1> m_buffers;
    bool m_batchDirty = false;
};

// The handle must name an on-device queue.
inline COCLDeviceQueue& DeviceQueueOf(cl_command_queue handle) {
    return static_cast<COCLDeviceQueue&>(*handle->object);
}

// For work on the scheduler, from a debugger: what a scheduler that logs has left in a debug buffer.
std::string FormatDeviceQueueLog(std::span<const std::byte> debugBuffer, std::string_view title);
// Appends that to "DebugLogs.txt".
void DumpDeviceQueueLog(const COCLDeviceQueue& queue, std::string_view title);

}  // namespace QUARN
