#include "instrumentation/debug_print.h"

#include <windows.h>

#include <cstdarg>
#include <fstream>

#include "instrumentation/debug_settings.h"
#include "shared/source/status.h"
#include "shared/source/text.h"

namespace QUARN {

void DebugPrint(uint32_t category, const char* format, ...) {
    if (!format) return;
    const COCLDebugSettings& settings = DebugSettingsInstance;
    const bool toFile = settings.LogToFile && LogFileStream.is_open();
    const bool raw = settings.RawDebugStrings && category == kDebugCategoryRaw;
    const bool toDebugger = !raw && (category & settings.DebugOutputMask);

    std::optional<std::string> text;
    if (toFile || toDebugger) {
        va_list arguments;
        va_start(arguments, format);
        IgnoreOutOfMemory([&] { text = FormatTextFromList(format, arguments); });
        va_end(arguments);
    }

    if (toFile && text) LogFileStream << GetCurrentThreadId() << ": " << *text << std::endl;
    if (raw) OutputDebugStringA(format);
    if (toDebugger && text) {
        OutputDebugStringA("ZRVA QUARN: ");
        OutputDebugStringA(text->c_str());
    }
}

}  // namespace QUARN
