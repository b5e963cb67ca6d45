// One loaded compiler library and the step interfaces made from it. The compiler interface owns it
// and uses it only under CompilerLock.
#pragma once

#include <windows.h>

#include <list>
#include <map>
#include <memory>

#include "program/formats/compiler_abi.h"

namespace QUARN {

class COCLCompilerLibrary {
public:
    // Hands an output back to the library that filled it.
    struct OutputReleaser {
        COCLCompilerLibrary* library = nullptr;
        void operator()(const CompilerOutputDesc* output) const { library->FreeOutput(output); }
    };
    using Output = std::unique_ptr<const CompilerOutputDesc, OutputReleaser>;

    // Null when the file or an entry point is missing, or the interface version is not ours.
    static std::unique_ptr<COCLCompilerLibrary> Open(const char* fileName);
    ~COCLCompilerLibrary();
    COCLCompilerLibrary(const COCLCompilerLibrary&) = delete;
    COCLCompilerLibrary& operator=(const COCLCompilerLibrary&) = delete;

    // Made on first use and kept; null when the library refuses the step.
    CompilerStepInterface* GetInterface(StepCode step);
    // A failed translation may still leave an output, which then carries the build log.
    bool Translate(StepCode step, const CompilerInputDesc& input, Output& output);

private:
    struct ListedOutput {
        CompilerOutputDesc record;
        CompilerStepInterface* producer;
    };

    COCLCompilerLibrary() = default;
    bool Load(const char* fileName);
    void FreeOutput(const CompilerOutputDesc* output);

    HMODULE m_module = nullptr;
    CompilerCreateFunction m_create = nullptr;
    CompilerDeleteFunction m_delete = nullptr;
    std::map<StepCode, CompilerStepInterface*> m_interfaces;
    std::list<ListedOutput> m_outputs;  // those that the library has not taken back yet
};

}  // namespace QUARN
