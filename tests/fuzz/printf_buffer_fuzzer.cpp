// The input is a format string, a zero byte, and the values that a kernel left for it.

#include <algorithm>
#include <vector>

#include "kernel/printf_output.h"

using namespace QUARN;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* formatEnd = std::find(data, data + size, 0);
    const PrintfStringTable strings = {{0, std::string(data, formatEnd)}, {1, "literal"}};
    const ByteSpan values(std::min(formatEnd + 1, data + size), data + size);

    // Once behind a true write offset and the index of the format, and once as the whole buffer.
    std::vector<uint8_t> buffer;
    AppendRecord(buffer, static_cast<uint32_t>(2 * sizeof(uint32_t) + values.size()));
    AppendRecord(buffer, uint32_t{0});
    buffer.insert(buffer.end(), values.begin(), values.end());
    buffer.shrink_to_fit();
    FormatPrintfBuffer(buffer, strings, 32);
    FormatPrintfBuffer(values, strings, 64);
    return 0;
}
