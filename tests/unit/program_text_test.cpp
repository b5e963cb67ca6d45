// What works on plain text and bytes: options, containers, dump renderings, block names and listings.

#include "instrumentation/il_annotation.h"
#include "program/compiler_dump.h"
#include "program/program.h"
#include "support/programs.h"

namespace quarn_test {
namespace {

using namespace QUARN;
using namespace std::string_literals;

// -43 is CL_INVALID_BUILD_OPTIONS. An option with its value attached leaves the next token to be
// checked by itself: "-D -bogus" passes because -bogus is the value of -D, while "-DNAME -bogus"
// is refused. Plain quotes keep a space inside a token, but escaped ones do not, so \"a b\" falls
// into two tokens and the second is refused. The same goes for -s: "-sfile file.cl" warns once and
// then fails on file.cl.
TEST(BuildOptions, AreCheckedTokenByToken) {
    const struct {
        const char* options;
        cl_int code;
        int warnings = 0;
        OpenCLLevel level = OpenCLLevel::V1_2;
    } cases[] = {
        {"", 0},
        {R"(  -D NAME -I "a b" -cl-mad-enable )", 0},
        {R"(-DTEXT="a b" -I"c \" d")", 0},
        {R"(-DTEXT=\"a b\")", -43},
        {"-D -bogus -I -bogus", 0},
        {"-DNAME -bogus", -43},
        {"-w\t-Werror", -43},
        {"-g -profiler -cl-strict-aliasing -cl-zorva-debug-info -spir-std=1.2 -dump-opt-llvm=x -D", 0},
        {"-x spir -xanything -x", 0},
        {"-x c", -43},
        {"-s file.cl", 0, 1},
        {"-sfile -something", 0, 2},
        {"-sfile file.cl", -43, 1},
        {"-enable-link-options", -43},
        {"-cl-std=CL2.0", -43},
        {"-cl-uniform-work-group-size", -43},
        {"-cl-std=CL2.0 -cl-uniform-work-group-size", 0, 0, OpenCLLevel::V2_0},
    };
    for (const auto& [options, code, warnings, level] : cases) {
        std::string log, expectedLog;
        for (int i = 0; i < warnings; ++i) {
            expectedLog += "WARNING: -s is not supported on the Zorva OpenCL GPU device.\n";
        }
        EXPECT_EQ(ValidateBuildOptions(options, level, log), code) << options;
        // The log is compared before the next call receives it too, so the count covers the
        // warnings of ValidateBuildOptions alone.
        EXPECT_EQ(log, expectedLog) << options;
        // Compiling accepts and refuses the same strings but reports a refusal as -66,
        // CL_INVALID_COMPILER_OPTIONS.
        EXPECT_EQ(ValidateCompileOptions(options, level, log), code == 0 ? 0 : -66) << options;
    }
}

TEST(LinkOptions, DependOnWhatIsLinked) {
    // -67 is CL_INVALID_LINKER_OPTIONS. Math and debug options suit an executable but not a
    // library, -create-library is the reverse, and the last two rows are refused for both,
    // although a full build accepts -cl-mad-enable.
    const struct {
        const char* options;
        cl_int forExecutable, forLibrary;
    } cases[] = {
        {" -dump-opt-llvm=x ", 0, 0},
        {"-cl-denorms-are-zero  -cl-no-signed-zeros -cl-unsafe-math-optimizations -cl-finite-math-only", 0, -67},
        {"-cl-fast-relaxed-math -gline-tables-only -dwarf-column-info -cl-zorva-debug-info", 0, -67},
        {"-create-library -enable-link-options", -67, 0},
        {"-cl-mad-enable", -67, -67},
        {"-cl-kernel-arg-info", -67, -67},
    };
    for (const auto& [options, forExecutable, forLibrary] : cases) {
        EXPECT_EQ(ValidateLinkCompileOptions(options), forExecutable) << options;
        EXPECT_EQ(ValidateLinkOptions(options), forLibrary) << options;
    }
}

TEST(LinkOptions, SurviveOnlyWhenEveryInputAgrees) {
    std::string log;
    const auto compose = [&](const std::string& link, std::vector<const char*> inputs) {
        std::vector<OptionFlags> flags;
        for (const char* input : inputs) flags.push_back(FilterCompilerOptions(input, OpenCLLevel::V1_2, log));
        // The placeholder shows whether ComposeCompilerOptions wrote a result at all: an empty
        // string means that no option survived, "refused" that the output was left untouched.
        std::string composed = "refused";
        ComposeCompilerOptions(link, FilterCompilerOptions(link, OpenCLLevel::V1_2, log), flags, composed);
        return composed;
    };
    const char* fast = "-cl-fast-relaxed-math";
    EXPECT_EQ(compose(fast, {fast, fast}), "-cl-fast-relaxed-math ");
    // One input built without the option is enough to drop it from the result. The library options
    // in the next case do not count as such an input.
    EXPECT_EQ(compose(fast, {fast, ""}), "");
    EXPECT_EQ(compose(fast, {fast, "-create-library -enable-link-options"}), "-cl-fast-relaxed-math ");
    // -cl-kernel-arg-info behaves the other way round: a single input that has it carries it into
    // the result, though neither the link options nor the other inputs name it.
    EXPECT_EQ(compose("", {fast, "-cl-kernel-arg-info", ""}), "-cl-kernel-arg-info ");
    // The debug option is replaced by the two it stands for, and with no inputs there is nothing
    // that could drop the math option.
    EXPECT_EQ(compose("-cl-zorva-debug-info -dump-opt-llvm=x -cl-finite-math-only", {}),
              "-cl-finite-math-only -gline-tables-only -dwarf-column-info -dump-opt-llvm=x");
    // "-dump-opt-llvm" is 14 characters long, so 2033 more make 2047, the longest result accepted.
    // One more is refused.
    EXPECT_EQ(compose("-dump-opt-llvm" + std::string(2033, 'x'), {}).size(), 2047u);
    EXPECT_EQ(compose("-dump-opt-llvm" + std::string(2034, 'x'), {}), "refused");
    // This must come before the next call, which is made only for the warnings it adds to the same
    // log.
    EXPECT_EQ(log, "");

    compose("", {"-cl-strict-aliasing -cl-std=CL2.0"});
    EXPECT_EQ(log, "Warning - Ignoring option: -cl-strict-aliasing\nWarning - Ignoring option: -cl-std=CL2.0\n");
}

Bytes SmallContainer() {
    return MakeContainer(ElfFileType::Source, {{ElfSectionType::Source, "CLMain", AsBytes("text")}});
}

TEST(Container, HasItsExactBytes) {
    // Each row of 16 words is one 64-byte record. The header and three section headers take 256
    // bytes, so the text lies at 256 and, being 4 bytes long, puts the name table at 260. That
    // table has 8 bytes: a zero for sections without a name, then "CLMain" with its terminator,
    // which is why the source section's name offset is 1.
    Bytes expected = WordsToBytes({
        0x464C457F, 0x0102,     0, 0, 0xFF01, 0, 0,   0, 0, 0, 64, 0, 0, 64, 64 << 16, 2 << 16 | 3,  // header
        0,          0,          0, 0, 0,      0, 256, 0, 0, 0, 0,  0, 0, 0,  0,        0,            // null section
        1,          0xFF000000, 0, 0, 0,      0, 256, 0, 4, 0, 0,  0, 0, 0,  0,        0,            // source
        0,          3,          0, 0, 0,      0, 260, 0, 8, 0, 0,  0, 0, 0,  0,        0,            // name table
    });
    AppendBytes(expected, AsBytes("text\0CLMain\0"s));
    EXPECT_EQ(SmallContainer(), expected);

    EXPECT_TRUE(IsValidElf64(expected));
    // A single byte after the last section makes the container invalid, so its size has to match
    // its contents exactly.
    expected.push_back(0);
    EXPECT_FALSE(IsValidElf64(expected));
}

TEST(Container, RefusesSumsThatWouldWrap) {
    // The offsets point into the layout of the test before: 40 and 44 are the low and high halves
    // of the section table's position, 128 is the source section's name offset and 152 its data
    // offset. In 32 bits, 0xFFFFFFC0 plus three headers of 64 bytes would come to 0x80, and
    // 0xFFFFFFFE plus 4 bytes of text to 2.
    const std::pair<size_t, uint32_t> changes[] = {{40, 0xFFFFFFC0}, {44, 1}, {128, 0xFFFFFFFF}, {152, 0xFFFFFFFE}};
    for (const auto& [offset, word] : changes) {
        Bytes container = SmallContainer();
        std::memcpy(&container[offset], &word, sizeof(word));
        EXPECT_FALSE(IsValidElf64(container)) << offset;
    }
    EXPECT_TRUE(IsWrappedBinary(WordsToBytes({0x7A5C7A5C, 1, 3, 0})));
    EXPECT_FALSE(IsWrappedBinary(WordsToBytes({0x7A5C7A5C, 0xFFFFFFFF, 5, 0})));
    EXPECT_FALSE(IsWrappedBinary(WordsToBytes({0x7A5C7A5C, 1, 2, 0})));
    EXPECT_FALSE(IsWrappedBinary(WordsToBytes({0x7A5C7A5C, 0, 0})));
}

TEST(Bitcode, IsSoughtBeforeTheFirstZeroAndWithinTheLength) {
    const std::string text = "......BC\xC0\xDE";
    EXPECT_TRUE(IsLlvmBitcode(AsBytes(text)));
    // The mark takes up the last four of ten bytes, so nine hold only part of it. In the last case
    // a leading zero byte ends the search before the mark is reached.
    EXPECT_FALSE(IsLlvmBitcode(AsBytes(text).first(9)));
    EXPECT_FALSE(IsLlvmBitcode(AsBytes(text).last(5)));
    EXPECT_FALSE(IsLlvmBitcode(AsBytes("\0"s + text)));
}

TEST(DumpText, RendersAContainer) {
    const std::string rule = "---------------------------------------\n";
    // The empty section has an opening rule but no closing one, unlike the two with data. The name
    // table is printed raw with its zero bytes, so the last piece needs the `s` suffix to keep its
    // full length.
    EXPECT_EQ(DumpElfAsText(SmallContainer()),
              "*** TEXT REPRESENTATION OF ELF BINARY ***\nELF Header Type: OpenCL Source [CL Source/Headers]\n"
              "Number of sections: 3\n\n/" +
                  rule + "Section Name: \nSection Type: Empty\nSection Data:\n\n/" + rule +
                  "Section Name: CLMain\nSection Type: OpenCL Text - Source\nSection Data:\ntext\n\\" + rule + "\n/" +
                  rule + "Section Name: \nSection Type: String Table\nSection Data:\n\0CLMain\0\n\\"s + rule);
}

TEST(DumpText, RendersDebugDataUpToItsEnd) {
    // The pieces add up to the declared size: 44 bytes of words, 12 of strings and 40 of words
    // make 96. The line entry packs two numbers into one word: 5 << 24 | 7 prints as "7, 5".
    Bytes data = WordsToBytes({0, 0, 96, 12, 4, 8, 11, 3, 4, 1, 1});
    AppendBytes(data, AsBytes("dir\0a.cl\0go\0"s));
    AppendBytes(data, WordsToBytes({1, 1, 0, 0, 16, 64, 1, 20, 5 << 24 | 7, 0}));
    const std::string rule = "---------------------------------------\n";
    const std::string text = DumpDebugDataText(data);
    EXPECT_EQ(text,
              "Compilation Unit Debug Data:\n***************************************\nSize = 96\n"
              "StringTableSize = 12\nDirTableSize = 4\nFileTableSize = 8\nDevice = 11\nSteppingId = 3\n"
              "GPUPointerSizeInBytes = 4\nNumberOfKernels = 1\n\nDir Table:\n" +
                  rule + "\t1 : dir\n\nFile Table:\n" + rule + "\t1 : 1 : a.cl\n\nKernel Data:\n" + rule +
                  "\tName=go\n\tIndex = 0\n\tCode Offset = 16\n\tSize = 64\n\tLine number table:\n"
                  "\t\t20\t: 7, 5\t: 1\n\t_________________________________\n\n");

    // Cut at any byte, the data must give a beginning of the full text: what is there gets
    // printed, and nothing is made up for what is missing.
    for (size_t size = 0; size < data.size(); ++size) {
        EXPECT_TRUE(text.starts_with(DumpDebugDataText(Bytes(data.begin(), data.begin() + size)))) << size;
    }
    // With each word in turn set to the largest value, a count or size taken from it must not run
    // away; twice the normal length is the bound on the output.
    for (size_t offset = 0; offset < data.size(); offset += 4) {
        Bytes damaged = data;
        std::memset(&damaged[offset], 0xFF, 4);
        EXPECT_LT(DumpDebugDataText(damaged).size(), 2 * text.size()) << offset;
    }
}

TEST(BlockKernels, AreFoundByConsecutiveNumbers) {
    using Names = std::vector<std::string>;
    const auto split = [](Names names) {
        // TakeBlockKernelNames also removes the blocks from the list it is given, so the pair is
        // built after the call to show what remains.
        const Names blocks = TakeBlockKernelNames(names);
        return std::pair(names, blocks);
    };
    // One numbering runs across the parents: 0 belongs to a and 1 to b. The blocks come back in
    // the order of their numbers, not of their places in the input.
    EXPECT_EQ(split({"b_dispatch_1", "a", "a_dispatch_0", "b"}),
              std::pair(Names{"a", "b"}, Names{"a_dispatch_0", "b_dispatch_1"}));
    // x is not in the list as a kernel, so its block 0 does not count. Without a 0 the numbering
    // cannot start, and k_dispatch_1 is left as well.
    EXPECT_EQ(split({"k", "k_dispatch_1", "x_dispatch_0"}).second, Names{});

    Names descending{"k"}, ascending;
    // Twelve blocks bring in two-digit numbers. Sorted as text, k_dispatch_10 would come before
    // k_dispatch_2, which the numeric order rules out.
    for (int i = 0; i < 12; ++i) ascending.push_back("k_dispatch_" + std::to_string(i));
    descending.insert(descending.end(), ascending.rbegin(), ascending.rend());
    EXPECT_EQ(split(descending).second, ascending);
}

TEST(IlListing, IsMappedFromItsShaderToItsReturn) {
    // The earlier shader's name begins with the wanted one, so a search for "go" alone would stop
    // at go2. Its MOV and RET must not be mapped either, nor the declaration DCL_MOV.
    const std::string before = "SHADER go2\nMOV a;\nRET;\nSHADER go\nDCL_MOV x;\n";
    const std::string listing = before + "//{ entry\nLINE 0x3, 1\nMOV a;\n{\nMOV b;\n}\nMOVE c;\nRET;\n\nMOV d;\n";
    const std::string source = "__kernel void go2() {}\n __kernel void go() {\n  work();\n}";
    const InstructionName names[] = {{0, "MOV"}, {1, "RET"}};
    const KernelProfileRecord profile{.pointCount = 3, .instructionIndexes = {1, 0, 1}, .pointKinds = {1, 0x100, 3}};

    const AnnotatedListing plain = AnnotateIlListing({"go", listing, source, profile, 0, names});
    EXPECT_EQ(plain.text, listing);
    // The second number is a position in the text: MOV a stands at 66 and RET at 92. The 3 comes
    // from the LINE entry, and 24 is where go's __kernel begins in the source. MOV b inside
    // braces, MOVE c and the MOV after RET get no record, and RET, having no LINE entry of its
    // own, gets -1 twice.
    EXPECT_EQ(plain.mappings, (std::vector<IlMappingRecord>{{0, 66, 3, 24}, {1, 92, -1, -1}}));

    const AnnotatedListing full = AnnotateIlListing({"go", listing, source, profile, 3, names});
    EXPECT_EQ(full.text, before +
                             "//{ entry\nLINE 0x3, 1\nPROFILE POINT - HIT COUNTER 1\nMOV a;\n{\nMOV b;\n}\nMOVE c;\n"
                             "PROFILE POINT - TIMESTAMP 0\nPROFILE POINT - UNKNOWN  2\nRET;\n\nMOV d;\n");
    // Positions refer to the text with the inserted lines: the hit counter line is 30 characters
    // long and moves MOV a from 66 to 96. Point 1 belongs to instruction 0, points 0 and 2 to
    // instruction 1, so those two stand before RET in the order of their numbers. Inserted lines
    // are recorded with -4, the start of the body with -2 and its end with -3.
    EXPECT_EQ(full.mappings, (std::vector<IlMappingRecord>{{-2, 44, -2, -2},
                                                           {-4, 66, -4, -4},
                                                           {0, 96, 3, 24},
                                                           {-4, 122, -4, -4},
                                                           {-4, 150, -4, -4},
                                                           {1, 177, -1, -1},
                                                           {-3, 183, -3, -3}}));
}

}  // namespace
}  // namespace quarn_test
