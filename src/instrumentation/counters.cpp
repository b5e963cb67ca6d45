#include "instrumentation/counters.h"

#include <windows.h>

#include <string>
#include <string_view>

#include "instrumentation/debug_print.h"
#include "instrumentation/debug_settings.h"
#include "shared/source/file.h"
#include "shared/source/host_executable.h"
#include "shared/source/text.h"

namespace QUARN {
namespace {

std::string TodaysDirectory() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return FormatText("CLCountersDump_%02d%02d%02d", now.wMonth, now.wDay, now.wYear % 100);
}

std::string FirstUnusedPath(const std::string& stem) {
    for (int number = 0;; ++number) {
        std::string path = stem + FormatText("_%4.4d.csv", number);
        if (!FileExists(path)) return path;
    }
}

}  // namespace

void COCLCounters::Reset() {
    m_enqueues = m_kernelsCreated = m_kernelsBuilt = 0;
    m_frontEndFailures = m_middleFailures = m_backEndFailures = 0;
    m_firstComponentFailure = {};
}

void COCLCounters::Count(std::atomic<uint32_t>& counter, uint32_t count) {
    if (DebugSettingsInstance.EnableCounters == 1) counter += count;
}

void COCLCounters::RecordBuildFailure(const char* libraryName) {
    if (!libraryName) return;
    const std::string_view name = libraryName;
    if (m_firstComponentFailure[0] == '\0') {
        name.copy(m_firstComponentFailure.data(), m_firstComponentFailure.size() - 1);
    }

    if (name == "mavofront32.dll" || name == "mavofront64.dll") {
        ++m_frontEndFailures;
    } else if (name == "mavomid32.dll" || name == "mavomid64.dll") {
        ++m_middleFailures;
    } else if (name == "mavoback32.dll" || name == "mavoback64.dll") {
        ++m_backEndFailures;
    } else {
        DebugPrint(kDebugCategoryError, "Unknown build error!\n");
    }
}

void COCLCounters::DumpToCsv() const {
    const std::string directory = TodaysDirectory();
    CreateDirectoryA(directory.c_str(), nullptr);
    const std::optional<std::string> host = HostExecutableName();
    if (!host) return;

    const std::string path = FirstUnusedPath(directory + "/" + *host);
    std::string text;
    const auto write = [&](const char* name, uint32_t count) {
        text += FormatText("%s,%d\n", name, static_cast<int>(count));
    };
    write("Enqueues", m_enqueues);
    write("KernelsCreated", m_kernelsCreated);
    write("KernelsBuilt", m_kernelsBuilt);
    write("ClangFailures", m_frontEndFailures);
    write("LlvmFailures", m_middleFailures);
    write("PelkFailures", m_backEndFailures);
    text += FormatText("FirstComponentFailure,%s\n", m_firstComponentFailure.data());
    if (!WriteContentToFile(path, "w", text)) DebugPrint(kDebugCategoryError, "Cannot open %s!\n", path.c_str());
}

}  // namespace QUARN
