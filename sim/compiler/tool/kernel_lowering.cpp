#include "kernel_lowering.h"

#include <llvm/IR/IntrinsicInst.h>
#include <llvm/Transforms/Utils/Cloning.h>

#include "build_error.h"
#include "intrinsic_lowering.h"
#include "thread_access.h"

namespace sim::compiler {
namespace {

using abi::ThreadRecord;

constexpr uint64_t kMaxStackData = 256;
constexpr uint64_t kMaxDataSize = 1u << 30;

// Places variables one after another.
struct DataArea {
    uint32_t Add(uint64_t variableSize, llvm::Align variableAlignment) {
        const uint64_t offset = llvm::alignTo(size, variableAlignment);
        size = offset + variableSize;
        alignment = std::max(alignment, variableAlignment);
        if (size > kMaxDataSize) throw BuildError("a kernel's variables are too large");
        return offset;
    }
    uint32_t PaddedSize() const { return llvm::alignTo(size, alignment); }

    uint64_t size = 0;
    llvm::Align alignment;
};

class EntryBuilder {
public:
    EntryBuilder(const Kernel& kernel, KernelLayout& layout, const ProgramData& programData)
        : m_kernel(kernel),
          m_layout(layout),
          m_programData(programData),
          m_builder(kernel.function->getContext()),
          m_entry(DeclareEntry()),
          m_thread(m_builder, m_entry) {}

    llvm::Function& Build() {
        llvm::LLVMContext& context = m_entry.getContext();
        auto* prologue = llvm::BasicBlock::Create(context, "prologue", &m_entry);
        auto* loop = llvm::BasicBlock::Create(context, "lane", &m_entry);
        auto* exit = llvm::BasicBlock::Create(context, "exit", &m_entry);

        m_builder.SetInsertPoint(prologue);
        LocateVariables();
        std::vector<llvm::Value*> arguments;
        for (const llvm::Argument& parameter : m_kernel.function->args()) arguments.push_back(LoadArgument(parameter));
        llvm::Value* lanes = m_builder.CreateAnd(m_thread.Word(offsetof(ThreadRecord, runMask)),
                                                 llvm::maskTrailingOnes<uint32_t>(m_kernel.simdSize));
        m_builder.CreateCondBr(m_builder.CreateIsNull(lanes), exit, loop);

        m_builder.SetInsertPoint(loop);
        llvm::PHINode* pending = m_builder.CreatePHI(lanes->getType(), 2);
        llvm::Value* lane = m_thread.LowestLane(pending);
        llvm::CallInst* body = m_builder.CreateCall(m_kernel.function, arguments);
        body->setAttributes(m_kernel.function->getAttributes());
        llvm::Value* rest = m_builder.CreateAnd(pending, m_builder.CreateSub(pending, m_builder.getInt32(1)));
        m_builder.CreateCondBr(m_builder.CreateIsNull(rest), exit, loop);
        pending->addIncoming(lanes, prologue);
        pending->addIncoming(rest, loop);

        m_builder.SetInsertPoint(exit);
        m_builder.CreateRetVoid();

        llvm::InlineFunctionInfo inlining;
        llvm::InlineFunction(*body, inlining);
        m_entry.setSubprogram(m_kernel.function->getSubprogram());
        m_kernel.function->setSubprogram(nullptr);

        for (llvm::Instruction& instruction : llvm::instructions(m_entry)) {
            for (llvm::Use& operand : instruction.operands()) {
                if (llvm::Value* address = m_addresses.lookup(operand)) operand = address;
            }
        }
        LowerIntrinsics(m_kernel, m_layout, m_entry, lane);
        return m_entry;
    }

private:
    llvm::Function& DeclareEntry() {
        auto* type = llvm::FunctionType::get(m_builder.getVoidTy(), {m_builder.getInt8PtrTy()}, false);
        auto* entry = llvm::Function::Create(type, llvm::Function::ExternalLinkage, "entry." + m_kernel.name,
                                             m_kernel.function->getParent());
        entry->setDSOLocal(true);
        entry->setDoesNotThrow();
        entry->addDereferenceableParamAttr(0, sizeof(ThreadRecord));
        // A code block imports nothing and holds no absolute address; a Windows caller aligns its stack to 4 bytes
        // only.
        entry->addFnAttr("no-builtins");
        entry->addFnAttr("no-jump-tables", "true");
        entry->addFnAttr("probe-stack", "inline-asm");
        entry->addFnAttr("stackrealign");
        return *entry;
    }

    void LocateVariables() {
        for (llvm::Instruction& instruction : llvm::instructions(*m_kernel.function)) {
            for (llvm::Value* operand : instruction.operands()) {
                if (auto* constant = llvm::dyn_cast<llvm::Constant>(operand)) Locate(*constant);
            }
        }
        // The runtime aligns the offsets of __local arguments as if nothing came before them.
        for (const Argument& argument : m_kernel.arguments) {
            if (argument.kind != ArgumentKind::LocalMemory) continue;
            m_localData.Add(0, llvm::Align(std::max<uint32_t>(argument.alignment, sizeof(uint32_t))));
        }
        m_layout.traits.staticLocalSize = m_localData.size;
    }

    // The run-time value of a constant that is built on a variable's address; null for any other constant.
    llvm::Value* Locate(llvm::Constant& constant) {
        if (const auto found = m_addresses.find(&constant); found != m_addresses.end()) return found->second;

        llvm::Value* value = nullptr;
        if (auto* variable = llvm::dyn_cast<llvm::GlobalVariable>(&constant)) {
            value = LocateVariable(*variable);
        } else if (llvm::isa<llvm::ConstantExpr, llvm::ConstantAggregate>(constant)) {
            std::vector<llvm::Value*> operands;
            for (llvm::Value* operand : constant.operands()) {
                llvm::Value* located = Locate(llvm::cast<llvm::Constant>(*operand));
                operands.push_back(located ? located : operand);
            }
            if (!std::equal(operands.begin(), operands.end(), constant.value_op_begin())) {
                value = Rebuild(constant, operands);
            }
        }
        return m_addresses[&constant] = value;
    }

    llvm::Value* LocateVariable(const llvm::GlobalVariable& variable) {
        llvm::Value* address = nullptr;
        if (variable.getAddressSpace() == kLocalSpace) {
            const llvm::DataLayout& dataLayout = variable.getParent()->getDataLayout();
            const llvm::Align alignment =
                dataLayout.getValueOrABITypeAlignment(variable.getAlign(), variable.getValueType());
            address = m_thread.Advance(
                LocalMemory(), m_localData.Add(dataLayout.getTypeAllocSize(variable.getValueType()), alignment));
        } else if (const auto location = m_programData.Find(variable)) {
            address = m_thread.Advance(m_thread.SurfaceAddress(m_layout.Surface(location->surface)), location->offset);
            for (const InternalSurface target : m_programData.PointerTargets()) m_layout.Surface(target);
        }
        return address ? Reinterpret(m_builder, address, variable.getType()) : nullptr;
    }

    llvm::Value* Rebuild(llvm::Constant& constant, const std::vector<llvm::Value*>& operands) {
        if (auto* expression = llvm::dyn_cast<llvm::ConstantExpr>(&constant)) {
            llvm::Instruction* instruction = expression->getAsInstruction();
            for (unsigned index = 0; index < operands.size(); ++index) instruction->setOperand(index, operands[index]);
            return m_builder.Insert(instruction);
        }
        llvm::Value* aggregate = llvm::UndefValue::get(constant.getType());
        for (unsigned index = 0; index < operands.size(); ++index) {
            aggregate = constant.getType()->isVectorTy()
                            ? m_builder.CreateInsertElement(aggregate, operands[index], index)
                            : m_builder.CreateInsertValue(aggregate, operands[index], index);
        }
        return aggregate;
    }

    llvm::Value* LoadArgument(const llvm::Argument& parameter) {
        const Place& place = m_layout.ArgumentPlace(parameter.getArgNo());
        llvm::Value* value = nullptr;
        switch (m_kernel.arguments[parameter.getArgNo()].kind) {
        case ArgumentKind::Value:
            if (!parameter.hasByValAttr()) {
                return m_thread.Load(parameter.getType(), m_thread.CrossThreadData(), *place.crossThreadOffset);
            }
            value = m_thread.Advance(m_thread.CrossThreadData(), *place.crossThreadOffset);
            break;
        case ArgumentKind::LocalMemory:
            value = m_thread.Advance(m_thread.Advance(LocalMemory(), m_layout.traits.staticLocalSize),
                                     m_thread.CrossThreadWord(*place.crossThreadOffset));
            break;
        case ArgumentKind::Image: value = m_builder.getInt32(place.binding); break;
        case ArgumentKind::Sampler: value = m_builder.getInt32(place.SamplerHandle()); break;
        case ArgumentKind::Buffer:
        case ArgumentKind::ConstantBuffer:
        case ArgumentKind::DeviceQueue: value = m_thread.SurfaceAddress(place); break;
        }
        return Reinterpret(m_builder, value, parameter.getType());
    }

    llvm::Value* LocalMemory() { return m_thread.Pointer(offsetof(ThreadRecord, localMemory)); }

    const Kernel& m_kernel;
    KernelLayout& m_layout;
    const ProgramData& m_programData;
    llvm::IRBuilder<> m_builder;
    llvm::Function& m_entry;
    ThreadAccess m_thread;
    DataArea m_localData;
    llvm::DenseMap<const llvm::Value*, llvm::Value*> m_addresses;
};

void MovePrivateData(const Kernel& kernel, KernelLayout& layout, llvm::Function& entry) {
    DataArea area;
    std::vector<std::pair<llvm::AllocaInst*, uint32_t>> variables;
    for (llvm::AllocaInst* variable : InstructionsOf<llvm::AllocaInst>(entry)) {
        const auto bits = variable->getAllocationSizeInBits(entry.getParent()->getDataLayout());
        if (!bits) throw BuildError("kernel '" + kernel.name + "' has a variable of unknown size");
        variables.emplace_back(variable, area.Add(bits->getFixedSize() / 8, variable->getAlign()));
    }
    // A kernel that asks for the space of a pointer keeps every variable here, where the address alone tells a private
    // one from any other, whichever item made it. Each thread and fiber has a stack of its own, anywhere.
    if (area.size == 0 || (area.size <= kMaxStackData && !layout.traits.readsPrivateAddresses)) return;
    layout.traits.privateSize = area.PaddedSize();

    // The lanes of one call run one after another, so they can all use the place of the first.
    llvm::IRBuilder<> builder(&entry.front().front());
    const ThreadAccess thread(builder, entry);
    llvm::Value* firstItem =
        builder.CreateMul(thread.Word(offsetof(ThreadRecord, hardwareThreadId)), builder.getInt32(kernel.simdSize));
    llvm::Value* item = builder.CreateAdd(firstItem, thread.LowestLane(thread.Word(offsetof(ThreadRecord, runMask))));
    llvm::Value* base = thread.Advance(thread.SurfaceAddress(layout.Surface(InternalSurface::Private)),
                                       builder.CreateMul(item, builder.getInt32(layout.traits.privateSize)));
    for (const auto& [variable, offset] : variables) {
        variable->replaceAllUsesWith(Reinterpret(builder, thread.Advance(base, offset), variable->getType()));
    }
    for (const auto& [variable, offset] : variables) variable->eraseFromParent();
    for (llvm::CallInst* call : InstructionsOf<llvm::CallInst>(entry)) {
        if (call->isLifetimeStartOrEnd()) call->eraseFromParent();
    }
}

// A division by zero, or of the lowest integer by -1, has an unspecified result but raises no exception.
void GuardDivisions(llvm::Function& entry) {
    for (llvm::BinaryOperator* division : InstructionsOf<llvm::BinaryOperator>(entry)) {
        if (!division->isIntDivRem()) continue;
        llvm::IRBuilder<> builder(division);
        llvm::Type* type = division->getType();
        llvm::Value* divisor = division->getOperand(1);
        llvm::Value* traps = builder.CreateIsNull(divisor);
        if (division->getOpcode() == llvm::Instruction::SDiv || division->getOpcode() == llvm::Instruction::SRem) {
            llvm::Value* byMinusOne = builder.CreateICmpEQ(divisor, llvm::Constant::getAllOnesValue(type));
            if (byMinusOne != llvm::Constant::getNullValue(byMinusOne->getType())) {
                llvm::Value* lowest =
                    llvm::ConstantInt::get(type, llvm::APInt::getSignedMinValue(type->getScalarSizeInBits()));
                traps = builder.CreateOr(
                    traps, builder.CreateAnd(byMinusOne, builder.CreateICmpEQ(division->getOperand(0), lowest)));
            }
        }
        division->setOperand(1, builder.CreateSelect(traps, llvm::ConstantInt::get(type, 1), divisor));
    }
}

// A buffer over the application's memory need not be aligned for the vectors in it, and aligned SSE moves would trap.
void RelaxAlignments(llvm::Function& entry) {
    const auto relax = [](llvm::MaybeAlign alignment) { return std::min(alignment.valueOrOne(), llvm::Align(4)); };
    for (llvm::Instruction& instruction : llvm::instructions(entry)) {
        if (instruction.isAtomic()) continue;
        if (auto* load = llvm::dyn_cast<llvm::LoadInst>(&instruction)) load->setAlignment(relax(load->getAlign()));
        if (auto* store = llvm::dyn_cast<llvm::StoreInst>(&instruction)) store->setAlignment(relax(store->getAlign()));
        if (auto* fill = llvm::dyn_cast<llvm::MemIntrinsic>(&instruction)) {
            fill->setDestAlignment(relax(fill->getDestAlign()));
        }
        if (auto* copy = llvm::dyn_cast<llvm::MemTransferInst>(&instruction)) {
            copy->setSourceAlignment(relax(copy->getSourceAlign()));
        }
    }
}

}  // namespace

llvm::Function& CreateEntry(const Kernel& kernel, KernelLayout& layout, const ProgramData& programData) {
    return EntryBuilder(kernel, layout, programData).Build();
}

void FinishEntry(const Kernel& kernel, KernelLayout& layout, llvm::Function& entry) {
    MovePrivateData(kernel, layout, entry);
    GuardDivisions(entry);
    RelaxAlignments(entry);
}

}  // namespace sim::compiler
