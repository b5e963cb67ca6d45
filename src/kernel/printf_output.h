// Turns the records that a dispatch left in its printf buffer into text. It keeps no state, so the
// thread that retires the command needs no lock.
#pragma once

#include <CL/cl.h>

#include <map>
#include <string>

#include "shared/source/byte_reader.h"

namespace QUARN {

// A kernel's format strings and string literals, by string index.
using PrintfStringTable = std::map<uint32_t, std::string>;

struct PrintfText {
    std::string output;          // of every call that could be formatted
    std::string complaints;      // a line for each conversion that is refused
    cl_int result = CL_SUCCESS;  // what ended the walk early, if anything did
};

// Formats the records of `buffer`, whose content is not trusted. `addressBits` is 32 or 64.
PrintfText FormatPrintfBuffer(ByteSpan buffer, const PrintfStringTable& strings, uint32_t addressBits);

// Formats `buffer` and writes the text to standard output and, under PrintfToFile, to the log file.
// An empty buffer writes nothing. Never throws.
cl_int WritePrintfOutput(ByteSpan buffer, const PrintfStringTable& strings, uint32_t addressBits);

}  // namespace QUARN
