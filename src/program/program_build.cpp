// Turns a build, a compile or a link into a request for the compiler, and runs it.

#include <process.h>

#include "program/compiler_interface.h"
#include "program/formats/container_format.h"
#include "program/program.h"
#include "shared/source/application_calls.h"
#include "shared/source/context.h"
#include "shared/source/unique_handle.h"

namespace QUARN {
namespace {

constexpr unsigned kBuildThreadInitialStack = 4096;

}  // namespace

// A request that is refused fails the program, unless the status belongs to a build in progress.
cl_int COCLProgram::RefuseRequest(cl_int code) {
    if (m_buildStatus != CL_BUILD_IN_PROGRESS) m_buildStatus = CL_BUILD_ERROR;
    return code;
}

cl_int COCLProgram::CheckRequest(const BuildArguments& arguments) {
    if (!arguments.devices.empty() && !m_context->Device().IsOnlyEntryOf(arguments.devices)) {
        return RefuseRequest(CL_INVALID_DEVICE);
    }
    const bool canStart = m_buildStatus != CL_BUILD_IN_PROGRESS && m_liveKernels.empty() && !m_source.empty();
    return canStart ? CL_SUCCESS : CL_INVALID_OPERATION;
}

void COCLProgram::BeginRequest(cl_program_binary_type binaryType) {
    ClearRegistries();
    m_binaryType = binaryType;
    m_buildStatus = CL_BUILD_IN_PROGRESS;
}

// For a request that has begun: whatever goes wrong, the status does not stay "in progress".
// The caller holds no lock, since a build takes CompilerLock.
template <typename Prepare>
cl_int COCLProgram::RunRequest(const BuildCallback& callback, Prepare&& prepare) {
    BuildRequest request{.program = this, .callback = callback};
    const cl_int result = CatchOutOfMemory([&] {
        CL_TRY(prepare(request));
        return callback.function ? StartBuildThread(std::move(request)) : CL_SUCCESS;
    });
    if (result != CL_SUCCESS) {
        FinishBuild(result);
        return result;
    }
    return callback.function ? CL_SUCCESS : CompilerInterfaceInstance->RunBuildRequest(request);
}

cl_int COCLProgram::Build(const BuildArguments& arguments) {
    bool isUpToDate = m_origin == Origin::Binary;
    if (!isUpToDate) {
        const CScopedLock lock(m_lock);
        CL_TRY(CheckRequest(arguments));
        isUpToDate = m_buildStatus == CL_BUILD_SUCCESS && m_binaryType == CL_PROGRAM_BINARY_TYPE_EXECUTABLE &&
                     arguments.options && m_options == arguments.options;
        if (!isUpToDate) BeginRequest(CL_PROGRAM_BINARY_TYPE_EXECUTABLE);
    }
    if (isUpToDate) {
        RunOutsideLocks([callback = arguments.callback, program = m_handle] { callback.Notify(program); });
        return CL_SUCCESS;
    }

    return RunRequest(arguments.callback, [&](BuildRequest& request) {
        const CScopedLock lock(m_lock);
        CL_TRY(ValidateBuildOptions(arguments.OptionText(), m_context->Device().level, m_buildLog));
        UseOptions(arguments, request);
        if (m_origin == Origin::IL) {
            request.kind = BuildKind::BuildFromIl;
        } else if (m_inputForm == CodeKind::FrontEndIr) {
            request.kind = BuildKind::BuildThroughFrontEndIr;
        }
        request.inputForm = m_inputForm;
        request.input = m_source;
        return CL_SUCCESS;
    });
}

cl_int COCLProgram::Compile(const BuildArguments& arguments, std::span<const CompileHeader> headers) {
    const bool isIl = m_origin == Origin::IL;
    {
        const CScopedLock lock(m_lock);
        if (isIl && !headers.empty()) return RefuseRequest(CL_OUT_OF_HOST_MEMORY);
        CL_TRY(CheckRequest(arguments));
        BeginRequest(CL_PROGRAM_BINARY_TYPE_COMPILED_OBJECT);
    }

    return RunRequest(arguments.callback, [&](BuildRequest& request) {
        const CScopedLock lock(m_lock);
        CL_TRY(ValidateCompileOptions(arguments.OptionText(), m_context->Device().level, m_buildLog));
        UseOptions(arguments, request);

        COCLElfBuilder container(isIl ? ElfFileType::Objects : ElfFileType::Source);
        container.AddSection({isIl ? ElfSectionType::Bitcode : ElfSectionType::Source, kMainSectionName, m_source});
        for (const CompileHeader& header : headers) {
            const ByteSpan source = header.program->GetSource();
            if (source.empty()) return CL_INVALID_PROGRAM;
            if (!container.AddSection({ElfSectionType::Header, header.includeName, source})) {
                return CL_OUT_OF_HOST_MEMORY;
            }
        }
        request.kind = BuildKind::Compile;
        request.inputForm = CodeKind::Container;
        request.outputForm = CodeKind::Bitcode;
        request.input = container.Serialize();
        return CL_SUCCESS;
    });
}

// The program is new and the context has checked the arguments. Nobody else knows the handle before
// the request runs, so only the inputs need their locks.
cl_int COCLProgram::Link(const BuildArguments& arguments, std::span<const cl_program> inputs) {
    m_buildStatus = CL_BUILD_IN_PROGRESS;
    return RunRequest(arguments.callback, [&](BuildRequest& request) {
        // The context took the rules by the option "-create-library" alone. The words may also stand inside
        // another option, so the rules are taken again by what this link makes.
        const bool isLibrary = IsLibraryLink(arguments.OptionText());
        CL_TRY(ValidateLinkOptionsOf(arguments.OptionText(), isLibrary));
        UseOptions(arguments, request);
        const OptionFlags ownFlags = FilterOwnOptions();
        std::vector<OptionFlags> inputFlags;
        for (const cl_program input : inputs) inputFlags.push_back(input->object->FilterOwnOptions());
        CL_TRY(ComposeCompilerOptions(*m_options, ownFlags, inputFlags, m_linkCompilerOptions));

        // An input without IR does not end the walk, so a later input's failure takes its place.
        COCLElfBuilder container(ElfFileType::Objects);
        cl_int result = CL_SUCCESS;
        for (const cl_program input : inputs) {
            const cl_int added = input->object->AddAsLinkInput(container);
            if (added == CL_INVALID_OPERATION) return added;
            if (added != CL_SUCCESS) result = added;
        }
        CL_TRY(result);

        if (isLibrary) {
            m_binaryType = CL_PROGRAM_BINARY_TYPE_LIBRARY;
            request.kind = BuildKind::LinkLibrary;
            request.outputForm = CodeKind::LibraryIr;
        } else {
            m_binaryType = CL_PROGRAM_BINARY_TYPE_EXECUTABLE;
            request.kind = BuildKind::LinkExecutable;
            request.options = m_linkCompilerOptions;
        }
        request.inputForm = CodeKind::Container;
        request.input = container.Serialize();
        return CL_SUCCESS;
    });
}

void COCLProgram::SetOptions(std::string_view options) {
    const CScopedLock lock(m_lock);
    m_options = options;
}

void COCLProgram::UseOptions(const BuildArguments& arguments, BuildRequest& request) {
    SetOptions(arguments.OptionText());
    request.options = arguments.OptionText();
    request.internalOptions = ComposeInternalOptions();
}

OptionFlags COCLProgram::FilterOwnOptions() {
    const CScopedLock lock(m_lock);
    return m_optionFlags |= FilterCompilerOptions(m_options.value_or(""), m_context->Device().level, m_buildLog);
}

void COCLProgram::AppendBuildLog(std::string_view text) {
    const CScopedLock lock(m_lock);
    m_buildLog += text;
}

void COCLProgram::FinishBuild(cl_int result) {
    const CScopedLock lock(m_lock);
    m_buildStatus = result == CL_SUCCESS ? CL_BUILD_SUCCESS : CL_BUILD_ERROR;
}

cl_int COCLProgram::StartBuildThread(BuildRequest request) {
    // Nothing may fail once the thread runs.
    auto job = std::make_unique<BuildRequest>(std::move(request));
    auto thread = std::make_shared<UniqueHandle>();

    // The thread cannot finish its build, and so call back, before the program knows of it.
    const CScopedLock lock(m_lock);
    const uintptr_t started = _beginthreadex(nullptr, kBuildThreadInitialStack, BuildThreadMain, job.get(), 0, nullptr);
    if (started == 0) return CL_OUT_OF_HOST_MEMORY;
    job.release();
    m_handleRefs.AddInternalRef();
    thread->reset(reinterpret_cast<HANDLE>(started));
    m_buildThread = std::move(thread);
    return CL_SUCCESS;
}

unsigned __stdcall COCLProgram::BuildThreadMain(void* job) {
    const std::unique_ptr<BuildRequest> request(static_cast<BuildRequest*>(job));
    CompilerInterfaceInstance->RunBuildRequest(*request);

    // When the callback has released the program, this may be the last hold on it and on its context.
    COCLProgram& program = *request->program;
    const CContextRef hold(program.Context());
    const CScopedLock lock(hold->KernelCreationLock());
    if (program.m_handleRefs.ReleaseInternalRef()) program.DropHandle();
    return 0;
}

std::shared_ptr<UniqueHandle> COCLProgram::BuildThread() const {
    const CScopedLock lock(m_lock);
    return m_buildThread;
}

void COCLProgram::WaitForBuildThread(const std::shared_ptr<UniqueHandle>& thread) {
    if (thread && !CompilerInterfaceInstance->IsBuildingOnThisThread()) WaitForSingleObject(thread->get(), INFINITE);
}

void COCLProgram::WaitForBuild() const {
    constexpr DWORD kPollIntervalMs = 5;
    while (m_buildStatus == CL_BUILD_IN_PROGRESS && !CompilerInterfaceInstance->IsBuildingOnThisThread()) {
        Sleep(kPollIntervalMs);
    }
}

}  // namespace QUARN
