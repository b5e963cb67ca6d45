// LLVM's optimiser and its i386 code generator.
#pragma once

#include <memory>
#include <string>

namespace llvm {
class Module;
class TargetMachine;
}  // namespace llvm

namespace sim::compiler {

class CodeGenerator {
public:
    CodeGenerator();
    ~CodeGenerator();

    // Makes a spir or spir64 module an i386 one whose types keep the sizes and alignments of OpenCL C.
    void Retarget(llvm::Module& module) const;
    void RunPasses(llvm::Module& module, const char* pipeline) const;
    // A position-independent ELF object with a section for each function.
    std::string EmitObject(llvm::Module& module) const;

private:
    std::unique_ptr<llvm::TargetMachine> m_machine;
};

}  // namespace sim::compiler
