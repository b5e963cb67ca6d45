// What the tests of all graphics APIs use.
#pragma once

#include <CL/cl_d3d10.h>
#include <CL/cl_d3d11.h>
#include <CL/cl_dx9_media_sharing.h>
#include <CL/opencl.h>

#include <memory>

#include "sim/driver/control.h"
#include "sim/graphics/direct3d.h"
#include "support/memory_objects.h"

namespace quarn_test {

template <typename Pointer>
cl_context_properties Property(Pointer value) {
    return reinterpret_cast<cl_context_properties>(value);
}

struct ReleaseCom {
    void operator()(IUnknown* object) const { object->Release(); }
};

template <typename Interface>
using Com = std::unique_ptr<Interface, ReleaseCom>;

// Fails the test unless the driver's objects and the COM references are in the end as they were at first.
class LeakCheck {
public:
    ~LeakCheck() {
        EXPECT_EQ(sim::driver::CountLive(), m_driverObjects);
        EXPECT_EQ(sim::graphics::CountComReferences(), m_comReferences);
    }

private:
    const cl_device_id m_startsThePlatform = Device();
    const sim::driver::LiveCounts m_driverObjects = sim::driver::CountLive();
    const int m_comReferences = sim::graphics::CountComReferences();
};

// Bytes that differ from seed to seed at every position.
Bytes Pattern(size_t size, unsigned seed = 0);
Bytes Inverted(Bytes bytes);

// The code for an acquire or a release that the graphics side makes fail.
inline cl_int SubmissionFailure() { return IsPollingMode() ? CL_OUT_OF_HOST_MEMORY : CL_OUT_OF_RESOURCES; }

// A context whose kernels flip every bit of a buffer, or of an image with a normalised format.
class SharingHarness : public Harness {
public:
    explicit SharingHarness(const std::vector<cl_context_properties>& properties) : Harness(properties.data()) {}

    // Only enqueues.
    void Invert(cl_mem object);
    // The first failure of an enqueue and of the work that it has left.
    cl_int OutcomeOf(cl_int enqueued) const { return enqueued != CL_SUCCESS ? enqueued : clFinish(queue); }
    // Level 0, with nothing between rows and slices.
    Bytes ReadImage(cl_mem image) const;

private:
    Owned<cl_program> m_program;
};

}  // namespace quarn_test
