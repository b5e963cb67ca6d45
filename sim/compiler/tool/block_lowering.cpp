/*
 * Makes ordinary kernels out of the blocks that kernels enqueue on the device. LowerBlocks works
 * in two phases: it first finds the enqueue calls that belong to a kernel and creates one block
 * kernel per wrapper function, then it rewrites the calls. MakeBlockKernel and LowerEnqueue are
 * two ends of one protocol: the words that an enqueue packs must match the block kernel's
 * arguments in order and size. Both take these from the same Block, so a change to one end needs
 * the same change to the other.
 */
#include "block_lowering.h"

#include <map>
#include <set>

#include "ir_utilities.h"
#include "sim/compiler/kernel_abi.h"

namespace sim::compiler {
namespace {

constexpr uint32_t kWordSize = 4;
// A block literal opens with its size, its alignment and its function.
constexpr uint32_t kLiteralHeaderSize = 12;

// Clang's four forms of enqueue_kernel: (queue, flags, range, [count, wait list, event], kernel, literal, [count,
// sizes]).
struct EnqueueForm {
    const char* name;
    // When true, three event operands move the kernel from operand 3 to 6 and the literal from 4
    // to 7.
    bool hasEvents;
};
constexpr EnqueueForm kEnqueueForms[] = {{"__enqueue_kernel_basic", false},
                                         {"__enqueue_kernel_varargs", false},
                                         {"__enqueue_kernel_basic_events", true},
                                         {"__enqueue_kernel_events_varargs", true}};

struct CapturedImage {
    llvm::Type* type;
    // Counted from the start of the literal, header included, whereas captureSize leaves the
    // header out.
    uint32_t offset;  // in the literal
};

struct Block {
    // Counts blocks in the order they are found; it ends the kernel's name and tells
    // __enqueue_block which block to run.
    uint32_t index = 0;
    uint32_t captureSize = 0;
    std::vector<CapturedImage> images;
    uint32_t localArgumentCount = 0;

    // Rounds up, so 10 bytes take 3 words. Copies still use captureSize, so that they do not read
    // past the literal.
    uint32_t CaptureWords() const { return llvm::divideCeil(captureSize, kWordSize); }
};

// The wrapper only calls the block's function, which casts its first parameter to the literal's type.
llvm::StructType* LiteralType(llvm::Function& wrapper) {
    for (const llvm::CallInst* call : InstructionsOf<llvm::CallInst>(wrapper)) {
        const llvm::Function* function = call->getCalledFunction();
        // Indirect calls have no known callee, and a declaration has no body to search for the
        // cast.
        if (!function || function->isDeclaration()) continue;
        for (const llvm::User* user : function->getArg(0)->users()) {
            if (llvm::isa<llvm::BitCastInst>(user)) {
                return llvm::dyn_cast<llvm::StructType>(user->getType()->getPointerElementType());
            }
        }
    }
    // DescribeBlock takes a missing type to mean that the block captures nothing.
    return nullptr;
}

Block DescribeBlock(llvm::Function& wrapper) {
    // The first parameter is the literal and the others are the block's local pointers, so the
    // wrapper must have at least one parameter.
    Block block{.localArgumentCount = uint32_t(wrapper.arg_size() - 1)};
    llvm::StructType* literal = LiteralType(wrapper);
    if (!literal) return block;

    // Offsets follow the module's data layout, so the module must already have its final one.
    const llvm::StructLayout& layout = *wrapper.getParent()->getDataLayout().getStructLayout(literal);
    block.captureSize = layout.getSizeInBytes() - kLiteralHeaderSize;
    for (unsigned field = 0; field < literal->getNumElements(); ++field) {
        llvm::Type* type = literal->getElementType(field);
        if (ImageKindOf(type)) block.images.push_back({type, uint32_t(layout.getElementOffset(field))});
    }
    return block;
}

llvm::Value* FieldAddress(llvm::IRBuilder<>& builder, llvm::Value* base, uint32_t offset, llvm::Type* type) {
    const unsigned space = base->getType()->getPointerAddressSpace();
    // The offset is in bytes, hence the detour through an i8 pointer. The address space of the
    // base is kept, so this serves both a literal on the stack and one behind another kind of
    // pointer.
    llvm::Value* bytes = builder.CreateBitCast(base, builder.getInt8PtrTy(space));
    return builder.CreateBitCast(builder.CreateConstGEP1_32(builder.getInt8Ty(), bytes, offset),
                                 type->getPointerTo(space));
}

// The new function puts the literal together again and runs the block on it.
Kernel MakeBlockKernel(llvm::Function& wrapper, const Block& block, const std::string& name) {
    Kernel kernel = MakeKernel(wrapper);
    kernel.name = name;
    kernel.isBlock = true;

    llvm::IRBuilder<> builder(wrapper.getContext());
    std::vector<llvm::Type*> parameters;
    llvm::Type* captures = llvm::ArrayType::get(builder.getInt32Ty(), block.CaptureWords());
    // From here on, parameters and kernel.arguments grow in step; an entry in only one of them
    // would shift the arguments after it.
    if (block.captureSize) {
        parameters.push_back(captures->getPointerTo());
        kernel.arguments.push_back(
            {.kind = ArgumentKind::Value, .size = block.CaptureWords() * kWordSize, .alignment = kWordSize});
    }
    for (const CapturedImage& image : block.images) {
        parameters.push_back(image.type);
        kernel.arguments.push_back({.kind = ArgumentKind::Image, .imageKind = *ImageKindOf(image.type)});
    }
    for (const llvm::Argument& local : llvm::drop_begin(wrapper.args())) {
        parameters.push_back(local.getType());
        kernel.arguments.push_back({.kind = ArgumentKind::LocalMemory, .alignment = abi::kMemoryAlignment});
    }

    kernel.function = llvm::Function::Create(llvm::FunctionType::get(builder.getVoidTy(), parameters, false),
                                             llvm::Function::ExternalLinkage, name, wrapper.getParent());
    builder.SetInsertPoint(llvm::BasicBlock::Create(wrapper.getContext(), "", kernel.function));
    // Room for the header is included so that the captures lie at the offsets where the block's
    // function reads them.
    llvm::AllocaInst* literal =
        builder.CreateAlloca(llvm::ArrayType::get(builder.getInt8Ty(), kLiteralHeaderSize + block.captureSize));
    literal->setAlignment(llvm::Align(abi::kMemoryAlignment));

    llvm::Argument* parameter = kernel.function->arg_begin();
    if (block.captureSize) {
        // With byval the captures are passed as one value in the argument area, though the
        // parameter is a pointer.
        parameter->addAttr(llvm::Attribute::getWithByValType(wrapper.getContext(), captures));
        builder.CreateMemCpy(FieldAddress(builder, literal, kLiteralHeaderSize, builder.getInt8Ty()), {}, parameter++,
                             {}, block.captureSize);
    }
    for (const CapturedImage& image : block.images) {
        // This must follow the copy of the captures. That copy brought along the parent's binding
        // for the image, which is replaced here by the one bound for this kernel.
        builder.CreateStore(parameter++, FieldAddress(builder, literal, image.offset, image.type));
    }
    std::vector<llvm::Value*> arguments = {Reinterpret(builder, literal, wrapper.getArg(0)->getType())};
    while (parameter != kernel.function->arg_end()) arguments.push_back(parameter++);
    builder.CreateCall(&wrapper, arguments);
    builder.CreateRetVoid();
    return kernel;
}

// The first of the application's kernels from which `value` can be reached.
const Kernel* FindParent(const llvm::Value& value, const std::vector<Kernel>& kernels,
                         std::set<const llvm::Value*>& seen) {
    // Uses can form a cycle, for instance when a function calls itself; a value seen before ends
    // the search on that path.
    if (!seen.insert(&value).second) return nullptr;
    for (const Kernel& kernel : kernels) {
        if (kernel.function == &value && !kernel.isBlock) return &kernel;
    }
    // An instruction leads to the function around it, and a function or a cast to its users. For a
    // nested block the path runs from the inner call to the outer block's wrapper, on to the call
    // that enqueues it, and so to the application's kernel.
    if (const auto* instruction = llvm::dyn_cast<llvm::Instruction>(&value)) {
        return FindParent(*instruction->getFunction(), kernels, seen);
    }
    for (const llvm::User* user : value.users()) {
        if (const Kernel* parent = FindParent(*user, kernels, seen)) return parent;
    }
    return nullptr;
}

void LowerEnqueue(llvm::CallInst& call, bool hasEvents, unsigned literalOperand, const Block& block) {
    llvm::IRBuilder<> builder(&call);
    llvm::Type* word = builder.getInt32Ty();
    // With 12 bytes of captures, one image and two local parameters this is 3 + 1 + 2 = 6: the
    // image's ID goes to word 3 and the sizes start at word 4.
    const uint32_t wordCount = block.CaptureWords() + block.images.size() + block.localArgumentCount;
    llvm::Value* values = CreateVariable(builder, llvm::ArrayType::get(word, wordCount));
    const auto valueAt = [&](uint32_t index) { return FieldAddress(builder, values, index * kWordSize, word); };

    llvm::Value* literal = call.getArgOperand(literalOperand);
    builder.CreateMemCpy(values, {}, FieldAddress(builder, literal, kLiteralHeaderSize, builder.getInt8Ty()), {},
                         block.captureSize);
    uint32_t next = block.CaptureWords();
    for (const CapturedImage& image : block.images) {
        // The literal holds the image as a binding of the enqueuing kernel, which means nothing in
        // another kernel, so the object ID is sent instead.
        llvm::Value* binding = builder.CreateLoad(word, FieldAddress(builder, literal, image.offset, word));
        builder.CreateStore(CallByName(builder, "__sim_image_object_id", word, {binding}), valueAt(next++));
    }
    if (block.localArgumentCount) {
        builder.CreateMemCpy(valueAt(next), {}, call.getArgOperand(literalOperand + 2), {},
                             block.localArgumentCount * kWordSize);
    }

    const auto asWord = [&](llvm::Value* value) { return Reinterpret(builder, value, word); };
    std::vector<llvm::Value*> arguments;
    for (unsigned operand = 0; operand < 3; ++operand) arguments.push_back(asWord(call.getArgOperand(operand)));
    for (unsigned operand = 3; operand < 6; ++operand) {
        // Forms without events pass zeros for count, wait list and event, so __enqueue_block gets
        // ten words from each form: 3 + 3 + 4.
        arguments.push_back(hasEvents ? asWord(call.getArgOperand(operand)) : builder.getInt32(0));
    }
    arguments.insert(arguments.end(), {builder.getInt32(block.index), asWord(values), builder.getInt32(wordCount),
                                       builder.getInt32(block.localArgumentCount)});
    ReplaceCall(call, CallByName(builder, "__enqueue_block", word, arguments));
}

}  // namespace

void LowerBlocks(llvm::Module& module, std::vector<Kernel>& kernels) {
    struct Enqueue {
        llvm::CallInst* call;
        bool hasEvents;
        unsigned literalOperand;
        const Block* block;
    };

    // All blocks are found before any call is lowered, since only the calls lead from a nested block to its parent.
    std::map<const llvm::Function*, Block> blocks;
    std::vector<Enqueue> enqueues;
    for (const EnqueueForm& form : kEnqueueForms) {
        for (llvm::CallInst* call : CallsOf(module, form.name)) {
            std::set<const llvm::Value*> seen;
            const Kernel* parent = FindParent(*call, kernels, seen);
            // A call that no kernel reaches is left as it is.
            if (!parent) continue;

            const unsigned wrapperOperand = form.hasEvents ? 6 : 3;
            auto& wrapper = llvm::cast<llvm::Function>(*call->getArgOperand(wrapperOperand)->stripPointerCasts());
            // A wrapper that is enqueued several times gets one block kernel, named after the
            // parent found for its first call.
            const auto [entry, isNew] = blocks.try_emplace(&wrapper, DescribeBlock(wrapper));
            Block& block = entry->second;
            if (isNew) {
                // The new entry is already counted, so the first block gets 0.
                block.index = blocks.size() - 1;
                // Growing the vector may move its elements, so parent must not be used after this.
                kernels.push_back(
                    MakeBlockKernel(wrapper, block, parent->name + "_dispatch_" + std::to_string(block.index)));
            }
            enqueues.push_back({call, form.hasEvents, wrapperOperand + 1, &block});
        }
    }
    for (const Enqueue& enqueue : enqueues) {
        LowerEnqueue(*enqueue.call, enqueue.hasEvents, enqueue.literalOperand, *enqueue.block);
    }
}

}  // namespace sim::compiler
