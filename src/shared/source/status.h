// How OpenCL codes travel inside the runtime.
#pragma once

#include <CL/cl.h>

#include <new>
#include <stdexcept>

// Returns the code of `expression` from the enclosing function unless it is CL_SUCCESS.
#define CL_TRY(...)                                                                   \
    do {                                                                              \
        if (const cl_int tried_ = (__VA_ARGS__); tried_ != CL_SUCCESS) return tried_; \
    } while (false)

namespace QUARN {

// Runs `body`, which returns a code, and answers `code` when it runs out of memory. Every entry point
// and every thread of the runtime starts under it, so no exception leaves the library.
template <typename Body>
cl_int CatchOutOfMemory(Body&& body, cl_int code = CL_OUT_OF_HOST_MEMORY) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return code;
    } catch (const std::length_error&) {
        // In a 32-bit process an application's size can exceed what a container may hold.
        return code;
    }
}

// The same for work that answers true or false: running out of memory is a failure like any other.
template <typename Body>
bool Succeeds(Body&& body) {
    return CatchOutOfMemory([&] { return body() ? CL_SUCCESS : CL_OUT_OF_RESOURCES; }) == CL_SUCCESS;
}

// For work that has nobody to report to: running out of memory just ends it.
template <typename Body>
void IgnoreOutOfMemory(Body&& body) {
    CatchOutOfMemory([&] {
        body();
        return CL_SUCCESS;
    });
}

}  // namespace QUARN
