#include "spir12.h"

#include <llvm/IR/Constants.h>
#include <llvm/Support/Regex.h>

namespace sim::compiler {
namespace {

// SPIR 1.2 modules list their kernels' properties in one named node; newer ones attach them to the functions.
void AttachSpirMetadata(llvm::Module& module) {
    llvm::NamedMDNode* kernels = module.getNamedMetadata("opencl.kernels");
    if (!kernels) return;
    for (const llvm::MDNode* kernel : kernels->operands()) {
        auto* function = llvm::mdconst::extract<llvm::Function>(kernel->getOperand(0));
        for (const llvm::MDOperand& operand : llvm::drop_begin(kernel->operands())) {
            const auto& property = llvm::cast<llvm::MDNode>(*operand);
            const std::vector<llvm::Metadata*> values(property.op_begin() + 1, property.op_end());
            function->setMetadata(llvm::cast<llvm::MDString>(property.getOperand(0))->getString(),
                                  llvm::MDNode::get(module.getContext(), values));
        }
    }
    module.eraseNamedMetadata(kernels);
}

// "11ocl_image2d" becomes "14ocl_image2d_ro", "21ocl_image2darraydepth" becomes "26ocl_image2d_array_depth_ro". The
// library takes an image of any access as its binding-table index, so the function alone decides which to name.
std::string WithImageAccess(llvm::StringRef name) {
    static const llvm::Regex kImageFunction(
        "^(.*[a-z])[0-9]+(ocl_image[123]d)(buffer|array)?(msaa)?(depth)?([^_].*)?$");
    llvm::SmallVector<llvm::StringRef> parts;
    if (!kImageFunction.match(name, &parts)) return name.str();

    std::string type = parts[2].str();
    for (const llvm::StringRef trait : {parts[3], parts[4], parts[5]}) {
        if (!trait.empty()) type += "_" + trait.str();
    }
    type += parts[1].contains("write_image") ? "_wo" : "_ro";

    // The image now is the first type that a later parameter could repeat.
    const std::string rest = llvm::Regex("S_$").sub("S0_", parts[6]);
    return parts[1].str() + std::to_string(type.size()) + type + rest;
}

// A pointer's const and volatile now follow its address space.
std::string WithQualifiersLast(llvm::StringRef name) {
    static const llvm::Regex kQualifiedPointer("P([VK]+)(U3AS[1-3])");
    return kQualifiedPointer.sub(R"(P\2\1)", name);
}

}  // namespace

void UpgradeSpir12(llvm::Module& module) {
    AttachSpirMetadata(module);
    for (llvm::Function& function : llvm::make_early_inc_range(module)) {
        if (!function.isDeclaration() || !function.getName().startswith("_Z")) continue;
        const std::string name = WithQualifiersLast(WithImageAccess(function.getName()));
        if (name == function.getName()) continue;
        // A newer module that was linked in may have declared the name already.
        function.replaceAllUsesWith(module.getOrInsertFunction(name, function.getFunctionType()).getCallee());
        function.eraseFromParent();
    }
}

}  // namespace sim::compiler
