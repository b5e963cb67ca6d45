#pragma once

#include <CL/cl.h>
#include <CL/cl_ext_zorva.h>
#include <gtest/gtest.h>

#include <utility>

namespace quarn_test {

inline cl_int ReleaseHandle(cl_context handle) { return clReleaseContext(handle); }
inline cl_int ReleaseHandle(cl_command_queue handle) { return clReleaseCommandQueue(handle); }
inline cl_int ReleaseHandle(cl_mem handle) { return clReleaseMemObject(handle); }
inline cl_int ReleaseHandle(cl_sampler handle) { return clReleaseSampler(handle); }
inline cl_int ReleaseHandle(cl_program handle) { return clReleaseProgram(handle); }
inline cl_int ReleaseHandle(cl_kernel handle) { return clReleaseKernel(handle); }
inline cl_int ReleaseHandle(cl_event handle) { return clReleaseEvent(handle); }
inline cl_int ReleaseHandle(cl_accelerator_zorva handle) { return clReleaseAcceleratorZORVA(handle); }

// One reference on an OpenCL object. It converts to the handle, and its release must succeed.
template <typename Handle>
class Owned {
public:
    Owned() = default;
    explicit Owned(Handle handle) : m_handle(handle) {}
    Owned(Owned&& other) noexcept : m_handle(other.Detach()) {}
    Owned& operator=(Owned other) noexcept {
        std::swap(m_handle, other.m_handle);
        return *this;
    }
    ~Owned() { Reset(); }

    operator Handle() const { return m_handle; }
    Handle Get() const { return m_handle; }
    // As a list of one, for wait lists and the like.
    const Handle* List() const { return &m_handle; }
    // For a call that hands out a new reference.
    Handle* Out() {
        Reset();
        return &m_handle;
    }

    Handle Detach() { return std::exchange(m_handle, nullptr); }
    void Reset() {
        if (m_handle) {
            EXPECT_EQ(ReleaseHandle(Detach()), CL_SUCCESS);
        }
    }

private:
    Handle m_handle = nullptr;
};

}  // namespace quarn_test
