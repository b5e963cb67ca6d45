#include "program_data.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Operator.h>

#include "build_error.h"
#include "program/formats/device_binary_format.h"

namespace sim::compiler {
namespace {

using namespace QUARN;

constexpr uint64_t kMaxSurfaceSize = 1u << 30;

bool IsInInitializer(const llvm::Constant& value) {
    return llvm::any_of(value.users(), [](const llvm::User* user) {
        const auto* constant = llvm::dyn_cast<llvm::Constant>(user);
        return constant && (llvm::isa<llvm::GlobalVariable>(constant) || IsInInitializer(*constant));
    });
}

// What the compiler made by itself (literals, initial values of private arrays) needs no surface.
bool StaysInCode(const llvm::GlobalVariable& variable) {
    return variable.hasPrivateLinkage() && variable.isConstant() && !variable.getInitializer()->needsRelocation() &&
           !IsInInitializer(variable);
}

}  // namespace

ProgramData::ProgramData(const llvm::Module& module) : m_dataLayout(module.getDataLayout()) {
    for (const llvm::GlobalVariable& variable : module.globals()) {
        if (variable.isDeclaration()) throw BuildError("undefined variable '" + variable.getName().str() + "'");
        if (variable.getAddressSpace() == kLocalSpace || StaysInCode(variable)) continue;

        const InternalSurface surface = variable.getAddressSpace() == kGlobalSpace ? InternalSurface::ProgramGlobals
                                                                                   : InternalSurface::ProgramConstants;
        Bytes& content = m_contents[surface];
        const uint64_t offset = llvm::alignTo(content.size(), m_dataLayout.getPreferredAlign(&variable));
        const uint64_t end = offset + std::max<uint64_t>(m_dataLayout.getTypeAllocSize(variable.getValueType()), 1);
        if (end > kMaxSurfaceSize) throw BuildError("the program-scope variables are too large");
        m_locations[&variable] = {surface, uint32_t(offset)};
        content.resize(end);
    }
    for (const llvm::GlobalVariable& variable : module.globals()) {
        if (const auto location = Find(variable)) Store(*variable.getInitializer(), *location);
    }
}

std::optional<ProgramData::Location> ProgramData::Find(const llvm::GlobalVariable& variable) const {
    const auto found = m_locations.find(&variable);
    return found == m_locations.end() ? std::nullopt : std::optional(found->second);
}

std::vector<InternalSurface> ProgramData::PointerTargets() const {
    std::vector<InternalSurface> targets;
    for (const StoredPointer& pointer : m_pointers) targets.push_back(pointer.target);
    return targets;
}

void ProgramData::Store(const llvm::Constant& value, Location location) {
    if (value.isNullValue() || llvm::isa<llvm::UndefValue>(value)) return;

    uint8_t* bytes = &m_contents[location.surface][location.offset];
    llvm::Type* type = value.getType();
    if (const auto* data = llvm::dyn_cast<llvm::ConstantDataSequential>(&value)) {
        std::ranges::copy(data->getRawDataValues(), bytes);
    } else if (const auto* integer = llvm::dyn_cast<llvm::ConstantInt>(&value)) {
        llvm::StoreIntToMemory(integer->getValue(), bytes, m_dataLayout.getTypeStoreSize(type));
    } else if (const auto* real = llvm::dyn_cast<llvm::ConstantFP>(&value)) {
        llvm::StoreIntToMemory(real->getValueAPF().bitcastToAPInt(), bytes, m_dataLayout.getTypeStoreSize(type));
    } else if (llvm::isa<llvm::ConstantAggregate>(value)) {
        auto* record = llvm::dyn_cast<llvm::StructType>(type);
        for (unsigned index = 0; index < value.getNumOperands(); ++index) {
            const llvm::Constant& element = *value.getAggregateElement(index);
            const uint32_t offset = record ? m_dataLayout.getStructLayout(record)->getElementOffset(index)
                                           : index * m_dataLayout.getTypeAllocSize(element.getType()).getFixedSize();
            Store(element, {location.surface, location.offset + offset});
        }
    } else {
        StorePointer(value, location);
    }
}

void ProgramData::StorePointer(const llvm::Constant& value, Location location) {
    const llvm::Value* base = llvm::isa<llvm::PtrToIntOperator>(value) ? value.getOperand(0) : &value;
    llvm::APInt offset(32, 0);
    if (base->getType()->isPointerTy()) base = base->stripAndAccumulateConstantOffsets(m_dataLayout, offset, true);

    if (const auto* variable = llvm::dyn_cast<llvm::GlobalVariable>(base); variable && Find(*variable)) {
        const Location target = *Find(*variable);
        offset += target.offset;
        m_pointers.push_back({location, target.surface});
    } else if (llvm::Operator::getOpcode(base) == llvm::Instruction::IntToPtr &&
               llvm::isa<llvm::ConstantInt>(llvm::cast<llvm::User>(base)->getOperand(0))) {
        offset += llvm::cast<llvm::ConstantInt>(llvm::cast<llvm::User>(base)->getOperand(0))->getZExtValue();
    } else if (!llvm::isa<llvm::ConstantPointerNull>(base)) {
        throw BuildError("a program-scope variable has an initial value that is not a constant or an address");
    }
    llvm::StoreIntToMemory(offset, &m_contents[location.surface][location.offset], sizeof(uint32_t));
}

Bytes ProgramData::PatchList() const {
    const auto header = [](ProgramToken kind, uint32_t size) { return PatchTokenHeader{uint32_t(kind), size}; };

    Bytes list;
    for (const auto& [surface, content] : m_contents) {
        const uint32_t size = content.size();
        bool zeroInitialized = false;
        if (surface == InternalSurface::ProgramGlobals) {
            zeroInitialized = std::ranges::count(content, 0) == std::ssize(content);
            AppendRecord(list, GlobalSurfaceToken{header(ProgramToken::GlobalSurface, sizeof(GlobalSurfaceToken)),
                                                  zeroInitialized, 0, size});
        } else {
            AppendRecord(list, ConstantSurfaceToken{header(ProgramToken::ConstantSurface, sizeof(ConstantSurfaceToken)),
                                                    0, size});
        }
        if (!zeroInitialized) AppendBytes(list, content);
    }
    for (const auto& [location, target] : m_pointers) {
        const ProgramToken kind = location.surface == InternalSurface::ProgramGlobals ? ProgramToken::GlobalPointer
                                                                                      : ProgramToken::ConstantPointer;
        AppendRecord(list, ProgramPointerToken{.header = header(kind, sizeof(ProgramPointerToken)),
                                               .offset = location.offset,
                                               .targetIsConstant = target == InternalSurface::ProgramConstants});
    }
    return list;
}

}  // namespace sim::compiler
