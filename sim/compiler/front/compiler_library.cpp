#include "compiler_library.h"

#include <algorithm>
#include <memory>

#include "tool_runner.h"
#include "windows/headers/adapter_info.h"

namespace sim::compiler {
namespace {

using namespace QUARN;

// The instructions of the listing, which are LLVM's.
// clang-format off
constexpr const char* kInstructionNames[] = {
    "RET", "BR", "SWITCH", "UNREACHABLE", "FNEG", "ADD", "FADD", "SUB", "FSUB", "MUL", "FMUL", "UDIV", "SDIV", "FDIV",
    "UREM", "SREM", "FREM", "SHL", "LSHR", "ASHR", "AND", "OR", "XOR", "ALLOCA", "LOAD", "STORE", "GETELEMENTPTR",
    "FENCE", "CMPXCHG", "ATOMICRMW", "TRUNC", "ZEXT", "SEXT", "FPTOUI", "FPTOSI", "UITOFP", "SITOFP", "FPTRUNC",
    "FPEXT", "PTRTOINT", "INTTOPTR", "BITCAST", "ADDRSPACECAST", "ICMP", "FCMP", "PHI", "CALL", "SELECT",
    "EXTRACTELEMENT", "INSERTELEMENT", "SHUFFLEVECTOR", "EXTRACTVALUE", "INSERTVALUE", "FREEZE",
};
// clang-format on

std::string Decimal(auto value) { return std::to_string(static_cast<uint32_t>(value)); }

// A NUL-terminated copy; null for an empty text.
std::unique_ptr<char[]> Copy(const std::string& bytes) {
    if (bytes.empty()) return nullptr;
    auto copy = std::make_unique<char[]>(bytes.size() + 1);
    std::ranges::copy(bytes, copy.get());
    return copy;
}

class Step final : public CompilerStepInterface {
public:
    Step(StepCode code, const CPlatformInfo& platform) : m_code(code), m_platform(platform) {}

    uint8_t Translate(const CompilerInputDesc* input, CompilerOutputDesc* output) override try {
        const ToolResult result =
            RunTool({static_cast<const char*>(input->input), input->inputSize},
                    {Decimal(m_code), Decimal(m_platform.renderCoreFamily), Decimal(m_platform.productFamily),
                     Decimal(m_platform.revisionId), input->options ? input->options : "",
                     input->internalOptions ? input->internalOptions : ""});
        auto data = Copy(result.output);
        auto log = Copy(result.log);
        auto debugData = Copy(result.debugData);
        output->output = data.release();
        output->outputSize = result.output.size();
        output->buildLog = log.release();
        output->debugData = debugData.release();
        output->debugDataSize = result.debugData.size();
        return !result.output.empty();
    } catch (const std::exception&) {
        return false;
    }

    uint8_t FreeOutput(CompilerOutputDesc* output) override {
        delete[] static_cast<char*>(output->output);
        delete[] output->buildLog;
        delete[] static_cast<char*>(output->debugData);
        *output = {};
        return true;
    }

    uint8_t GetTable(void* buffer, uint32_t size) override {
        if (size < std::size(kInstructionNames) * sizeof(InstructionName)) return false;
        for (uint32_t opcode = 0; opcode < std::size(kInstructionNames); ++opcode) {
            static_cast<InstructionName*>(buffer)[opcode] = {opcode, kInstructionNames[opcode]};
        }
        return true;
    }

    uint8_t GetTableSize(uint32_t* entryCount, uint32_t* entrySize) override {
        *entryCount = std::size(kInstructionNames);
        *entrySize = sizeof(InstructionName);
        return true;
    }

private:
    StepCode m_code;
    CPlatformInfo m_platform;
};

}  // namespace

#pragma GCC visibility push(default)
extern "C" {

void Register(CompilerRegisterInfo* info) {
    info->interfaceVersion = kCompilerInterfaceVersion;
    info->stepCodeCount = ServedSteps().size();
    if (info->stepCodes) std::ranges::copy(ServedSteps(), info->stepCodes);
}

CompilerStepInterface* Create(CompilerCreateInfo* info) {
    if (std::ranges::count(ServedSteps(), info->stepCode) == 0) return nullptr;
    return new (std::nothrow) Step(info->stepCode, *static_cast<const CPlatformInfo*>(info->platform->platformInfo));
}

void Delete(CompilerStepInterface* step) { delete static_cast<Step*>(step); }
}
#pragma GCC visibility pop

}  // namespace sim::compiler
