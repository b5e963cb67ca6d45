// For the functions that return a new object and take the place for their code last.
#pragma once

#include "support/api_test.h"
#include "support/bytes.h"

namespace quarn_test {

// Throws when the creation fails.
template <typename Function, typename... Arguments>
auto Create(Function function, const Arguments&... arguments) {
    cl_int code = CL_SUCCESS;
    Owned object(function(arguments..., &code));
    Check(code);
    return object;
}

// The creation's code. What it makes is released again.
template <typename Function, typename... Arguments>
cl_int CodeOf(Function function, const Arguments&... arguments) {
    cl_int code = 1;
    const Owned object(function(arguments..., &code));
    EXPECT_EQ(object == nullptr, code != CL_SUCCESS);
    return code;
}

}  // namespace quarn_test
