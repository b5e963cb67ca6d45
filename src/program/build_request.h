// The unit of work of the compiler interface. It owns all that it names but the program, so a build
// thread can read it after the caller has returned.
#pragma once

#include <CL/cl.h>

#include <string>
#include <vector>

#include "program/formats/compiler_abi.h"

namespace QUARN {

class COCLProgram;

enum class BuildKind {
    Build,
    Compile,
    LinkLibrary,
    LinkExecutable,  // also the rebuild of a program binary from its IR
    BuildFromIl,
    BuildThroughFrontEndIr,  // profiled programs, and source text that is front-end IR already
};

// The application's notification of a finished build, compile or link.
struct BuildCallback {
    void(CL_CALLBACK* function)(cl_program program, void* userData) = nullptr;
    void* userData = nullptr;

    void Notify(cl_program program) const {
        if (function) function(program, userData);
    }
};

struct BuildRequest {
    BuildKind kind = BuildKind::Build;
    CodeKind inputForm = CodeKind::None;
    CodeKind outputForm = CodeKind::DeviceBinary;
    std::vector<uint8_t> input;
    std::string options;
    std::string internalOptions;
    COCLProgram* program = nullptr;
    BuildCallback callback;
};

}  // namespace QUARN
