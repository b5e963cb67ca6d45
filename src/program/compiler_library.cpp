#include "program/compiler_library.h"

#include <algorithm>
#include <vector>

#include "windows/headers/os_interface.h"

namespace QUARN {
namespace {

template <typename Function>
Function FindExport(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

std::unique_ptr<COCLCompilerLibrary> COCLCompilerLibrary::Open(const char* fileName) {
    std::unique_ptr<COCLCompilerLibrary> library(new COCLCompilerLibrary);
    return library->Load(fileName) ? std::move(library) : nullptr;
}

bool COCLCompilerLibrary::Load(const char* fileName) {
    m_module = LoadLibraryA(fileName);
    if (!m_module) return false;
    const auto registerLibrary = FindExport<CompilerRegisterFunction>(m_module, "Register");
    m_create = FindExport<CompilerCreateFunction>(m_module, "Create");
    m_delete = FindExport<CompilerDeleteFunction>(m_module, "Delete");
    if (!registerLibrary || !m_create || !m_delete) return false;

    CompilerRegisterInfo info{.interfaceVersion = -1};
    registerLibrary(&info);
    // The library lists its steps only into room that is given to it. The list is not kept: a step that the
    // library does not serve simply gets no interface from it.
    std::vector<StepCode> stepCodes;
    if (info.interfaceVersion != kCompilerInterfaceVersion || info.stepCodeCount > stepCodes.max_size()) return false;
    stepCodes.resize(info.stepCodeCount);
    info.stepCodes = stepCodes.data();
    registerLibrary(&info);
    return true;
}

COCLCompilerLibrary::~COCLCompilerLibrary() {
    // One last offer: an output that the library refuses again goes with the library.
    for (ListedOutput& output : m_outputs) output.producer->FreeOutput(&output.record);
    for (const auto& [step, stepInterface] : m_interfaces) {
        if (stepInterface) m_delete(stepInterface);
    }
    if (m_module) FreeLibrary(m_module);
}

CompilerStepInterface* COCLCompilerLibrary::GetInterface(StepCode step) {
    CompilerStepInterface*& stepInterface = m_interfaces[step];
    if (!stepInterface) {
        const CAdapterInfo& adapter = OsInterfaceInstance.AdapterInfo();
        const CompilerPlatformPointers platform{&adapter.platform, &adapter.sku, &adapter.workarounds,
                                                &adapter.topology};
        CompilerCreateInfo info{.stepCode = step, .platformCount = 1, .platform = &platform};
        stepInterface = m_create(&info);
    }
    return stepInterface;
}

bool COCLCompilerLibrary::Translate(StepCode step, const CompilerInputDesc& input, Output& output) {
    CompilerStepInterface* stepInterface = GetInterface(step);
    if (!stepInterface) return false;
    CompilerOutputDesc& record = m_outputs.emplace_back(CompilerOutputDesc{}, stepInterface).record;
    output = Output(&record, {this});
    return stepInterface->Translate(&input, &record) == 1;
}

void COCLCompilerLibrary::FreeOutput(const CompilerOutputDesc* output) {
    const auto listed = std::ranges::find(m_outputs, output, [](const ListedOutput& entry) { return &entry.record; });
    if (listed->producer->FreeOutput(&listed->record)) m_outputs.erase(listed);
}

}  // namespace QUARN
