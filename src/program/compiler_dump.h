// Writes what goes into and comes out of the compiler to files in the current directory, as the
// setting DumpFlags selects. The compiler interface owns the writer and uses it under CompilerLock.
#pragma once

#include <map>
#include <string>

#include "shared/source/byte_reader.h"

namespace QUARN {

class CCompilerDump {
public:
    // Tells the form of a step's input or output from its content, and numbers each form by itself.
    void DumpCompilerBlob(ByteSpan blob);
    void DumpDebugData(ByteSpan debugData);

private:
    // The next number of each file suffix.
    using DumpFileCounters = std::map<std::string_view, uint32_t>;

    DumpFileCounters m_fileCounters;
};

// The text renderings. Neither trusts its input; a container that cannot be read gives no text.
std::string DumpElfAsText(ByteSpan container);
std::string DumpDebugDataText(ByteSpan debugData);

}  // namespace QUARN
