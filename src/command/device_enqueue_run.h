// The part of a kernel command that lets its kernel enqueue on the device: a use of the device queue and, from
// submission on, the claim on it. The command owns it; the platform's event-map lock guards it.
//
// The dispatch's state belongs in the device queue's heap, which an earlier run may still be using at enqueue. So it is
// prepared aside then, with the arguments of that moment, and moves there at submission.
#pragma once

#include <CL/cl.h>

#include <vector>

#include "program/formats/reflection_surface.h"
#include "shared/source/internal_ref.h"

namespace QUARN {

class CDeviceEnqueueData;
class COCLDeviceQueue;
struct CCommandDescriptor;

class CDeviceEnqueueRun {
public:
    // Wires `command`, which has its scheduler record, to `queue`.
    CDeviceEnqueueRun(CCommandDescriptor& command, COCLDeviceQueue& queue);
    ~CDeviceEnqueueRun();
    CDeviceEnqueueRun(const CDeviceEnqueueRun&) = delete;
    CDeviceEnqueueRun& operator=(const CDeviceEnqueueRun&) = delete;

    // At enqueue. The descriptor table has `descriptorCount` entries.
    cl_int CaptureParent(uint32_t descriptorCount);

    // At submission. False while an earlier run is in the way.
    bool TryClaim();
    cl_int PrepareDeviceEnqueue();
    // For a command that will not reach the GPU.
    void Abandon();

private:
    CCommandDescriptor& m_command;
    const InternalRef<COCLDeviceQueue> m_queue;
    CDeviceEnqueueData& m_data;
    std::vector<std::byte> m_parentState;
    std::vector<ReflectionImage> m_images;
    bool m_hasClaimed = false;
};

}  // namespace QUARN
