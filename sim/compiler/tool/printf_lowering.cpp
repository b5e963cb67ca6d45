#include "printf_lowering.h"

#include <llvm/Analysis/ValueTracking.h>

#include "build_error.h"
#include "ir_utilities.h"
#include "kernel.h"

namespace sim::compiler {
namespace {

enum class Tag : uint32_t { Int = 3, Float = 4, String = 5, Long = 6 };

// The runtime prints nothing for a string that it does not know.
constexpr uint32_t kUnknownString = 0xFFFFFFFE;

struct Conversion {
    char letter;
    unsigned elementCount = 1;
    bool isLong;
};

std::vector<Conversion> ParseFormat(llvm::StringRef format) {
    constexpr unsigned kMaxElementCount = 16;
    std::vector<Conversion> conversions;
    while (format.contains('%')) {
        format = format.split('%').second;
        const size_t end = format.find_first_of("aAdiufFeEgGxXoscpn%");
        if (end == llvm::StringRef::npos) break;

        const llvm::StringRef specification = format.take_front(end);
        Conversion conversion{.letter = format[end],
                              .isLong = specification.endswith("l") && !specification.endswith("hl")};
        if (specification.contains('v')) specification.split('v').second.consumeInteger(10, conversion.elementCount);
        conversion.elementCount = std::min(conversion.elementCount, kMaxElementCount);
        if (conversion.letter != '%') conversions.push_back(conversion);
        format = format.drop_front(end + 1);
    }
    return conversions;
}

// The runtime reads escape sequences in a format, which Clang has already resolved.
std::string EscapeBackslashes(llvm::StringRef format) {
    std::string escaped;
    for (const char character : format) escaped.append(character == '\\' ? 2 : 1, character);
    return escaped;
}

class PrintfLowering {
public:
    explicit PrintfLowering(llvm::Module& module) : m_module(module), m_builder(module.getContext()) {}

    std::vector<std::string> Run() {
        for (llvm::CallInst* call : CallsOf(m_module, "printf")) Lower(*call);
        return std::move(m_strings);
    }

private:
    void Lower(llvm::CallInst& call) {
        llvm::StringRef format;
        if (call.arg_empty() || !llvm::getConstantStringInfo(call.getArgOperand(0), format)) {
            throw BuildError("the format of a printf call is not a string literal");
        }
        m_builder.SetInsertPoint(&call);
        m_record = {Intern(EscapeBackslashes(format))};

        // The runtime reads one element for each that the format names, whatever the call passes.
        unsigned next = 1;
        for (const Conversion& conversion : ParseFormat(format)) {
            llvm::Value* argument = next < call.arg_size() ? call.getArgOperand(next++) : m_builder.getInt32(0);
            const auto* vector = llvm::dyn_cast<llvm::FixedVectorType>(argument->getType());
            for (unsigned element = 0; element < conversion.elementCount; ++element) {
                AppendElement(
                    conversion,
                    vector ? m_builder.CreateExtractElement(argument, element % vector->getNumElements()) : argument);
            }
        }

        llvm::Type* word = m_builder.getInt32Ty();
        llvm::Type* recordType = llvm::ArrayType::get(word, m_record.size());
        llvm::Value* record = m_builder.CreateBitCast(CreateVariable(m_builder, recordType), word->getPointerTo());
        m_builder.CreateLifetimeStart(record);
        for (unsigned index = 0; index < m_record.size(); ++index) {
            m_builder.CreateStore(m_record[index], m_builder.CreateConstGEP1_32(word, record, index));
        }
        llvm::Value* result =
            CallByName(m_builder, "__append_printf_record", word, {record, m_builder.getInt32(m_record.size())});
        m_builder.CreateLifetimeEnd(record);
        ReplaceCall(call, result);
    }

    void AppendElement(const Conversion& conversion, llvm::Value* value) {
        llvm::Type* word = m_builder.getInt32Ty();
        if (value->getType()->isFloatingPointTy()) {
            return Append(Tag::Float,
                          {m_builder.CreateBitCast(m_builder.CreateFPCast(value, m_builder.getFloatTy()), word)});
        }
        if (value->getType()->isPointerTy()) {
            if (conversion.letter == 's') return Append(Tag::String, {StringIndex(value)});
            value = m_builder.CreatePtrToInt(value, word);
        }
        if (!value->getType()->isIntegerTy()) throw BuildError("printf cannot print an argument of this type");

        const bool isSigned = conversion.letter == 'd' || conversion.letter == 'i';
        value = m_builder.CreateIntCast(value, m_builder.getInt64Ty(), isSigned);
        llvm::Value* low = m_builder.CreateTrunc(value, word);
        if (!conversion.isLong) return Append(Tag::Int, {low});
        Append(Tag::Long, {low, m_builder.CreateTrunc(m_builder.CreateLShr(value, 32), word)});
    }

    void Append(Tag tag, std::initializer_list<llvm::Value*> words) {
        m_record.push_back(m_builder.getInt32(static_cast<uint32_t>(tag)));
        m_record.insert(m_record.end(), words);
    }

    // A pointer that is only known at run time is compared with every string of the program.
    llvm::Value* StringIndex(llvm::Value* pointer) {
        llvm::StringRef text;
        if (llvm::getConstantStringInfo(pointer, text)) return Intern(text.str());

        llvm::Value* index = m_builder.getInt32(kUnknownString);
        for (llvm::GlobalVariable& variable : m_module.globals()) {
            if (variable.getAddressSpace() != kConstantSpace || !llvm::getConstantStringInfo(&variable, text)) continue;
            llvm::Value* same = m_builder.CreateICmpEQ(pointer, Reinterpret(m_builder, &variable, pointer->getType()));
            index = m_builder.CreateSelect(same, Intern(text.str()), index);
        }
        return index;
    }

    llvm::Value* Intern(const std::string& text) {
        const size_t index = llvm::find(m_strings, text) - m_strings.begin();
        if (index == m_strings.size()) m_strings.push_back(text);
        return m_builder.getInt32(index);
    }

    llvm::Module& m_module;
    llvm::IRBuilder<> m_builder;
    std::vector<std::string> m_strings;
    std::vector<llvm::Value*> m_record;
};

}  // namespace

std::vector<std::string> LowerPrintf(llvm::Module& module) { return PrintfLowering(module).Run(); }

}  // namespace sim::compiler
