/*
 * Carries one translation to a child process and back through files in a temporary directory.
 * RunTool writes the input there, starts the tool with the directory's path and waits for it, then
 * reads the log, output and debug data before the directory is destroyed. The caller judges by the
 * output: when it is empty, the log is not.
 */
#include "tool_runner.h"

#include <process.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "sim/compiler/tool_protocol.h"

namespace sim::compiler {
namespace {

namespace fs = std::filesystem;

// Only this user can enter it, and it is removed with all it holds.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::random_device random;
        // create_directory returns false when the name is already taken, so another is drawn;
        // other errors throw.
        do {
            m_path = fs::absolute(fs::temp_directory_path()) /
                     ("mavocc-" + std::to_string(random()) + std::to_string(random()));
        } while (!fs::create_directory(m_path));
        fs::permissions(m_path, fs::perms::owner_all);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    ~TemporaryDirectory() try { fs::remove_all(m_path); } catch (const std::exception&) {
        // Without this return the handler would rethrow at its end, and an exception that leaves a
        // destructor ends the process.
        return;
    }

    std::string Path() const { return m_path.string(); }

    void Write(const char* name, std::string_view content) const {
        std::ofstream file(m_path / name, std::ios::binary);
        // The flush makes a failed write show here; the stream's destructor would swallow it.
        if (!(file << content << std::flush)) throw fs::filesystem_error("cannot write", m_path / name, {});
    }

    // Empty when there is no such file.
    std::string Read(const char* name) const {
        std::ifstream file(m_path / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }

private:
    fs::path m_path;
};

std::string ToolPath() {
    constexpr DWORD kMaxPath = 4096;
    char buffer[kMaxPath] = {};
    // The result is 0 for an unset variable and the needed size for a value that does not fit;
    // both lead to the default path.
    if (const DWORD length = GetEnvironmentVariableA("QUARN_SIM_COMPILER", buffer, kMaxPath);
        length > 0 && length < kMaxPath) {
        return buffer;
    }
    GetModuleFileNameA(GetModuleHandleA("mavofront32.dll"), buffer, kMaxPath);
    std::ranges::replace(buffer, '\\', '/');
    // For example, C:/x/mavofront32.dll becomes C:/x/mavo/mavocc.
    return fs::path(buffer).replace_filename("mavo/mavocc").string();
}

}  // namespace

ToolResult RunTool(std::string_view input, const std::vector<std::string>& arguments) try {
    const TemporaryDirectory directory;
    directory.Write(kToolInputFile, input);

    const std::string tool = ToolPath();
    const std::string directoryPath = directory.Path();
    // These pointers borrow from tool, directoryPath and arguments, which must stay unchanged
    // until the child has ended.
    std::vector<const char*> argumentVector = {tool.c_str(), "translate", directoryPath.c_str()};
    for (const std::string& argument : arguments) argumentVector.push_back(argument.c_str());
    argumentVector.push_back(nullptr);
    const intptr_t exitCode = _spawnv(_P_WAIT, tool.c_str(), argumentVector.data());

    ToolResult result{.log = directory.Read(kToolLogFile)};
    // An application that ignores or reaps its children itself leaves no exit code; then the files alone speak.
    const bool noExitCode = exitCode == -1;
    // After another exit code, output that the tool left behind is ignored.
    if (exitCode == 0 || noExitCode) {
        result.output = directory.Read(kToolOutputFile);
        result.debugData = directory.Read(kToolDebugDataFile);
    }
    if (!result.output.empty()) return result;

    if (noExitCode) {
        if (result.log.empty()) result.log = "error: cannot start the compiler tool " + tool + "\n";
    } else if (exitCode != kToolRefusedInput || result.log.empty()) {
        result.log +=
            "error: the compiler tool " + tool + " ended abnormally with code " + std::to_string(exitCode) + "\n";
    }
    return result;
} catch (const fs::filesystem_error& error) {
    return {.log = "error: the compiler has no temporary directory: " + std::string(error.what()) + "\n"};
}

}  // namespace sim::compiler
