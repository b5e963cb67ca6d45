/*
 * Turns a SPIR module into a device binary and its debug data. CompileForDevice first lowers the
 * program at the IR level: blocks become kernels of their own, printf calls are replaced, and
 * functions are inlined into the kernels. Then it gives each kernel an entry function and a
 * layout, optimises the module, emits one object and links a code block per kernel out of it. The
 * vectors of kernels, layouts, entries and code blocks share one index, so their order must not
 * change along the way.
 */
#include "back_end.h"

#include <llvm/ADT/Triple.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>

#include "block_lowering.h"
#include "build_error.h"
#include "debug_data.h"
#include "inlining.h"
#include "ir_utilities.h"
#include "kernel_lowering.h"
#include "printf_lowering.h"
#include "program/formats/device_binary_format.h"
#include "spir12.h"

namespace sim::compiler {
namespace {

// The runtime connects a block kernel to the device queue and the printf buffer only through a parent that has them.
void DeclareDeviceEnqueueSurfaces(const std::vector<Kernel>& kernels, std::vector<KernelLayout>& layouts) {
    // This needs a pass of its own, because block kernels stand behind their parents in the list.
    // If kernel 0 uses the device queue and block kernel 1 prints, kernel 0 gets the printf
    // surface too.
    bool blocksPrint = false;
    for (size_t index = 0; index < kernels.size(); ++index) {
        blocksPrint |= kernels[index].isBlock && layouts[index].HasSurface(InternalSurface::Printf);
    }
    for (KernelLayout& layout : layouts) {
        if (!layout.HasSurface(InternalSurface::EventPool) && !layout.HasSurface(InternalSurface::DeviceQueue)) {
            continue;
        }
        layout.Surface(InternalSurface::EventPool);
        layout.Surface(InternalSurface::DeviceQueue);
        if (blocksPrint) layout.Surface(InternalSurface::Printf);
    }
}

// The program may read a stored pointer back as an integer, so its upper half has to be written too.
void WidenPointerStores(llvm::Module& module) {
    for (llvm::Function& function : module) {
        for (llvm::StoreInst* store : InstructionsOf<llvm::StoreInst>(function)) {
            if (!store->getValueOperand()->getType()->isPointerTy()) continue;
            llvm::IRBuilder<> builder(store);
            llvm::Type* wide = builder.getInt64Ty();
            llvm::Type* place = wide->getPointerTo(store->getPointerAddressSpace());
            // A pointer has 32 bits here but fills an 8-byte slot, so a plain store would leave
            // four bytes stale; the conversion to 64 bits fills them with zeros. Value and address
            // change together, since the address must point to the type that is stored.
            store->setOperand(0, builder.CreatePtrToInt(store->getValueOperand(), wide));
            store->setOperand(1, builder.CreateBitCast(store->getPointerOperand(), place));
        }
    }
}

abi::CodeHeader DescribeCode(const Kernel& kernel, const KernelLayout& layout) {
    // The fields not named here, such as size, identity and entryOffset, are still zero when the
    // header goes to the linker.
    return {.simdSize = kernel.simdSize,
            .synchronizes = layout.traits.synchronizes,
            .bindingCount = layout.BindingCount(),
            .samplerBytes = layout.SamplerBytes(),
            .crossThreadBytes = layout.CrossThreadSize(),
            .payloadBytes = kernel.PayloadBytes()};
}

Bytes StartBinary(const Options& options, uint32_t kernelCount, const Bytes& patchList) {
    using QUARN::DeviceBinaryHeader;
    Bytes binary;
    QUARN::AppendRecord(binary, DeviceBinaryHeader{.magic = DeviceBinaryHeader::kMagic,
                                                   .version = DeviceBinaryHeader::kVersion,
                                                   .renderCoreFamily = options.target.family,
                                                   .pointerSize = options.gpuPointerSize,
                                                   .kernelCount = kernelCount,
                                                   .stepping = options.target.stepping,
                                                   .patchListSize = uint32_t(patchList.size())});
    QUARN::AppendBytes(binary, patchList);
    return binary;
}

}  // namespace

DeviceProgram CompileForDevice(llvm::Module& module, const Options& options) {
    // This has to come before Retarget, which overwrites the triple.
    if (!llvm::Triple(module.getTargetTriple()).isSPIR()) throw BuildError("the program is not for SPIR");
    const CodeGenerator generator;
    generator.Retarget(module);

    UpgradeSpir12(module);
    std::vector<Kernel> kernels = FindKernels(module);
    // Local variables become direct values, which later steps rely on: LiteralType in LowerBlocks
    // looks only at direct uses of a parameter.
    generator.RunPasses(module, "function(mem2reg)");
    LowerBlocks(module, kernels);
    const std::vector<std::string> printfStrings = LowerPrintf(module);
    if (HasWidePointers(module)) WidenPointerStores(module);
    InlineIntoKernels(module, kernels, generator);

    const ProgramData programData(module);
    // The kernel count is final only now that LowerBlocks has added the block kernels; one
    // serialised layout for each follows in the loop below.
    DeviceProgram program{.binary = StartBinary(options, kernels.size(), programData.PatchList())};

    std::vector<KernelLayout> layouts;
    std::vector<llvm::Function*> entries;
    for (const Kernel& kernel : kernels) {
        entries.push_back(&CreateEntry(kernel, layouts.emplace_back(kernel, options), programData));
    }
    DeclareDeviceEnqueueSurfaces(kernels, layouts);

    for (llvm::GlobalObject& object : module.global_objects()) {
        // The linker finds entries by name, so they stay visible. Other definitions become
        // private, which lets globaldce drop those that no entry reaches. Declarations are left
        // alone, because private linkage is valid only for definitions.
        if (!object.isDeclaration() && !llvm::is_contained(entries, &object)) {
            object.setLinkage(llvm::GlobalValue::PrivateLinkage);
        }
    }
    // verifyModule returns true when the module is broken.
    if (llvm::verifyModule(module, &llvm::errs())) throw BuildError("the lowered program is not valid");
    generator.RunPasses(module, "globaldce,default<O2>");
    for (size_t index = 0; index < kernels.size(); ++index) {
        FinishEntry(kernels[index], layouts[index], *entries[index]);
    }

    const CodeLinker linker(generator.EmitObject(module));
    std::vector<CodeBlock> code;
    for (size_t index = 0; index < kernels.size(); ++index) {
        code.push_back(linker.Link(entries[index]->getName().str(), DescribeCode(kernels[index], layouts[index])));
        QUARN::AppendBytes(program.binary, layouts[index].Serialize(code.back().bytes, printfStrings));
    }
    program.debugData = WriteDebugData(options, kernels, code);
    return program;
}

}  // namespace sim::compiler
