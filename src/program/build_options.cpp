#include "program/build_options.h"

#include <algorithm>

#include "instrumentation/debug_settings.h"
#include "windows/headers/os_interface.h"

namespace QUARN {
namespace {

constexpr std::string_view kCreateLibraryOption = "-create-library";
constexpr std::string_view kCreateLibraryWords = "create-library";
constexpr std::string_view kEnableLinkOptionsOption = "-enable-link-options";
constexpr std::string_view kDebugInfoOption = "-cl-zorva-debug-info";
constexpr std::string_view kLineTablesOption = "-gline-tables-only";
constexpr std::string_view kColumnInfoOption = "-dwarf-column-info";
constexpr std::string_view kDumpOptionPrefix = "-dump-opt-llvm";
constexpr size_t kMaxComposedSize = 2048;

// Where the application may give an option.
enum OptionUse : uint32_t { kBuild = 1, kExecutableLink = 2, kLibraryLink = 4 };

struct FlaggedOption {
    std::string_view text;
    uint32_t uses;
    OpenCLLevel level = OpenCLLevel::V1_1;
};

// In the order in which they are composed. An option's flag is the bit of its position.
constexpr FlaggedOption kFlaggedOptions[] = {
    {"-cl-single-precision-constant", kBuild},
    {"-cl-denorms-are-zero", kBuild | kExecutableLink},
    {"-cl-fp32-correctly-rounded-divide-sqrt", kBuild},
    {"-cl-opt-disable", kBuild},
    {"-cl-mad-enable", kBuild},
    {"-cl-no-signed-zeros", kBuild | kExecutableLink},
    {"-cl-unsafe-math-optimizations", kBuild | kExecutableLink},
    {"-cl-finite-math-only", kBuild | kExecutableLink},
    {"-cl-fast-relaxed-math", kBuild | kExecutableLink},
    {"-w", kBuild},
    {"-Werror", kBuild},
    {"-cl-std=CL1.1", kBuild},
    {"-cl-std=CL1.2", kBuild},
    {kOpenCL20Option, kBuild, OpenCLLevel::V2_0},
    {kUniformWorkGroupsOption, kBuild, OpenCLLevel::V2_0},
    {kKernelArgInfoOption, kBuild},
    {kEnableLinkOptionsOption, kLibraryLink},
    {kLineTablesOption, kBuild | kExecutableLink},
    {kColumnInfoOption, kBuild | kExecutableLink},
};

constexpr std::string_view kUnflaggedBuildOptions[] = {"-cl-strict-aliasing", kDebugInfoOption, "-g", "-profiler"};
constexpr std::string_view kBuildOptionPrefixes[] = {"-x", "-D", "-I", "-spir-std=", kDumpOptionPrefix};

constexpr const FlaggedOption* FindFlaggedOption(std::string_view token, OpenCLLevel level) {
    const auto option = std::ranges::find(kFlaggedOptions, token, &FlaggedOption::text);
    return option != std::end(kFlaggedOptions) && level >= option->level ? option : nullptr;
}

constexpr OptionFlags FlagOf(const FlaggedOption& option) { return 1u << (&option - kFlaggedOptions); }
constexpr OptionFlags FlagOf(std::string_view text) {
    return FlagOf(*std::ranges::find(kFlaggedOptions, text, &FlaggedOption::text));
}

bool IsFlaggedOptionFor(OptionUse use, std::string_view token, OpenCLLevel level = OpenCLLevel::V1_1) {
    const FlaggedOption* option = FindFlaggedOption(token, level);
    return option && (option->uses & use);
}

bool IsKnownBuildOption(std::string_view token, OpenCLLevel level) {
    return IsFlaggedOptionFor(kBuild, token, level) || std::ranges::count(kUnflaggedBuildOptions, token) != 0 ||
           std::ranges::any_of(kBuildOptionPrefixes, [&](auto prefix) { return token.starts_with(prefix); });
}

// Quotes mean nothing in the options of a link.
cl_int ValidateLinkTokens(std::string_view options, OptionUse use, std::string_view unflaggedOption) {
    for (const std::string_view token : SplitAt(options, ' ')) {
        if (token != unflaggedOption && !token.starts_with(kDumpOptionPrefix) && !IsFlaggedOptionFor(use, token)) {
            return CL_INVALID_LINKER_OPTIONS;
        }
    }
    return CL_SUCCESS;
}

std::string_view AddressOption() {
    const COCLDebugSettings& settings = DebugSettingsInstance;
    if (settings.Force64BitPointers == 1) return "-enable-stateful-compilation -m64";
    if (settings.ForceStatelessAddressing) return "-m64";
    if (settings.Force32BitOption || OsInterfaceInstance.AdapterInfo().CompilesWith32BitPointers()) return "-m32";
    return {};
}

}  // namespace

std::string_view NextOptionToken(std::string_view& text) {
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    size_t length = 0;
    for (bool quoted = false; length < text.size() && (quoted || text[length] != ' '); ++length) {
        if (text[length] == '"' && (length == 0 || text[length - 1] != '\\')) quoted = !quoted;
    }
    const std::string_view token = text.substr(0, length);
    text.remove_prefix(length);
    return token;
}

cl_int ValidateBuildOptions(std::string_view options, OpenCLLevel level, std::string& log) {
    for (std::string_view token; !(token = NextOptionToken(options)).empty();) {
        if (!IsKnownBuildOption(token, level)) {
            if (!token.starts_with("-s")) return CL_INVALID_BUILD_OPTIONS;
            log += "WARNING: -s is not supported on the Zorva OpenCL GPU device.\n";
        }
        if (token == "-x") {
            const std::string_view language = NextOptionToken(options);
            if (!language.empty() && language != "spir") return CL_INVALID_BUILD_OPTIONS;
        } else if (token == "-D" || token == "-I" || token == "-s") {
            NextOptionToken(options);
        }
    }
    return CL_SUCCESS;
}

cl_int ValidateCompileOptions(std::string_view options, OpenCLLevel level, std::string& log) {
    return ValidateBuildOptions(options, level, log) == CL_SUCCESS ? CL_SUCCESS : CL_INVALID_COMPILER_OPTIONS;
}

bool HasCreateLibraryOption(std::string_view options) { return Contains(options, kCreateLibraryOption); }

bool IsLibraryLink(std::string_view options) { return Contains(options, kCreateLibraryWords); }

cl_int ValidateLinkOptions(std::string_view options) {
    return ValidateLinkTokens(options, kLibraryLink, kCreateLibraryOption);
}

cl_int ValidateLinkCompileOptions(std::string_view options) {
    return ValidateLinkTokens(options, kExecutableLink, kDebugInfoOption);
}

cl_int ValidateLinkOptionsOf(std::string_view options, bool isLibrary) {
    return isLibrary ? ValidateLinkOptions(options) : ValidateLinkCompileOptions(options);
}

OptionFlags FilterCompilerOptions(std::string_view options, OpenCLLevel level, std::string& log) {
    OptionFlags flags = 0;
    for (const std::string_view token : SplitAt(options, ' ')) {
        if (const FlaggedOption* option = FindFlaggedOption(token, level)) {
            flags |= FlagOf(*option);
        } else if (token == kDebugInfoOption) {
            flags |= FlagOf(kLineTablesOption) | FlagOf(kColumnInfoOption);
        } else if (token != kCreateLibraryOption && !Contains(token, kDumpOptionPrefix)) {
            log.append("Warning - Ignoring option: ").append(token).append("\n");
        }
    }
    return flags;
}

cl_int ComposeCompilerOptions(std::string_view linkOptions, OptionFlags link, std::span<const OptionFlags> inputs,
                              std::string& composed) {
    // An option survives only when every input had it too, or left the choice to the link.
    // Argument information is kept as soon as anyone asked for it.
    OptionFlags common = link;
    OptionFlags any = link;
    for (const OptionFlags input : inputs) {
        any |= input;
        if (!(input & FlagOf(kEnableLinkOptionsOption))) common &= input;
    }
    const OptionFlags flags = common | (any & FlagOf(kKernelArgInfoOption));

    std::string text;
    for (const FlaggedOption& option : kFlaggedOptions) {
        if (flags & FlagOf(option)) text.append(option.text).append(" ");
    }
    if (const size_t start = linkOptions.find(kDumpOptionPrefix); start != linkOptions.npos) {
        text += linkOptions.substr(start, linkOptions.find(' ', start) - start);
    }
    if (text.size() >= kMaxComposedSize) return CL_OUT_OF_HOST_MEMORY;
    composed = std::move(text);
    return CL_SUCCESS;
}

std::string ComposeInternalOptions() {
    constexpr uint32_t kForceOpenCL20 = 2;
    std::string options(AddressOption());
    const auto add = [&](std::string_view option) { options.append(options.empty() ? "" : " ").append(option); };
    if (DebugSettingsInstance.ForceOclVersion == kForceOpenCL20) add("-force-ocl2.0 -force-cl-std");
    if (DebugSettingsInstance.KernelDebugMode) add("-cl-kernel-debug-enable");
    return options;
}

}  // namespace QUARN
