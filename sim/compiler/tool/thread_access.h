// Emits the loads by which a kernel's entry function reads its thread record and what the record points to.
#pragma once

#include "ir_utilities.h"
#include "kernel_layout.h"
#include "sim/compiler/kernel_abi.h"

namespace sim::compiler {

class ThreadAccess {
public:
    // Code goes wherever `builder` stands, which must be inside `entry`.
    ThreadAccess(llvm::IRBuilder<>& builder, llvm::Function& entry) : m_builder(builder), m_record(entry.getArg(0)) {}

    llvm::Value* Record() const { return m_record; }

    // Nothing that is read through these changes while the thread runs.
    llvm::Value* Load(llvm::Type* type, llvm::Value* base, llvm::Value* offset) const {
        llvm::Value* address = m_builder.CreateBitCast(Advance(base, offset), type->getPointerTo());
        llvm::LoadInst* load = m_builder.CreateAlignedLoad(type, address, llvm::Align(1));
        load->setMetadata(llvm::LLVMContext::MD_invariant_load, llvm::MDNode::get(m_builder.getContext(), {}));
        return load;
    }
    llvm::Value* Load(llvm::Type* type, llvm::Value* base, uint32_t offset) const {
        return Load(type, base, m_builder.getInt32(offset));
    }

    llvm::Value* Word(uint32_t field) const { return Load(m_builder.getInt32Ty(), m_record, field); }
    llvm::Value* Pointer(uint32_t field) const { return Load(m_builder.getInt8PtrTy(), m_record, field); }

    llvm::Value* CrossThreadData() const { return Pointer(offsetof(abi::ThreadRecord, crossThreadData)); }
    llvm::Value* CrossThreadWord(uint32_t offset) const {
        return Load(m_builder.getInt32Ty(), CrossThreadData(), offset);
    }

    llvm::Value* SurfaceState(llvm::Value* binding) const {
        llvm::Value* table = Pointer(offsetof(abi::ThreadRecord, bindingTable));
        return Advance(Pointer(offsetof(abi::ThreadRecord, surfaceStateBase)),
                       Load(m_builder.getInt32Ty(), table, Words(binding)));
    }

    llvm::Value* SurfaceAddress(const Place& surface) const {
        constexpr uint32_t kKov7BaseAddressOffset = 4;
        llvm::Type* pointer = m_builder.getInt8PtrTy();
        return surface.crossThreadOffset
                   ? Load(pointer, CrossThreadData(), *surface.crossThreadOffset)
                   : Load(pointer, SurfaceState(m_builder.getInt32(surface.binding)), kKov7BaseAddressOffset);
    }

    llvm::Value* LowestLane(llvm::Value* mask) const {
        return m_builder.CreateBinaryIntrinsic(llvm::Intrinsic::cttz, mask, m_builder.getTrue());
    }

    llvm::Value* Advance(llvm::Value* base, llvm::Value* bytes) const {
        return m_builder.CreateGEP(m_builder.getInt8Ty(), base, bytes);
    }
    llvm::Value* Advance(llvm::Value* base, uint32_t bytes) const { return Advance(base, m_builder.getInt32(bytes)); }
    llvm::Value* Words(llvm::Value* count) const {
        return m_builder.CreateMul(count, m_builder.getInt32(sizeof(uint32_t)));
    }

private:
    llvm::IRBuilder<>& m_builder;
    llvm::Value* m_record;
};

}  // namespace sim::compiler
