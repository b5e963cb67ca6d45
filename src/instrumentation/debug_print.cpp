#include "instrumentation/debug_print.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <memory>

#include "instrumentation/debug_settings.h"

namespace QUARN {
namespace {

// Null when the format is bad or there is no memory.
std::unique_ptr<char[]> Format(const char* format, va_list arguments) {
    va_list measured;
    va_copy(measured, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measured);
    va_end(measured);
    if (length < 0) return nullptr;

    std::unique_ptr<char[]> text(new (std::nothrow) char[length + 1]);
    if (text) std::vsnprintf(text.get(), length + 1, format, arguments);
    return text;
}

}  // namespace

void DebugPrint(uint32_t category, const char* format, ...) {
    if (!format) return;
    const COCLDebugSettings& settings = DebugSettingsInstance;
    const bool toFile = settings.LogToFile && LogFileStream.is_open();
    const bool raw = settings.RawDebugStrings && category == kDebugCategoryRaw;
    const bool toDebugger = !raw && (category & settings.DebugOutputMask);

    std::unique_ptr<char[]> text;
    if (toFile || toDebugger) {
        va_list arguments;
        va_start(arguments, format);
        text = Format(format, arguments);
        va_end(arguments);
    }

    if (toFile && text) LogFileStream << GetCurrentThreadId() << ": " << text.get() << std::endl;
    if (raw) OutputDebugStringA(format);
    if (toDebugger && text) {
        OutputDebugStringA("ZRVA QUARN: ");
        OutputDebugStringA(text.get());
    }
}

}  // namespace QUARN
