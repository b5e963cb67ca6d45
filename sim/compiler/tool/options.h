// What a translation is asked for: the adapter, and the application's and the runtime's option texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim::compiler {

struct Target {
    static constexpr uint32_t kFamilyKov8 = 11;
    static constexpr uint32_t kProductKov8LowPower = 17;

    uint32_t family = 0;
    uint32_t productFamily = 0;
    uint32_t stepping = 0;

    bool IsKov8() const { return family >= kFamilyKov8; }
    bool IsLowPower() const { return productFamily == kProductKov8LowPower; }
};

inline constexpr uint32_t kDefaultSimdSize = 16;

struct Options {
    Options(const Target& target, std::string_view userText, std::string_view internalText);

    Target target;
    // Only options that are known to be harmless reach Clang, each as a single argument.
    std::vector<std::string> clangArguments;
    std::string languageVersion = "CL1.2";
    bool deviceHasOpenCL20;
    bool widePointers = false;  // pointers and size_t have the 64 bits that family 10 reports
    bool lineTables = false;
    uint32_t simdSize = kDefaultSimdSize;
    bool indirectPayload = false;
    bool debugSurface = false;
    uint32_t gpuPointerSize;          // as the device binary's header states it
    uint32_t bufferArgumentSize = 4;  // as the tokens of buffer arguments state it

private:
    void ReadUserOptions(std::string_view text);
    void ReadInternalOptions(std::string_view text);
    void Define(const std::string& macro);
};

}  // namespace sim::compiler
