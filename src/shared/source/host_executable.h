#pragma once

#include <optional>
#include <string>

namespace QUARN {

// The name of the application's executable without its directory and extension, after which dump files are named.
std::optional<std::string> HostExecutableName();

}  // namespace QUARN
