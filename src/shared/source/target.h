#pragma once

// The few real differences between the Windows and the Linux target. Nothing else in the runtime tests for either.

#include <ctime>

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

inline std::tm LocalTime(std::time_t time) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &time);
#else
    localtime_r(&time, &local);
#endif
    return local;
}

}  // namespace QUARN
