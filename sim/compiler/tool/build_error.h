#pragma once

#include <stdexcept>

namespace sim::compiler {

// Ends the translation; its text goes to the build log.
struct BuildError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace sim::compiler
