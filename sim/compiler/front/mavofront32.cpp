// The front end.
#include "compiler_library.h"

std::span<const QUARN::StepCode> sim::compiler::ServedSteps() {
    using enum QUARN::CodeKind;
    // Bitcode is both a result and an input: Source or Container becomes Bitcode in one step, and
    // a second step takes Bitcode to BackEndIl.
    static constexpr QUARN::StepCode kSteps[] = {MakeStepCode(Source, FrontEndIr), MakeStepCode(Source, Bitcode),
                                                 MakeStepCode(Container, Bitcode), MakeStepCode(Container, LibraryIr),
                                                 MakeStepCode(Bitcode, BackEndIl), MakeStepCode(FrontEndIr, BackEndIl)};
    return kSteps;
}
