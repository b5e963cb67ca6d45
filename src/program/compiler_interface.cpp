#include "program/compiler_interface.h"

#include <algorithm>

#include "instrumentation/debug_settings.h"
#include "program/compiler_library.h"
#include "program/formats/container_format.h"
#include "program/program.h"
#include "shared/source/application_calls.h"
#include "shared/source/scope_guard.h"
#include "shared/source/status.h"

namespace QUARN {

COCLCompilerInterface* CompilerInterfaceInstance = nullptr;

namespace {

// How many builds this thread runs, with their callbacks.
thread_local int t_buildDepth = 0;

constexpr uint32_t kSelectGraphicsCompiler = 2;

cl_int FailureCode(BuildKind kind) {
    switch (kind) {
    case BuildKind::Compile: return CL_COMPILE_PROGRAM_FAILURE;
    case BuildKind::LinkLibrary:
    case BuildKind::LinkExecutable: return CL_LINK_PROGRAM_FAILURE;
    default: return CL_BUILD_PROGRAM_FAILURE;
    }
}

CTranslationChain Joined(const TranslationStep& first, CTranslationChain rest) {
    rest.insert(rest.begin(), first);
    return rest;
}

uint32_t SizeWithNul(const std::string& text) { return text.size() + 1; }

ByteSpan DataOf(const CompilerOutputDesc& output) {
    return output.output ? AsBytes(output.output, output.outputSize) : ByteSpan();
}

ByteSpan DebugDataOf(const CompilerOutputDesc& output) {
    return output.debugData ? AsBytes(output.debugData, output.debugDataSize) : ByteSpan();
}

// Hands the program what a successful step has made of `input`.
cl_int StoreOutput(COCLProgram& program, const TranslationStep& step, ByteSpan input,
                   const CompilerOutputDesc& output) {
    switch (step.output) {
    case CodeKind::DeviceBinary:
        program.AppendBuildLog("bcl build succeeded.\n");
        program.SetSectionData(DataOf(output), step.output);
        CL_TRY(program.LoadDeviceBinary());
        program.SetDebugData(DebugDataOf(output));
        return CL_SUCCESS;
    case CodeKind::BackEndIl:
        program.AppendBuildLog("fcl build 2 succeeded.\n");
        // A program made from IL skips the front end, so this step's input becomes its IR.
        if (step.input == CodeKind::Bitcode && !program.HasIR() && AsText(input).starts_with(kBitcodeMagic)) {
            program.SetSectionData(input, CodeKind::Bitcode);
        }
        break;
    default: program.AppendBuildLog("fcl build 1 succeeded.\n");
    }
    program.SetSectionData(DataOf(output), step.output);
    return CL_SUCCESS;
}

}  // namespace

COCLCompilerInterface::COCLCompilerInterface() = default;

COCLCompilerInterface::~COCLCompilerInterface() {
    const CScopedLock lock(m_compilerLock);
    m_frontEnd.reset();
    m_backEnd.reset();
}

bool COCLCompilerInterface::Load() {
    using enum CodeKind;
    const CScopedLock lock(m_compilerLock);
    m_usesGraphicsCompiler = DebugSettingsInstance.CompilerSelection == kSelectGraphicsCompiler;
    m_frontEnd = COCLCompilerLibrary::Open("mavofront32.dll");
    m_backEnd = COCLCompilerLibrary::Open(m_usesGraphicsCompiler ? "mavocomp32.dll" : "mavoback32.dll");
    if (!m_frontEnd || !m_backEnd) return false;

    COCLCompilerLibrary* const front = m_frontEnd.get();
    COCLCompilerLibrary* const back = m_backEnd.get();
    // The graphics compiler takes IR as it is; the back end needs it lowered first.
    const auto toDeviceBinary = [&](CodeKind ir) -> CTranslationChain {
        if (m_usesGraphicsCompiler) return {{back, ir, DeviceBinary}};
        return {{front, ir, BackEndIl}, {back, BackEndIl, DeviceBinary}};
    };
    m_chains = {
        {BuildKind::Build, Joined({front, Source, Bitcode}, toDeviceBinary(Bitcode))},
        {BuildKind::Compile, {{front, Container, Bitcode}}},
        {BuildKind::LinkLibrary, {{front, Container, LibraryIr}}},
        {BuildKind::LinkExecutable, Joined({front, Container, Bitcode}, toDeviceBinary(Bitcode))},
        {BuildKind::BuildFromIl, toDeviceBinary(Bitcode)},
        {BuildKind::BuildThroughFrontEndIr, Joined({front, Source, FrontEndIr}, toDeviceBinary(FrontEndIr))},
    };
    return true;
}

// The steps from the request's input form to its output form; none when its chain has no such stretch.
std::span<const TranslationStep> COCLCompilerInterface::SelectChain(const BuildRequest& request) const {
    const bool isProfiled = request.kind == BuildKind::Build && !request.program->ProfileRecords().All().empty();
    const CTranslationChain& chain = m_chains.at(isProfiled ? BuildKind::BuildThroughFrontEndIr : request.kind);
    const auto first = std::ranges::find(chain, request.inputForm, &TranslationStep::input);
    const auto last = std::ranges::find(first, chain.end(), request.outputForm, &TranslationStep::output);
    if (request.input.empty() || last == chain.end()) return {};
    return {first, last + 1};
}

cl_int COCLCompilerInterface::Build(const BuildRequest& request) {
    COCLProgram& program = *request.program;
    const std::span<const TranslationStep> steps = SelectChain(request);
    if (steps.empty()) return FailureCode(request.kind);

    // The runtime needs the arguments' type names even when the application does not ask for them.
    std::string options = request.options;
    if (!Contains(options, kKernelArgInfoOption)) options = std::string(kKernelArgInfoOption) + " " + options;
    const bool hasInternalOptions = !request.internalOptions.empty();
    const std::span<const KernelProfileRecord> profileRecords = program.ProfileRecords().All();
    CompilerInputDesc description{
        .options = options.c_str(),
        .optionsSize = SizeWithNul(options),
        .internalOptions = hasInternalOptions ? request.internalOptions.c_str() : nullptr,
        .internalOptionsSize = hasInternalOptions ? SizeWithNul(request.internalOptions) : 0,
        .profileRecords = profileRecords.data(),
        .profileRecordCount = profileRecords.size(),
    };

    const bool dumps = DebugSettingsInstance.DumpFlags != 0;
    ByteSpan data = request.input;
    COCLCompilerLibrary::Output previous;  // `data` points into it from the second step on
    for (const TranslationStep& step : steps) {
        if (dumps) m_dump.DumpCompilerBlob(data);
        description.input = data.data();
        description.inputSize = data.size();

        COCLCompilerLibrary::Output output;
        const bool translated = step.compiler->Translate(step.Code(), description, output);
        if (output && output->buildLog) program.AppendBuildLog(output->buildLog);
        if (!translated) return FailureCode(request.kind);
        CL_TRY(StoreOutput(program, step, data, *output));
        data = DataOf(*output);
        previous = std::move(output);
    }
    if (dumps) {
        m_dump.DumpCompilerBlob(data);
        m_dump.DumpDebugData(DebugDataOf(*previous));
    }
    return CL_SUCCESS;
}

cl_int COCLCompilerInterface::RunBuildRequest(const BuildRequest& request) {
    // A callback may start a further build on this thread.
    ++t_buildDepth;
    const ScopeGuard leave([] { --t_buildDepth; });
    cl_int result = CL_SUCCESS;
    {
        const CScopedLock lock(m_compilerLock);
        result = CatchOutOfMemory([&] { return Build(request); });
        request.program->FinishBuild(result);
    }
    // The callback may wait for a lock of the application whose holder waits for CompilerLock.
    RunOutsideLocks([callback = request.callback, program = request.program->Handle()] { callback.Notify(program); });
    return result;
}

bool COCLCompilerInterface::IsBuildingOnThisThread() { return t_buildDepth > 0; }

std::vector<InstructionName> COCLCompilerInterface::GetBackEndTable() {
    const CScopedLock lock(m_compilerLock);
    if (m_usesGraphicsCompiler) return {};
    CompilerStepInterface* backEnd = m_backEnd->GetInterface(MakeStepCode(CodeKind::BackEndIl, CodeKind::DeviceBinary));
    uint32_t count = 0;
    uint32_t entrySize = 0;
    if (!backEnd || !backEnd->GetTableSize(&count, &entrySize) || entrySize != sizeof(InstructionName)) return {};

    std::vector<InstructionName> table(count);
    if (!backEnd->GetTable(table.data(), count * entrySize)) return {};
    return table;
}

COCLCompilerInterface* CreateCompilerInterface() {
    std::unique_ptr<COCLCompilerInterface> compiler;
    const bool loaded = Succeeds([&] {
        compiler = std::make_unique<COCLCompilerInterface>();
        return compiler->Load();
    });
    return loaded ? compiler.release() : nullptr;
}

void DestroyCompilerInterface(COCLCompilerInterface*& instance) {
    delete instance;
    instance = nullptr;
}

}  // namespace QUARN
