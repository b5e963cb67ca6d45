// The host's side of a kernel's printf, on hand-made buffers.

#include "kernel/printf_output.h"

#include <bit>
#include <cstdlib>

#include "instrumentation/debug_settings.h"
#include "support/bytes.h"
#include "support/programs.h"
#include "support/scratch_directory.h"

namespace quarn_test {
namespace {

using namespace QUARN;

// These are the indexes under which a buffer names its strings: the format under test, the text
// for %s, and the format of the leading call.
constexpr uint32_t kFormat = 0, kWord = 1, kFirst = 2;
constexpr uint32_t kOneAndAHalf = std::bit_cast<uint32_t>(1.5f);

Bytes BufferOf(Dwords records) {
    // The first word counts the bytes in use, itself included: three records give 4 + 4 * 3 = 16.
    records.insert(records.begin(), 4 + 4 * records.size());
    return WordsToBytes(records);
}

// One call with `format`, after a call that prints "first ".
PrintfText Format(const std::string& format, Dwords values, uint32_t addressBits = 64) {
    // The leading call has no values, so its record is just its string index. As it prints before
    // the tested call starts, a failure there must still leave "first " in the output.
    values.insert(values.begin(), {kFirst, kFormat});
    return FormatPrintfBuffer(BufferOf(values), {{kFormat, format}, {kWord, "ab"}, {kFirst, "first "}}, addressBits);
}

TEST(Printf, FormatsEveryKindOfElement) {
    // Each value follows a tag that gives its type, and a vector has a tag for each of its
    // elements. Tag 1 keeps 8 bits, so 0x1FF prints as 255, and tag 2 keeps 16. Tags 6 and 7 take
    // two words, the low one first: {6, 0, 1} is 4294967296 and {7, 0, 0x40000000} is 2.0. Tag 5
    // holds a string index. A width of 1023 is the largest shown to work, since 1024 fails in a
    // later test.
    const struct {
        const char* format;
        Dwords values;
        std::string expected;
    } cases[] = {
        {"%d,%s", {3, 5, 5, kWord}, "5,ab"},
        {"%+05d|%-4x|%#o|%c|%.1s|%4s", {3, 42, 3, 255, 3, 8, 3, 'z', 5, kWord, 5, kWord}, "+0042|ff  |010|z|a|  ab"},
        {"%d %d %hhd %hd", {1, 0x1FF, 2, 0x1FFFF, 3, 0xFF, 3, 0xFFFF}, "255 65535 -1 -1"},
        {"%lu %ld %d %llx", {6, 0, 1, 7, ~0u, ~0u, 6, 7, 1, 6, 0, 2}, "4294967296 -1 7 200000000"},
        {"%.2f %F %lf %e",
         {4, kOneAndAHalf, 4, 0x7F800000, 4, kOneAndAHalf, 7, 0, 0x40000000},
         "1.50 inf 1.500000 2.000000e+00"},
        {"(%v4hld)", {3, 1, 3, 2, 3, 3, 3, 4}, "(1,2,3,4)"},
        {"%4.1v2hlf %#v2lx", {4, kOneAndAHalf, 4, 0, 6, 0, 1, 6, 2, 0}, " 1.5, 0.0 0x100000000,0x2"},
        {"%5p", {6, 0xAB, 1}, "0x1000000AB"},
        {R"(100%% \t\q\\\"\%)", {}, "100% \tq\\\"\\"},
        {R"(seen\0hidden %d)", {3, 1}, "seen"},
        // A backslash at the end escapes the string's NUL: the call prints what came before, and the next one follows.
        {"ends\\", {kFirst}, "endsfirst "},
        // An unknown tag takes no value; it and an unknown string print nothing of their element.
        {"a%d b%s c%d", {9, 5, 77, 3, 1}, " c1"},
        // A value that does not fit its conversion is skipped.
        {"[%s|%d|%f|%ld|%*d|%.*s|%p|%d]", {3, 0x1234, 4, 0, 3, 1, 3, 1, 3, 9, 5, kWord, 5, kWord, 3, 7}, "[|||||||7]"},
        {"%1023d", {3, 1}, std::string(1022, ' ') + "1"},
    };
    for (const auto& [format, values, expected] : cases) {
        const PrintfText text = Format(format, values);
        EXPECT_EQ(text.output, "first " + expected) << format;
        EXPECT_EQ(text.complaints, "") << format;
        EXPECT_EQ(text.result, CL_SUCCESS) << format;
    }
    // With 32-bit addresses the pointer comes as a one-word value under tag 3, which %p skips when
    // addresses have 64 bits.
    EXPECT_EQ(Format("%p", {3, 0xBEEF}, 32).output, "first 0xBEEF");
}

TEST(Printf, ComplainsOfARefusedConversionAndGoesOn) {
    for (const char* format : {"[%n]%d", "[%1$d]%d", "[%Lf]%d", "[%jd]%d", "[%zu]%d", "[%tx]%d"}) {
        // The refused conversion still uses up the first value. If it did not, %d would print 1 in
        // place of 2.
        const PrintfText text = Format(format, {3, 1, 3, 2});
        EXPECT_EQ(text.output, "first []2") << format;
        EXPECT_TRUE(text.complaints.starts_with("Invalid Expression: ")) << format;
    }
}

TEST(Printf, ACallThatFailsEndsTheWalk) {
    // The last word would start another "first " call, so seeing that text just once shows that
    // the walk stopped at the failed call.
    const Dwords rest = {3, 1, kFirst};
    for (const std::string& format :
         {std::string("%v5d"), {"x%"}, {"%5"}, {"%v2"}, {"%1024d"}, {"%4294967297d"}, std::string(1024, 'x')}) {
        const PrintfText text = Format(format, rest);
        EXPECT_EQ(text.output, "first ") << format;
        EXPECT_EQ(text.result, -1) << format;
    }
    // The buffer ends before the tag, after a tag without its value, and halfway through a value
    // of two words.
    for (const Dwords& cut : {Dwords{}, {3}, {6, 1}}) {
        const PrintfText text = Format("%d", cut);
        EXPECT_EQ(text.output, "first ");
        EXPECT_EQ(text.result, CL_INVALID_VALUE);
    }
    // The empty format takes no values, so 99 is read as the string index of a new call. No string
    // has that index, and the walk ends there.
    EXPECT_EQ(Format("", {99, kFirst}).result, CL_INVALID_VALUE);
    EXPECT_EQ(Format("", {0xFFFFFFFF, kFirst}).output, "first ");
}

TEST(Printf, TheFirstWordBoundsTheWalkButNotBeyondTheBuffer) {
    // The buffer is 12 bytes, a first word and two calls that print "x". An end of 4 covers just
    // the first word, 8 adds one call, and the largest value is held to the 12 bytes that exist.
    const std::pair<uint32_t, const char*> cases[] = {{0, ""}, {4, ""}, {8, "x"}, {0xFFFFFFFF, "xx"}};
    for (const auto& [end, expected] : cases) {
        EXPECT_EQ(FormatPrintfBuffer(WordsToBytes({end, 0, 0}), {{0, "x"}}, 32).output, expected) << end;
    }
}

TEST(Printf, GoesToStandardOutputAndOnRequestToAFile) {
    const ScratchDirectory directory;
    setenv("SystemDrive", directory.Path().c_str(), 1);
    testing::internal::CaptureStdout();
    // `toFile` is the setting and also the number printed, so the output tells which calls went
    // where: standard output gets all four, the file gets the two with 1. The second entry has to
    // be appended, not written over the first.
    for (const uint32_t toFile : {0, 1, 1, 0}) {
        DebugSettingsInstance.PrintfToFile = toFile;
        EXPECT_CL(WritePrintfOutput(BufferOf({0, 3, toFile}), {{0, "%d\n"}}, 32));
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0\n1\n1\n0\n");
    const std::string entry = "PRINTF START >>>\n1\n\n<<<<< PRINTF END\n";
    EXPECT_EQ(ReadWholeFile("Zorva/OpenCL/Printf/PrintfOutput.txt"), entry + entry);
}

}  // namespace
}  // namespace quarn_test
