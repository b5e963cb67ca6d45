#pragma once

#include <cstdint>
#include <iosfwd>

#include "shared/source/target.h"

namespace QUARN {

inline constexpr uint32_t kDebugCategoryError = 1;
// Under the setting RawDebugStrings, the format of such a message goes out as it stands.
inline constexpr uint32_t kDebugCategoryRaw = 0x12345678;

// Sends a message to the debugger when the setting DebugOutputMask has its category, and to LogFileStream under the
// setting LogToFile. It never fails.
void DebugPrint(uint32_t category, const char* format, ...) QUARN_PRINTF_FORMAT(2, 3);

// Closed, unless a debugging build opens it.
extern std::ofstream LogFileStream;

}  // namespace QUARN
