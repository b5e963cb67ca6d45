// The fixture of tests that go through the public API. Its helpers throw when a call fails, which fails the test.
#pragma once

#include <CL/cl.h>
#include <gtest/gtest.h>

#include <mutex>
#include <source_location>
#include <string>
#include <vector>

#include "support/owned.h"

#define ASSERT_CL(call) ASSERT_EQ(call, CL_SUCCESS)
#define EXPECT_CL(call) EXPECT_EQ(call, CL_SUCCESS)
#define REQUIRE_OPENCL_2_0() \
    if (!SupportsOpenCL20()) GTEST_SKIP() << "needs OpenCL 2.0"
#define REQUIRE_SVM() \
    if (!SupportsSvm()) GTEST_SKIP() << "needs shared virtual memory"
#define SKIP_IN_POLLING_MODE(reason) \
    if (IsPollingMode()) GTEST_SKIP() << reason

// The last three arguments of an enqueue that neither waits nor is waited for.
#define NO_EVENTS 0, nullptr, nullptr

namespace quarn_test {

void Check(cl_int code, std::source_location site = std::source_location::current());

// Starts the platform on first use.
cl_platform_id Platform();
cl_device_id Device();
bool SupportsOpenCL20();
bool SupportsSvm();
bool IsPollingMode();

// The answer of a clGet*Info function, which must have the size of T: Info<cl_uint>(clGetEventInfo, event, param).
template <typename T, typename Query, typename... Arguments>
T Info(Query query, const Arguments&... arguments) {
    T value{};
    size_t size = 0;
    Check(query(arguments..., sizeof(T), &value, &size));
    EXPECT_EQ(size, sizeof(T));
    return value;
}

template <typename T, typename Query, typename... Arguments>
std::vector<T> InfoArray(Query query, const Arguments&... arguments) {
    size_t size = 0;
    Check(query(arguments..., 0, nullptr, &size));
    std::vector<T> values(size / sizeof(T));
    Check(query(arguments..., size, values.data(), nullptr));
    return values;
}

template <typename Query, typename... Arguments>
std::string InfoString(Query query, const Arguments&... arguments) {
    std::vector<char> text = InfoArray<char>(query, arguments...);
    text.push_back('\0');
    return text.data();
}

// A __local argument of this many bytes.
struct LocalMemory {
    size_t size;
};

template <typename T>
cl_int SetArg(cl_kernel kernel, cl_uint index, const T& value) {
    return clSetKernelArg(kernel, index, sizeof(T), &value);
}

template <typename Handle>
cl_int SetArg(cl_kernel kernel, cl_uint index, const Owned<Handle>& object) {
    return SetArg(kernel, index, object.Get());
}

inline cl_int SetArg(cl_kernel kernel, cl_uint index, LocalMemory memory) {
    return clSetKernelArg(kernel, index, memory.size, nullptr);
}

template <typename... Arguments>
void SetArgs(cl_kernel kernel, const Arguments&... arguments) {
    cl_uint index = 0;
    (Check(SetArg(kernel, index++, arguments)), ...);
}

// An empty `local` leaves the choice to the runtime.
struct NDRange {
    std::vector<size_t> global;
    std::vector<size_t> local;
    std::vector<size_t> offset;
};

cl_int EnqueueKernel(cl_command_queue queue, cl_kernel kernel, const NDRange& range,
                     const std::vector<cl_event>& waitList = {}, cl_event* event = nullptr);

// A context and a queue. A test that chooses its adapter or settings makes one itself, after choosing.
class Harness {
public:
    explicit Harness(const cl_context_properties* properties = nullptr);

    Owned<cl_command_queue> MakeQueue(cl_command_queue_properties properties = 0) const;
    Owned<cl_event> MakeUserEvent() const;
    Owned<cl_mem> MakeBuffer(size_t size, cl_mem_flags flags = CL_MEM_READ_WRITE, void* host = nullptr) const;
    Owned<cl_program> MakeProgram(const std::string& source) const;
    // Throws with the build log when the build fails.
    Owned<cl_program> BuildProgram(const std::string& source, const char* options = "") const;
    Owned<cl_kernel> BuildKernel(const std::string& source, const char* name, const char* options = "") const;
    static Owned<cl_kernel> MakeKernel(cl_program program, const char* name);
    // Enqueues the kernel and waits for it.
    void Launch(cl_kernel kernel, const NDRange& range) const;

    template <typename T>
    Owned<cl_mem> MakeBuffer(const std::vector<T>& values) const {
        return MakeBuffer(values.size() * sizeof(T), CL_MEM_COPY_HOST_PTR, const_cast<T*>(values.data()));
    }

    template <typename T>
    std::vector<T> ReadBuffer(cl_mem buffer) const {
        std::vector<T> values(Info<size_t>(clGetMemObjectInfo, buffer, CL_MEM_SIZE) / sizeof(T));
        Check(clEnqueueReadBuffer(queue, buffer, CL_TRUE, 0, values.size() * sizeof(T), values.data(), 0, nullptr,
                                  nullptr));
        return values;
    }

    // The texts that the notify callback got since the last call.
    std::vector<std::string> TakeNotifications();

private:
    static void CL_CALLBACK OnNotify(const char* text, const void*, size_t, void* self);

    std::mutex m_notificationsMutex;
    std::vector<std::string> m_notifications;

public:
    const cl_device_id device = Device();
    Owned<cl_context> context;
    Owned<cl_command_queue> queue;
};

class ApiTest : public testing::Test, public Harness {};

}  // namespace quarn_test
