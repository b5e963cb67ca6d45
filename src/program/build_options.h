// What the option texts of a build, a compile and a link may hold, and what the compiler gets to see
// of them. These functions work on plain text and keep no state.
#pragma once

#include <CL/cl.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "shared/source/device.h"
#include "shared/source/text.h"

namespace QUARN {

inline constexpr std::string_view kKernelArgInfoOption = "-cl-kernel-arg-info";
inline constexpr std::string_view kOpenCL20Option = "-cl-std=CL2.0";
inline constexpr std::string_view kUniformWorkGroupsOption = "-cl-uniform-work-group-size";

// The options that a link understands, one bit each.
using OptionFlags = uint32_t;

// Takes the next token off `text`; empty when none is left. Blanks inside double quotes do not end
// a token, and its quotes and backslashes stay.
std::string_view NextOptionToken(std::string_view& text);

// Both append their warnings to `log`.
cl_int ValidateBuildOptions(std::string_view options, OpenCLLevel level, std::string& log);
cl_int ValidateCompileOptions(std::string_view options, OpenCLLevel level, std::string& log);

// Whether a link makes a library. The context, before it makes the program, looks for the option
// "-create-library"; the link itself looks for the words "create-library" anywhere, also inside another option.
bool HasCreateLibraryOption(std::string_view options);
bool IsLibraryLink(std::string_view options);

// For a link into a library, and for a link into an executable.
cl_int ValidateLinkOptions(std::string_view options);
cl_int ValidateLinkCompileOptions(std::string_view options);
// By the rules of the one or of the other.
cl_int ValidateLinkOptionsOf(std::string_view options, bool isLibrary);

// The flags that `options` name. Every other token gets a warning in `log`.
OptionFlags FilterCompilerOptions(std::string_view options, OpenCLLevel level, std::string& log);

// What the compiler receives for a link with the options `linkOptions`, whose flags are `link`.
cl_int ComposeCompilerOptions(std::string_view linkOptions, OptionFlags link, std::span<const OptionFlags> inputs,
                              std::string& composed);

// What the adapter and the debug settings add to every request.
std::string ComposeInternalOptions();

}  // namespace QUARN
