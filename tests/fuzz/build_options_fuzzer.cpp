// The input is the option text of a build, a compile and a link.

#include "program/build_options.h"

using namespace QUARN;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view options(reinterpret_cast<const char*>(data), size);
    IsLibraryLink(options);
    ValidateLinkOptions(options);
    ValidateLinkCompileOptions(options);
    for (const OpenCLLevel level : {OpenCLLevel::V1_2, OpenCLLevel::V2_0}) {
        std::string log;
        ValidateBuildOptions(options, level, log);
        ValidateCompileOptions(options, level, log);
        const OptionFlags inputs[] = {FilterCompilerOptions(options.substr(size / 2), level, log)};
        std::string composed;
        ComposeCompilerOptions(options, FilterCompilerOptions(options, level, log), inputs, composed);
    }
    return 0;
}
