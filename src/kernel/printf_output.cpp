/*
 * Walks the records of a printf buffer and rebuilds the text that each call prints.
 * FormatPrintfBuffer cuts the buffer to its used part and hands it to a CPrintfWalker, which looks
 * up the format string that starts a record, splits it into literals and conversions, and reads
 * one tagged value per vector element. The walker's single read position links these steps, so a
 * value has to be consumed even when its conversion prints nothing. A call is built up in a line
 * of its own and reaches the result only once complete. WritePrintfOutput sends the result to
 * standard output and, if asked, to a log file.
 */
#include "kernel/printf_output.h"

#include <windows.h>

#include <bit>
#include <cstdio>

#include "instrumentation/debug_settings.h"
#include "shared/source/device.h"
#include "shared/source/status.h"
#include "shared/source/target.h"
#include "shared/source/text.h"
#include "shared/source/unique_handle.h"

namespace QUARN {
namespace {

// Stands where a string index would, and ends the walk successfully before the end of the buffer.
constexpr uint32_t kEndOfRecords = 0xFFFFFFFF;
constexpr size_t kLineSize = 1024;  // with the terminating NUL
// Ends the walk like any other error; the text of the calls before it stays in the result.
constexpr cl_int kCallNotFormatted = -1;

constexpr std::string_view kIntegerConversions = "diouxXc";
constexpr std::string_view kFloatConversions = "aAfFeEgG";

// The order matters: tags from Long on are followed by eight bytes and those before by four, and
// range comparisons in the walker pick out integers and reject unknown tags.
enum class PrintfTag : uint32_t { Byte = 1, Short, Int, Float, String, Long, Double };

// One conversion of a format string: %[flags][width][.precision][vN][length]character
struct Conversion {
    std::string flags;
    uint32_t width = 0;
    std::optional<uint32_t> precision;
    // Stays 1 for a scalar, so that scalars and vectors go through the same loop in
    // FormatPrintfCall.
    uint32_t vectorSize = 1;
    std::string_view length;  // as the host's formatter spells it
    char character = 0;
    bool takesWidthArgument = false;
    bool malformed = false;
};

// Takes the longest run of `characters` at the start of `text`. The run may be empty or the whole
// text, since substr and remove_prefix both work when nothing else follows.
std::string_view TakeAnyOf(std::string_view& text, std::string_view characters) {
    const std::string_view taken = text.substr(0, text.find_first_not_of(characters));
    text.remove_prefix(taken.size());
    return taken;
}

// Stops growing at a value that no line can hold.
uint32_t TakeNumber(std::string_view& text) {
    uint32_t number = 0;
    for (const char digit : TakeAnyOf(text, "0123456789")) {
        // The cap is applied at every digit, so the product stays below 10250 and cannot overflow:
        // "99999" goes 9, 99, 999, 1024, 1024.
        number = std::min<uint32_t>(number * 10 + (digit - '0'), kLineSize);
    }
    return number;
}

// Takes the text before the first of `stops`; nothing when there is none.
std::optional<std::string_view> TakeUpTo(std::string_view& text, std::string_view stops) {
    const size_t stop = text.find_first_of(stops);
    if (stop == text.npos) return std::nullopt;
    const std::string_view taken = text.substr(0, stop);
    // The stop character itself stays in `text`, so after a success callers may look at front()
    // without testing for an empty text.
    text.remove_prefix(stop);
    return taken;
}

// Takes a conversion, from behind its "%", off `format`. Nothing when the call cannot go on.
std::optional<Conversion> TakeConversion(std::string_view& format) {
    Conversion conversion;
    const auto head = TakeUpTo(format, "vaAdiufFeEgGxXoscpn%");
    // A plain "%%" is dealt with in FormatPrintfCall, so a "%" found here comes before any
    // conversion character, as in "%5%", and fails the call.
    if (!head || format.front() == '%') return std::nullopt;
    std::string specification(*head);
    if (format.front() == 'v') {
        format.remove_prefix(1);
        const uint32_t size = conversion.vectorSize = TakeNumber(format);
        const auto tail = TakeUpTo(format, "aAdiufFeEgGxXoscpn");
        if (!tail || (size != 2 && size != 3 && size != 4 && size != 8 && size != 16)) return std::nullopt;
        // Joins what stood before and behind the vector size, so one parser serves both forms:
        // "5.2v4hlf" gives size 4, the specification "5.2hl" and the character f.
        specification += *tail;
    }
    if (specification.size() >= kLineSize) return std::nullopt;
    conversion.character = format.front() == 'F' ? 'f' : format.front();
    format.remove_prefix(1);

    conversion.takesWidthArgument = Contains(specification, "*");
    // `rest` is a view into `specification`, which must stay unchanged from here on. The order of
    // the steps follows the grammar, and whatever is left at the end has to be a known length.
    std::string_view rest = specification;
    conversion.flags = TakeAnyOf(rest, "-+ #0");
    conversion.width = TakeNumber(rest);
    if (rest.starts_with('.')) {
        rest.remove_prefix(1);
        conversion.precision = TakeNumber(rest);
    }
    // In OpenCL C "hl" means 32 bits and "l" 64. It has no "ll", but programs written from habit use it for the same.
    constexpr std::pair<std::string_view, std::string_view> kHostLengths[] = {{"", ""},     {"hl", ""}, {"l", "ll"},
                                                                              {"ll", "ll"}, {"h", "h"}, {"hh", "hh"}};
    const auto length = std::ranges::find_if(kHostLengths, [&](const auto& entry) { return entry.first == rest; });
    // An unknown length does not fail the call here. The walker still has to consume the
    // arguments, and FormatElement then reports the conversion.
    conversion.malformed = length == std::end(kHostLengths);
    if (!conversion.malformed) conversion.length = length->second;
    return conversion;
}

// The host's formatter sees only formats made here, each with a value of exactly the type it names.
// A text that is too long comes back as long as a whole line, which then fails the call.
template <typename Value>
std::string FormatValue(const Conversion& conversion, std::string_view length, Value value) {
    std::string format = "%" + conversion.flags;
    if (conversion.width != 0) format += std::to_string(conversion.width);
    // A precision of 0 is written out, because "%.0f" and "%f" print differently; a width of 0
    // means there is none.
    if (conversion.precision) format += "." + std::to_string(*conversion.precision);
    format.append(length).push_back(conversion.character);

    char text[kLineSize + 1];
    const int size = std::snprintf(text, sizeof(text), format.c_str(), value);
    // snprintf returns the length the full text would have had, or a negative number on an error.
    // The first is cut to the 1024 characters that were stored, the second becomes an empty text.
    return {text, std::min(static_cast<size_t>(std::max(size, 0)), kLineSize)};
}

// Characters without a special meaning stand for themselves, so an escaped quote or backslash
// yields just that character. The two tables correspond by position and must change together.
char Unescape(char character) {
    constexpr std::string_view kNames = "0abfnrtv";
    constexpr char kValues[] = {'\0', '\a', '\b', '\f', '\n', '\r', '\t', '\v'};
    const size_t index = kNames.find(character);
    return index == kNames.npos ? character : kValues[index];
}

// Lives for one walk. It holds references to the string table and the result, so both must outlive
// it.
class CPrintfWalker {
public:
    CPrintfWalker(ByteSpan records, const PrintfStringTable& strings, uint32_t addressBits, PrintfText& text)
        : m_records(records), m_strings(strings), m_addressBits(addressBits), m_text(text) {}

    cl_int Walk() {
        while (!m_records.AtEnd()) {
            const auto index = m_records.Read<uint32_t>();
            if (index == kEndOfRecords) break;
            // An index cut off by the end of the buffer and one that is not in the table are
            // treated alike: without the format string the length of the record is unknown, so the
            // next one cannot be found.
            const std::string* format = index ? GetPrintfString(*index) : nullptr;
            if (!format) return CL_INVALID_VALUE;
            CL_TRY(FormatPrintfCall(format->c_str()));
        }
        return CL_SUCCESS;
    }

private:
    const std::string* GetPrintfString(uint32_t index) const {
        const auto entry = m_strings.find(index);
        return entry == m_strings.end() ? nullptr : &entry->second;
    }

    cl_int FormatPrintfCall(std::string_view format) {
        // Collects the call's text apart from the result, so a call that fails halfway leaves no
        // partial output.
        std::string line;
        while (const auto literal = TakeUpTo(format, "%\\")) {
            // Behind the last character is the string's NUL. A backslash there escapes it, so the call prints
            // what came before and the walk goes on.
            const char next = format.size() > 1 ? format[1] : '\0';
            if (next == '%' || format[0] == '\\') {
                line.append(*literal).push_back(next == '%' ? format[0] : Unescape(next));
                format.remove_prefix(std::min<size_t>(format.size(), 2));
                continue;
            }
            format.remove_prefix(1);
            const auto conversion = TakeConversion(format);
            if (!conversion) return kCallNotFormatted;
            // Each element has its own tag and value in the buffer. The literal goes before the
            // first element and a comma before the others, so "v=%v2d" with 1 and 2 gives "v=1,2".
            for (uint32_t element = 0; element < conversion->vectorSize; ++element) {
                CL_TRY(ReadPrintfArgument(element == 0 ? *literal : ",", *conversion, line));
                // Tested after every element, so a long vector cannot grow the line far beyond the
                // limit. The longest line that passes has 1023 characters.
                if (line.size() >= kLineSize) return kCallNotFormatted;
            }
        }
        line += format;
        if (line.size() >= kLineSize) return kCallNotFormatted;
        m_text.output += line.c_str();  // an escaped NUL ends what the call prints
        return CL_SUCCESS;
    }

    // Appends `prefix` and one element. An unknown tag or string drops both.
    cl_int ReadPrintfArgument(std::string_view prefix, const Conversion& conversion, std::string& line) {
        const auto tag = m_records.Read<PrintfTag>();
        if (!tag) return CL_INVALID_VALUE;
        if (*tag < PrintfTag::Byte || *tag > PrintfTag::Double) return CL_SUCCESS;

        std::optional<uint64_t> bits;
        if (*tag >= PrintfTag::Long) {
            bits = m_records.Read<uint64_t>();
        } else {
            // Byte and Short values take up a whole word too; the masks below drop the bits that
            // do not belong to them.
            bits = m_records.Read<uint32_t>();
        }
        if (!bits) return CL_INVALID_VALUE;
        if (*tag == PrintfTag::String && !GetPrintfString(static_cast<uint32_t>(*bits))) return CL_SUCCESS;
        if (*tag == PrintfTag::Byte) *bits &= UINT8_MAX;
        if (*tag == PrintfTag::Short) *bits &= UINT16_MAX;

        // The prefix is kept even if FormatElement returns nothing, so the literal text before a
        // refused conversion is still printed.
        line.append(prefix).append(FormatElement(conversion, *tag, *bits));
        return CL_SUCCESS;
    }

    // Empty when the value's type does not fit the conversion.
    std::string FormatElement(const Conversion& conversion, PrintfTag tag, uint64_t bits) {
        const uint32_t low = static_cast<uint32_t>(bits);
        const bool isWide = tag >= PrintfTag::Long;
        // Double counts as an integer here: for eight-byte values the conversion, not the tag,
        // decides how the bits are read.
        const bool isInteger = isWide || tag <= PrintfTag::Int;
        const std::string_view character(&conversion.character, 1);

        // Comes before the other checks, so flags, width and length of a pointer are ignored. With
        // 32-bit addresses the upper half of an eight-byte value is dropped.
        if (character == "p") {
            if (!isInteger) return {};
            const unsigned long long address = m_addressBits == 64 ? bits : low;
            return "0x" + FormatValue({.character = 'X'}, "ll", address);
        }
        if (conversion.takesWidthArgument) return {};
        if (character == "n" || conversion.malformed) {
            PrintfInvalidParameterHandler(character == "n" ? "the conversion n is not allowed"
                                                           : "incorrect format specifier");
            return {};
        }
        if (character == "s" && tag == PrintfTag::String) {
            // The lookup cannot fail, as ReadPrintfArgument has already dropped strings that are
            // not in the table.
            return FormatValue(conversion, "", GetPrintfString(low)->c_str());
        }
        if (Contains(kFloatConversions, character)) {
            if (tag == PrintfTag::Float) return FormatValue(conversion, "", double{std::bit_cast<float>(low)});
            if (isWide) return FormatValue(conversion, "", std::bit_cast<double>(bits));
        }
        if (Contains(kIntegerConversions, character) && isInteger) {
            if (character == "c") return FormatValue(conversion, "", low);
            // Without a 64-bit length an eight-byte value is cut to its low word. The reverse is
            // refused: "%ld" with an Int prints nothing, as no upper half was recorded.
            if (conversion.length != "ll") return FormatValue(conversion, conversion.length, low);
            if (isWide) return FormatValue(conversion, "ll", static_cast<unsigned long long>(bits));
        }
        return {};
    }

    void PrintfInvalidParameterHandler(std::string_view expression) {
        m_text.complaints.append("Invalid Expression: ").append(expression).append("\n");
    }

    CByteReader m_records;
    const PrintfStringTable& m_strings;
    const uint32_t m_addressBits;
    PrintfText& m_text;
};

void WriteBytes(HANDLE file, std::string_view bytes) {
    DWORD written = 0;
    // WriteFile may write only part of the bytes, so the rest is tried again. An error or a write
    // of zero bytes ends the loop, and what remains is dropped.
    while (!bytes.empty() && WriteFile(file, bytes.data(), bytes.size(), &written, nullptr) && written != 0) {
        bytes.remove_prefix(written);
    }
}

// In one write, so that the output of two queues does not mix.
void WriteAsText(HANDLE file, std::string_view text) {
    std::string translated;
    translated.reserve(text.size());
    for (const char character : text) {
        if (character == '\n') {
            translated += kLineEnd;
        } else {
            translated += character;
        }
    }
    WriteBytes(file, translated);
}

void AppendToLogFile(const std::string& text) {
    char drive[MAX_PATH + 1];
    const DWORD length = GetEnvironmentVariableA("SystemDrive", drive, sizeof(drive));
    // The function returns 0 when the variable is missing and the required size when the array is
    // too small; in both cases there is no usable path and nothing is logged.
    if (length == 0 || length >= sizeof(drive)) return;

    std::string path = drive;
    for (const char* directory : {"\\Zorva", "\\OpenCL", "\\Printf"}) {
        // Each pass extends the same path by one level, so parents are created before their
        // children. The result is ignored because the directory usually exists; a real failure
        // shows when the file is opened.
        CreateDirectoryA(path.append(directory).c_str(), nullptr);
    }
    path += "\\PrintfOutput.txt";
    // With append access alone, every write goes to the current end of the file, and the sharing
    // mode lets several writers have it open at once.
    const HANDLE opened = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return;
    const UniqueHandle file(opened);
    WriteAsText(file.get(), "PRINTF START >>>\n" + text + "\n<<<<< PRINTF END\n");
}

}  // namespace

PrintfText FormatPrintfBuffer(ByteSpan buffer, const PrintfStringTable& strings, uint32_t addressBits) {
    // The first word is the offset of the first free byte. It passes the end when the buffer overflowed.
    const size_t end = std::min<size_t>({ReadRecord<uint32_t>(buffer).value_or(0), buffer.size(), kPrintfBufferSize});
    PrintfText text;
    if (end > sizeof(uint32_t)) {
        text.result = CPrintfWalker(buffer.first(end).subspan(sizeof(uint32_t)), strings, addressBits, text).Walk();
    }
    return text;
}

cl_int WritePrintfOutput(ByteSpan buffer, const PrintfStringTable& strings, uint32_t addressBits) {
    if (buffer.empty()) return CL_SUCCESS;
    const HANDLE standardOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    try {
        const PrintfText text = FormatPrintfBuffer(buffer, strings, addressBits);
        // Written whatever the result is, so the calls before an error are still shown. Complaints
        // come first and are left out of the log file.
        WriteAsText(standardOutput, text.complaints + text.output);
        if (DebugSettingsInstance.PrintfToFile) AppendToLogFile(text.output);
        return text.result;
    } catch (const std::exception&) {
        // Uses WriteBytes because WriteAsText allocates, which could throw again if memory has run
        // out.
        WriteBytes(standardOutput, "ERROR: printf has thrown an exception");
        WriteBytes(standardOutput, kLineEnd);
        return CL_INVALID_VALUE;
    }
}

}  // namespace QUARN
