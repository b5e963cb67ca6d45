#include "kernel.h"

#include <llvm/Analysis/ValueTracking.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Module.h>

#include "build_error.h"
#include "front_end.h"

namespace sim::compiler {
namespace {

using QUARN::ImageArgKind;

constexpr std::pair<const char*, ImageArgKind> kImageKinds[] = {
    {"image1d_buffer", ImageArgKind::Buffer},
    {"image1d", ImageArgKind::Image1D},
    {"image1d_array", ImageArgKind::Image1DArray},
    {"image2d", ImageArgKind::Image2D},
    {"image2d_depth", ImageArgKind::Image2D},
    {"image2d_msaa", ImageArgKind::Image2D},
    {"image2d_msaa_depth", ImageArgKind::Image2D},
    {"image2d_array", ImageArgKind::Image2DArray},
    {"image2d_array_depth", ImageArgKind::Image2DArrayDepth},
    {"image2d_array_msaa", ImageArgKind::Image2DArrayMultisampled},
    {"image2d_array_msaa_depth", ImageArgKind::Image2DArrayMultisampledDepth},
    {"image3d", ImageArgKind::Image3D},
};

constexpr const char* kAddressQualifiers[] = {"__private", "__global", "__constant", "__local"};

// "image2d_ro" for a pointer to opencl.image2d_ro_t; empty for a type that is not one of OpenCL's opaque ones.
llvm::StringRef OpaqueTypeName(const llvm::Type* type) {
    const auto* pointee =
        type->isPointerTy() ? llvm::dyn_cast<llvm::StructType>(type->getPointerElementType()) : nullptr;
    llvm::StringRef name = pointee && pointee->hasName() ? pointee->getName() : "";
    return name.consume_front("opencl.") ? name.rsplit("_t").first : "";
}

uint32_t MetadataNumber(const llvm::MDNode& node, unsigned index) {
    return llvm::mdconst::extract<llvm::ConstantInt>(node.getOperand(index))->getZExtValue();
}

std::string MetadataText(const llvm::Argument& argument, const char* list) {
    const llvm::MDNode* node = argument.getParent()->getMetadata(list);
    if (!node || argument.getArgNo() >= node->getNumOperands()) return {};
    return llvm::cast<llvm::MDString>(node->getOperand(argument.getArgNo()))->getString().str();
}

Argument ClassifyArgument(const llvm::Argument& argument) {
    const llvm::DataLayout& layout = argument.getParent()->getParent()->getDataLayout();
    llvm::Type* type = argument.hasByValAttr() ? argument.getParamByValType() : argument.getType();
    // In SPIR 1.2 a sampler is an integer, which only its type's name tells from others.
    if (OpaqueTypeName(type) == "sampler" || MetadataText(argument, "kernel_arg_type") == "sampler_t" ||
        MetadataText(argument, "kernel_arg_base_type") == "sampler_t") {
        return {.kind = ArgumentKind::Sampler};
    }
    if (!type->isPointerTy()) {
        const uint32_t size = layout.getTypeAllocSize(type);
        if (size == 0) {
            throw BuildError("an argument of kernel '" + argument.getParent()->getName().str() + "' is empty");
        }
        return {.kind = ArgumentKind::Value, .size = size, .alignment = uint32_t(layout.getABITypeAlignment(type))};
    }

    if (const auto imageKind = ImageKindOf(type)) return {.kind = ArgumentKind::Image, .imageKind = *imageKind};
    if (OpaqueTypeName(type) == "queue") return {.kind = ArgumentKind::DeviceQueue};
    if (type->getPointerAddressSpace() == kConstantSpace) return {.kind = ArgumentKind::ConstantBuffer};
    if (type->getPointerAddressSpace() != kLocalSpace) return {.kind = ArgumentKind::Buffer};

    llvm::Type* element = type->getPointerElementType();
    return {.kind = ArgumentKind::LocalMemory,
            .alignment = element->isSized() ? uint32_t(layout.getABITypeAlignment(element)) : 1};
}

ArgumentInfo DescribeArgument(const llvm::Argument& value, const Argument& argument) {
    const bool hasSpace = argument.kind != ArgumentKind::Value && argument.kind != ArgumentKind::Sampler;
    const unsigned space = hasSpace ? value.getType()->getPointerAddressSpace() : kPrivateSpace;
    if (space > kLocalSpace) throw BuildError("a kernel argument points into the generic address space");
    const std::string access = MetadataText(value, "kernel_arg_access_qual");

    // The runtime knows the sizes of only some type names.
    std::string typeName = MetadataText(value, "kernel_arg_type");
    if (argument.kind == ArgumentKind::Value) typeName += ";" + std::to_string(argument.size);

    return {.addressQualifier = kAddressQualifiers[space],
            .accessQualifier = access.empty() || access == "none" ? "NONE" : "__" + access,
            .name = MetadataText(value, "kernel_arg_name"),
            .typeName = typeName,
            .typeQualifier = MetadataText(value, "kernel_arg_type_qual")};
}

// The prelude's __zorva_media and __zorva_accelerator annotate the variable that a parameter is first stored in.
void ReadAnnotations(Kernel& kernel) {
    for (const llvm::Instruction& instruction : llvm::instructions(*kernel.function)) {
        const auto* call = llvm::dyn_cast<llvm::IntrinsicInst>(&instruction);
        llvm::StringRef text;
        if (!call || call->getIntrinsicID() != llvm::Intrinsic::var_annotation ||
            !llvm::getConstantStringInfo(call->getArgOperand(1), text)) {
            continue;
        }
        for (const llvm::User* user : call->getArgOperand(0)->stripPointerCasts()->users()) {
            const auto* store = llvm::dyn_cast<llvm::StoreInst>(user);
            const auto* parameter = store ? llvm::dyn_cast<llvm::Argument>(store->getValueOperand()) : nullptr;
            if (!parameter) continue;
            Argument& argument = kernel.arguments[parameter->getArgNo()];
            if (text == "zorva.media") argument.imageKind = ImageArgKind::Media;
            if (uint32_t kind; text.consume_front("zorva.accelerator.") && !text.getAsInteger(10, kind)) {
                argument.samplerKind = QUARN::BuiltInKernelKind{kind};
            }
        }
    }
}

std::string VectorHintName(const llvm::MDNode& hint) {
    llvm::Type* type = llvm::cast<llvm::ValueAsMetadata>(hint.getOperand(0))->getType();
    const auto* vector = llvm::dyn_cast<llvm::FixedVectorType>(type);
    const std::string width = vector ? std::to_string(vector->getNumElements()) : "";
    if (type->isFPOrFPVectorTy()) return (type->getScalarType()->isHalfTy() ? "half" : "float") + width;

    const unsigned bits = type->getScalarSizeInBits();
    const std::string element = bits == 8 ? "char" : bits == 16 ? "short" : bits == 32 ? "int" : "long";
    return (MetadataNumber(hint, 1) ? "" : "u") + element + width;
}

void ReadAttributes(Kernel& kernel) {
    const auto append = [&](const std::string& name, const std::string& value) {
        kernel.attributes += (kernel.attributes.empty() ? "" : " ") + name + "(" + value + ")";
    };
    for (const char* name : {"reqd_work_group_size", "work_group_size_hint"}) {
        if (const llvm::MDNode* sizes = kernel.function->getMetadata(name)) {
            const auto size = [&](unsigned dimension) { return std::to_string(MetadataNumber(*sizes, dimension)); };
            append(name, size(0) + "," + size(1) + "," + size(2));
        }
    }
    if (const llvm::MDNode* hint = kernel.function->getMetadata("vec_type_hint")) {
        append("vec_type_hint", VectorHintName(*hint));
    }
    if (const llvm::MDNode* sizes = kernel.function->getMetadata("reqd_work_group_size")) {
        kernel.requiredGroupSize = {MetadataNumber(*sizes, 0), MetadataNumber(*sizes, 1), MetadataNumber(*sizes, 2)};
    }
}

}  // namespace

std::optional<ImageArgKind> ImageKindOf(const llvm::Type* type) {
    llvm::StringRef name = OpaqueTypeName(type);
    for (const char* access : {"_ro", "_wo", "_rw"}) name.consume_back(access);
    for (const auto& [typeName, kind] : kImageKinds) {
        if (name == typeName) return kind;
    }
    return std::nullopt;
}

Kernel MakeKernel(llvm::Function& function) {
    Kernel kernel{.name = function.getName().str(), .function = &function};
    const llvm::StringRef simdSize = function.getFnAttribute(kSimdSizeAttribute).getValueAsString();
    if (simdSize == "8" || simdSize == "32") kernel.simdSize = std::stoul(simdSize.str());
    kernel.indirectPayload = function.hasFnAttribute(kIndirectPayloadAttribute);
    return kernel;
}

std::vector<Kernel> FindKernels(llvm::Module& module) {
    std::vector<Kernel> kernels;
    for (llvm::Function& function : module) {
        if (function.getCallingConv() != llvm::CallingConv::SPIR_KERNEL || function.isDeclaration()) continue;
        // Clang wraps every enqueued block in a kernel of its own.
        if (function.getName().contains("_block_invoke") && !function.hasMetadata("kernel_arg_type")) continue;

        Kernel& kernel = kernels.emplace_back(MakeKernel(function));
        for (const llvm::Argument& value : function.args()) {
            Argument& argument = kernel.arguments.emplace_back(ClassifyArgument(value));
            argument.info = DescribeArgument(value, argument);
        }
        ReadAnnotations(kernel);
        ReadAttributes(kernel);
    }
    return kernels;
}

}  // namespace sim::compiler
