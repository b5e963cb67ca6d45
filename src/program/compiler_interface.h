// The runtime's only way to the compiler libraries. The platform makes the one instance at start-up
// and destroys it at unload. Its CompilerLock serialises every use of the libraries and comes first in the lock order,
// so whoever waits for it holds no other lock of the runtime. A build's callback runs after it, with no lock held.
#pragma once

#include <CL/cl.h>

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

    // The build job: runs the request and sets the program's build status under CompilerLock, then calls the
    // request's callback once the thread holds no lock of the runtime. Never throws.
    cl_int RunBuildRequest(const BuildRequest& request);
    // True inside a build or its callback. Such a thread does not wait for a build thread: the one it would wait for
    // may be its own.
    static bool IsBuildingOnThisThread();

    // The back end's instruction names, which live as long as the library; empty when it has none.
    std::vector<InstructionName> GetBackEndTable();

private:
    std::span<const TranslationStep> SelectChain(const BuildRequest& request) const;
    cl_int Build(const BuildRequest& request);

    CCriticalSection m_compilerLock;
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
