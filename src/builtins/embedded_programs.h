// The program-binary containers of the built-in kernels. The build compiles the OpenCL C files of this directory and
// generates the definitions; the bytes live as long as the library.
#pragma once

#include <cstdint>
#include <span>

namespace QUARN::embedded {

using Container = std::span<const uint8_t>;

// "Kov8Lp" is product family 17. "Kov8Stepped" serves the adapters that accept only binaries of their own stepping, and
// is built for stepping a0.
extern const Container kCopyKov7_5;
extern const Container kCopyKov8;
extern const Container kCopyKov8Lp;
extern const Container kCopyKov8Stepped;

extern const Container kMotionEstimationKov7_5;
extern const Container kMotionEstimationKov8;
extern const Container kMotionEstimationKov8Lp;
extern const Container kMotionEstimationKov8Stepped;

extern const Container kSchedulerKov8;

extern const Container kDummyKov7_5;
extern const Container kDummyKov8;
extern const Container kDummyKov8Lp;
extern const Container kDummyKov8A0;
extern const Container kDummyKov8B0;

// The same, built for kernel debugging.
extern const Container kDebugDummyKov7_5;
extern const Container kDebugDummyKov8;
extern const Container kDebugDummyKov8Lp;
extern const Container kDebugDummyKov8A0;
extern const Container kDebugDummyKov8B0;

}  // namespace QUARN::embedded
