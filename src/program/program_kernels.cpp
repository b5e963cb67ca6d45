// Making kernels from a program, and taking them back.

#include <algorithm>

#include "instrumentation/debug_settings.h"
#include "kernel/kernel.h"
#include "program/program.h"
#include "shared/source/context.h"

namespace QUARN {
namespace {

// The compiler names block n of a kernel "<kernel>_dispatch_<n>", and numbers the blocks over the whole program.
bool IsBlockName(std::string_view name, size_t number, const std::vector<std::string>& names) {
    const std::string pattern = "_dispatch_" + std::to_string(number);
    for (size_t start = name.find(pattern); start != name.npos; start = name.find(pattern, start + 1)) {
        const size_t end = start + pattern.size();
        const bool numberGoesOn = end < name.size() && name[end] >= '0' && name[end] <= '9';
        if (!numberGoesOn) return std::ranges::count(names, name.substr(0, start)) != 0;
    }
    return false;
}

}  // namespace

std::vector<std::string> TakeBlockKernelNames(std::vector<std::string>& names) {
    std::vector<std::string> blockNames;
    const auto isNextBlock = [&](const std::string& name) { return IsBlockName(name, blockNames.size(), names); };
    for (auto block = names.end(); (block = std::ranges::find_if(names, isNextBlock)) != names.end();) {
        blockNames.push_back(*block);
        names.erase(block);
    }
    return blockNames;
}

void COCLProgram::SkipBlockKernelSearch() {
    const CScopedLock lock(m_lock);
    m_executable.blockKernelsDone = true;
}

// Only a built program has anything to search, and a failure leaves everything for the next attempt.
cl_int COCLProgram::CreateBlockKernels() {
    if (m_executable.blockKernelsDone || m_buildStatus != CL_BUILD_SUCCESS || !m_context->Device().SupportsOpenCL20()) {
        return CL_SUCCESS;
    }
    std::vector<std::string> visibleNames = m_executable.kernelNames;
    auto blocks = std::make_shared<BlockKernelList>();
    for (const std::string& name : TakeBlockKernelNames(visibleNames)) {
        CL_TRY(MakeKernel(name, KernelUse::Block, blocks->emplace_back()));
    }
    m_executable.kernelNames = std::move(visibleNames);
    m_executable.blockKernels = std::move(blocks);
    m_executable.blockKernelsDone = true;
    return CL_SUCCESS;
}

cl_int COCLProgram::CreateKernel(std::string_view name, KernelUse use, NewKernel& kernel) {
    const CScopedLock lock(m_lock);
    if (m_buildStatus != CL_BUILD_SUCCESS) return CL_INVALID_PROGRAM_EXECUTABLE;
    CL_TRY(CreateBlockKernels());
    const std::vector<std::string>& names = m_executable.kernelNames;
    if (!names.empty() && std::ranges::count(names, name) == 0) return CL_INVALID_KERNEL_NAME;

    std::unique_ptr<COCLKernel> made;
    CL_TRY(FindReusableKernel(name, made));
    if (!made) CL_TRY(MakeKernel(name, use, made));
    return RegisterKernel(std::move(made), kernel);
}

cl_int COCLProgram::CreateKernelsInProgram(std::optional<cl_uint> capacity, KernelUse use,
                                           std::vector<NewKernel>& kernels, cl_uint& kernelCount) {
    const CScopedLock lock(m_lock);
    CL_TRY(CreateBlockKernels());
    const std::vector<std::string>& names = m_executable.kernelNames;
    if (capacity && names.size() > *capacity) return CL_INVALID_VALUE;
    if (m_buildStatus != CL_BUILD_SUCCESS) return CL_INVALID_PROGRAM_EXECUTABLE;

    for (size_t index = 0; capacity && index < names.size(); ++index) {
        std::unique_ptr<COCLKernel> made;
        CL_TRY(MakeKernel(names[index], use, made));
        CL_TRY(RegisterKernel(std::move(made), kernels.emplace_back()));
    }
    kernelCount = names.size();
    return CL_SUCCESS;
}

cl_int COCLProgram::MakeKernel(std::string_view name, KernelUse use, std::unique_ptr<COCLKernel>& kernel) {
    const std::optional<KernelBinaryInfo> info = m_executable.FindKernelInfo(name);
    if (!info) return CL_INVALID_KERNEL_NAME;
    kernel = CreateKernelForGeneration(m_context->Device().kind);
    if (!kernel) return CL_OUT_OF_HOST_MEMORY;
    if (use == KernelUse::Block) kernel->MarkAsBlockKernel();
    return kernel->Initialize(*this, name, *info, IsMadeFromBuiltInKernels(), use == KernelUse::Application);
}

// Leaves `kernel` null when there is none to reuse or to copy.
cl_int COCLProgram::FindReusableKernel(std::string_view name, std::unique_ptr<COCLKernel>& kernel) {
    if (DebugSettingsInstance.KernelInfoOptionA && !m_releasedKernels.empty()) {
        if (const auto cached = m_releasedKernels.find(name); cached != m_releasedKernels.end()) {
            kernel = std::move(m_releasedKernels.extract(cached).mapped());
            kernel->ResetForReuse();
            kernel->RefCounter().AddRef();
        }
    } else if (DebugSettingsInstance.KernelInfoOptionB) {
        const auto live = std::ranges::find(m_liveKernels, name, &COCLKernel::GetName);
        if (live != m_liveKernels.end()) {
            kernel = CreateKernelForGeneration(m_context->Device().kind);
            if (!kernel || kernel->CopyFrom(**live) != CL_SUCCESS) return CL_OUT_OF_HOST_MEMORY;
        }
    }
    return CL_SUCCESS;
}

cl_int COCLProgram::RegisterKernel(std::unique_ptr<COCLKernel> kernel, NewKernel& registered) {
    // A reused kernel still has its slot.
    if (!kernel->RefCounter().SharedSlot() && !kernel->AcquirePollingSlot(m_context->SharedCountPool())) {
        return CL_OUT_OF_HOST_MEMORY;
    }
    if (kernel->EnqueuesOnDevice() && kernel->CreateDeviceEnqueueData(m_executable.blockKernels) != CL_SUCCESS) {
        return CL_OUT_OF_HOST_MEMORY;
    }
    m_liveKernels.insert(kernel.get());
    ++m_totalCount;
    registered.reset(kernel.release());
    return CL_SUCCESS;
}

void COCLProgram::UnregisterKernel(COCLKernel& kernel) {
    const CScopedLock lock(m_lock);
    m_liveKernels.erase(&kernel);
}

void COCLProgram::KernelDiscarder::operator()(COCLKernel* kernel) const {
    COCLProgram& program = kernel->Program();
    program.UnregisterKernel(*kernel);
    delete kernel;
    program.DropReference();
}

void COCLProgram::DisposeKernel(COCLKernel* kernel) noexcept {
    COCLProgram& program = kernel->Program();
    // Without memory for the cache the kernel simply goes.
    IgnoreOutOfMemory([&] { program.KeepReleasedKernel(std::unique_ptr<COCLKernel>(kernel)); });
    program.DropReference();
}

// Deletes the kernel that it does not keep.
void COCLProgram::KeepReleasedKernel(std::unique_ptr<COCLKernel> kernel) {
    const CScopedLock lock(m_lock);
    const bool isOfThisBuild = kernel->BinaryInfo().binary == m_executable.binary;
    if (isOfThisBuild && kernel->KeepsAfterRelease() && !kernel->EnqueuesOnDevice() && !IsMadeFromBuiltInKernels()) {
        m_releasedKernels.try_emplace(kernel->GetName(), std::move(kernel));
    }
}

}  // namespace QUARN
