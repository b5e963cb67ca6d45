// The runtime's only way to the compiler libraries. The platform makes the one instance at start-up
// and destroys it at unload. Its CompilerLock serialises every use of the libraries. A build's callback runs under
// it and may call anything, so whoever waits for CompilerLock must hold no other lock of the runtime.
#pragma once

#include <CL/cl.h>

#include <atomic>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "program/build_request.h"
#include "program/compiler_dump.h"
#include "shared/source/critical_section.h"

namespace QUARN {

class COCLCompilerLibrary;

// One input form to one output form, served by one library.
struct TranslationStep {
    COCLCompilerLibrary* compiler;
    CodeKind input;
    CodeKind output;

    StepCode Code() const { return MakeStepCode(input, output); }
};

using CTranslationChain = std::vector<TranslationStep>;

class COCLCompilerInterface {
public:
    COCLCompilerInterface();
    ~COCLCompilerInterface();

    bool Load();

    // The build job: runs the request, sets the program's build status and calls the request's
    // callback, all under CompilerLock. Never throws.
    cl_int RunBuildRequest(const BuildRequest& request);
    // True inside a build's callback. Such a thread must not wait for another build: that one
    // cannot start before the callback has returned.
    bool IsBuildingOnThisThread() const { return m_buildingThread == GetCurrentThreadId(); }

    // The back end's instruction names, which live as long as the library; empty when it has none.
    std::vector<InstructionName> GetBackEndTable();

private:
    std::span<const TranslationStep> SelectChain(const BuildRequest& request) const;
    cl_int Build(const BuildRequest& request);

    CCriticalSection m_compilerLock;
    std::atomic<DWORD> m_buildingThread = 0;
    std::unique_ptr<COCLCompilerLibrary> m_frontEnd;
    std::unique_ptr<COCLCompilerLibrary> m_backEnd;
    bool m_usesGraphicsCompiler = false;
    std::map<BuildKind, CTranslationChain> m_chains;
    CCompilerDump m_dump;
};

// Null when a library cannot be loaded.
COCLCompilerInterface* CreateCompilerInterface();
void DestroyCompilerInterface(COCLCompilerInterface*& instance);

// A plain pointer, so that it does not depend on the order in which globals are destroyed.
extern COCLCompilerInterface* CompilerInterfaceInstance;

}  // namespace QUARN
