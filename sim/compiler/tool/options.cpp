#include "options.h"

#include <llvm/ADT/StringExtras.h>

#include <algorithm>

#include "build_error.h"

namespace sim::compiler {
namespace {

constexpr std::string_view kPassedToClang[] = {"-cl-single-precision-constant",
                                               "-cl-mad-enable",
                                               "-cl-no-signed-zeros",
                                               "-cl-unsafe-math-optimizations",
                                               "-cl-finite-math-only",
                                               "-cl-fast-relaxed-math",
                                               "-cl-uniform-work-group-size",
                                               "-w",
                                               "-Werror"};
constexpr std::string_view kLineTableOptions[] = {"-g", "-gline-tables-only", "-cl-zorva-debug-info"};
constexpr std::string_view kOptionsWithValue[] = {"-D", "-I", "-s", "-x"};

bool Contains(const auto& list, std::string_view word) { return std::ranges::find(list, word) != std::end(list); }

// Splits at white space outside double quotes and drops the quotes; \" stands for a quote that is kept.
std::vector<std::string> SplitWords(std::string_view text) {
    std::vector<std::string> words;
    bool inWord = false;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (llvm::isSpace(text[i]) && !quoted) {
            inWord = false;
            continue;
        }
        if (!inWord) words.emplace_back();
        inWord = true;
        if (text.substr(i).starts_with("\\\"")) {
            words.back() += text[++i];
        } else if (text[i] == '"') {
            quoted = !quoted;
        } else {
            words.back() += text[i];
        }
    }
    return words;
}

}  // namespace

Options::Options(const Target& target, std::string_view userText, std::string_view internalText)
    : target(target),
      deviceHasOpenCL20(target.IsKov8() && !target.IsLowPower()),
      gpuPointerSize(target.IsKov8() ? 4 : 8) {
    ReadUserOptions(userText);
    ReadInternalOptions(internalText);
}

// The runtime has already refused what it does not know, so what is left over here has no effect on the code.
void Options::ReadUserOptions(std::string_view text) {
    const std::vector<std::string> words = SplitWords(text);
    for (size_t i = 0; i < words.size(); ++i) {
        std::string word = words[i];
        if (Contains(kOptionsWithValue, word) && i + 1 < words.size()) word += words[++i];

        if (word.starts_with("-D") && word != "-D") {
            Define(word.substr(2));
        } else if ((word.starts_with("-I") && word != "-I") || Contains(kPassedToClang, word)) {
            clangArguments.push_back(word);
        } else if (word.starts_with("-cl-std=")) {
            languageVersion = word.substr(word.find('=') + 1);
        } else if (Contains(kLineTableOptions, word)) {
            lineTables = true;
        }
    }
}

void Options::ReadInternalOptions(std::string_view text) {
    const std::vector<std::string> words = SplitWords(text);
    if (Contains(words, "-m64")) {
        (Contains(words, "-enable-stateful-compilation") ? gpuPointerSize : bufferArgumentSize) = 8;
    }
    if (Contains(words, "-force-ocl2.0")) deviceHasOpenCL20 = true;
    if (Contains(words, "-force-cl-std")) languageVersion = "CL2.0";
    debugSurface = Contains(words, "-cl-kernel-debug-enable");
    widePointers = !target.IsKov8() && !deviceHasOpenCL20 && !Contains(words, "-m32");
}

void Options::Define(const std::string& macro) {
    clangArguments.push_back("-D" + macro);

    const size_t equals = macro.find('=');
    const std::string name = macro.substr(0, equals);
    if (name == "ZORVA_INDIRECT_PAYLOAD") indirectPayload = true;
    if (name == "ZORVA_SIMD") {
        const std::string value = macro.substr(equals + 1);
        if (value != "8" && value != "16" && value != "32") throw BuildError("ZORVA_SIMD must be 8, 16 or 32");
        simdSize = std::stoul(value);
    }
}

}  // namespace sim::compiler
