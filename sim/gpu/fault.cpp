/*
 * Formats printf-style text for fault messages in a fixed buffer, which cuts it at 255 characters.
 */
#include "sim/gpu/fault.h"

#include <cstdarg>
#include <cstdio>

namespace sim::gpu {

std::string Printed(const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    return text;
}

}  // namespace sim::gpu
