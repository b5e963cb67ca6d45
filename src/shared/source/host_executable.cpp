#include "shared/source/host_executable.h"

#include <windows.h>

#include <string_view>

namespace QUARN {

std::optional<std::string> HostExecutableName() {
    constexpr size_t kExtensionLength = std::string_view(".exe").size();

    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH - 1);
    if (length == 0) return std::nullopt;

    std::string_view name(path, length);
    if (const size_t separator = name.rfind('\\'); separator != name.npos) name.remove_prefix(separator + 1);
    if (name.size() > kExtensionLength) name.remove_suffix(kExtensionLength);
    return std::string(name);
}

}  // namespace QUARN
