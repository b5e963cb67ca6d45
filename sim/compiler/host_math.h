// The math services of kernel_abi.h, served by the host's C library.
#pragma once

#include <math.h>

#include "kernel_abi.h"

namespace sim::abi {

inline const MathServices kHostMath = {
    .unary = {::acos, ::acosh, ::asin,   ::asinh, ::atan,  ::atanh, ::cbrt, ::cos, ::cosh, ::erf, ::erfc, ::exp,
              ::exp2, ::expm1, ::lgamma, ::log,   ::log10, ::log1p, ::log2, ::sin, ::sinh, ::tan, ::tanh, ::tgamma},
    .binary = {::atan2, ::fmod, ::pow, ::remainder},
};

}  // namespace sim::abi
