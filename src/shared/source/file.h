// The files that diagnostics write: dumps, logs and captures. `mode` is that of fopen.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace QUARN {

struct CloseFile {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, CloseFile>;

// Null when the file cannot be opened.
inline File OpenStream(const char* path, const char* mode) { return File(std::fopen(path, mode)); }

inline bool FileExists(const std::string& path) { return OpenStream(path.c_str(), "r") != nullptr; }

// Calls `write` with the open file. False when it cannot be opened or a write has failed.
template <typename Write>
bool WriteToFile(const char* path, const char* mode, Write write) {
    const File file = OpenStream(path, mode);
    if (!file) return false;
    write(file.get());
    return std::fflush(file.get()) == 0 && !std::ferror(file.get());
}

inline bool WriteContentToFile(const std::string& path, const char* mode, std::string_view content) {
    return WriteToFile(path.c_str(), mode, [&](FILE* file) { std::fwrite(content.data(), 1, content.size(), file); });
}

}  // namespace QUARN
