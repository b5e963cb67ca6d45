// The few real differences between the Windows and the Linux target. Nothing else in the runtime tests for either.
#pragma once

#include <windows.h>

#ifdef _WIN32
#define QUARN_PRINTF_FORMAT(format, first) __attribute__((__format__(gnu_printf, format, first)))
#else
#define QUARN_PRINTF_FORMAT(format, first) __attribute__((__format__(printf, format, first)))
#endif

namespace QUARN {

// What a text-mode stream writes for a line feed.
#ifdef _WIN32
inline constexpr char kLineEnd[] = "\r\n";
#else
inline constexpr char kLineEnd[] = "\n";
#endif

// Stops in the debugger. On Windows a breakpoint that no debugger catches would end the process.
inline void RaiseBreakpoint() {
#ifdef _WIN32
    if (!IsDebuggerPresent()) return;
#endif
    DebugBreak();
}

}  // namespace QUARN
