// The program-scope variables of a module, laid out in one constant and one global surface.
#pragma once

#include "kernel_layout.h"

namespace llvm {
class Constant;
class DataLayout;
class GlobalVariable;
}  // namespace llvm

namespace sim::compiler {

class ProgramData {
public:
    struct Location {
        InternalSurface surface;
        uint32_t offset;
    };

    explicit ProgramData(const llvm::Module& module);

    // Nothing for __local variables and for the constants that stay in the code block.
    std::optional<Location> Find(const llvm::GlobalVariable& variable) const;
    // The surfaces that pointers stored in the program's variables lead to.
    std::vector<InternalSurface> PointerTargets() const;

    Bytes PatchList() const;

private:
    struct StoredPointer {
        Location location;
        InternalSurface target;
    };

    void Store(const llvm::Constant& value, Location location);
    void StorePointer(const llvm::Constant& value, Location location);

    const llvm::DataLayout& m_dataLayout;
    std::map<const llvm::GlobalVariable*, Location> m_locations;
    std::map<InternalSurface, Bytes> m_contents;
    std::vector<StoredPointer> m_pointers;
};

}  // namespace sim::compiler
