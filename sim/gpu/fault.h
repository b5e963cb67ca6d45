// What the decoders throw when the GPU is handed something that real hardware could not run.
#pragma once

#include <stdexcept>
#include <string>

namespace sim::gpu {

[[gnu::format(gnu_printf, 1, 2)]] std::string Printed(const char* format, ...);

class Fault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace sim::gpu
