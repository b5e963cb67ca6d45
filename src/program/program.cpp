// How a program comes to be, and how it ends.

#include "program/program.h"

#include <CL/cl_ext.h>

#include "instrumentation/debug_settings.h"
#include "kernel/kernel.h"
#include "program/formats/container_format.h"
#include "shared/source/context.h"
#include "shared/source/text.h"

namespace QUARN {
namespace {

CodeKind DetectILKind(std::string_view text) {
    if (Contains(text, kFrontEndIrMarker)) return CodeKind::FrontEndIr;
    if (Contains(text, kBitcodeMagic)) return CodeKind::Bitcode;
    if (ContainsAny(text, kLlvmTextMarkers)) return CodeKind::FrontEndIr;
    if (ContainsAny(text, kBackEndIlMarkers)) return CodeKind::BackEndIl;
    return CodeKind::Source;
}

}  // namespace

bool IsLlvmBitcode(ByteSpan binary) {
    constexpr size_t kMinimumSize = 6;
    return binary.size() >= kMinimumSize && Contains(TextBeforeNul(binary), kBitcodeMagic);
}

COCLProgram::COCLProgram(COCLContext& context) : m_context(context) {}

COCLProgram::~COCLProgram() = default;

cl_int COCLProgram::InitWithSource(std::span<const char* const> strings, const size_t* lengths) {
    const std::optional<std::string> text = ConcatStrings(strings, lengths);
    if (!text) return CL_INVALID_VALUE;
    m_source.assign(text->c_str(), text->c_str() + text->size() + 1);
    m_origin = Origin::Source;
    m_inputForm = DebugSettingsInstance.AcceptIlAsSource == 1 ? DetectILKind(AsText(m_source)) : CodeKind::Source;
    return CL_SUCCESS;
}

void COCLProgram::InitWithIL(ByteSpan il) {
    m_source.assign(il.begin(), il.end());
    m_origin = Origin::IL;
    m_inputForm = CodeKind::Bitcode;
    m_binaryType = CL_PROGRAM_BINARY_TYPE_INTERMEDIATE;
}

cl_int COCLProgram::InitWithDeviceBinary(ByteSpan deviceBinary) {
    SetSectionData(deviceBinary, CodeKind::DeviceBinary);
    return LoadDeviceBinary();
}

cl_int COCLProgram::InitWithBuiltInKernels(std::string_view names, COCLProgram& builtIn) {
    std::vector<std::string> kernelNames;
    {
        const CScopedLock lock(builtIn.m_lock);
        for (const std::string_view name : SplitAt(names, ';')) {
            if (!builtIn.m_executable.FindKernelInfo(name)) return CL_INVALID_VALUE;
            kernelNames.emplace_back(name);
        }
        if (builtIn.SerializeBinary() != CL_SUCCESS) return CL_OUT_OF_HOST_MEMORY;
        m_programBinary = builtIn.m_programBinary;
        m_deviceBinary = builtIn.m_deviceBinary;
        m_binaryType = builtIn.m_binaryType;
    }
    m_origin = Origin::Binary;
    m_builtInSource = &builtIn;
    m_buildStatus = builtIn.BuildStatus();

    // Loaded again, so that this program has program-scope surfaces of its own.
    CL_TRY(CDeviceBinary::LoadAccepted(m_deviceBinary, m_executable.binary));
    m_executable.kernelNames = std::move(kernelNames);
    return CL_SUCCESS;
}

void COCLProgram::AttachHandle(cl_program handle) {
    m_handle = handle;
    m_handleRefs.AddRef();
}

void COCLProgram::Release() {
    std::shared_ptr<UniqueHandle> buildThread;
    {
        // A kernel that is being made meanwhile takes its hold on the program before the release can destroy it. The
        // build thread lets go of the program under this lock too, so the program lives at least until it is left.
        const CScopedLock lock(m_context->KernelCreationLock());
        const CRefCounter::Released released = m_handleRefs.Release();
        if (released.destroy) {
            DropHandle();
            return;
        }
        if (released.apiCount == 0) buildThread = BuildThread();
    }
    // Not under the lock: the build's callback may make kernels itself.
    WaitForBuildThread(buildThread);
}

void COCLProgram::DropHandle() {
    m_unregisteredHandle = m_context->UnregisterProgram(m_handle);
    DropReference();
}

void COCLProgram::DropReference() {
    if (--m_totalCount == 0) delete this;
}

}  // namespace QUARN
