// The graphics compiler, which goes from the front end's output straight to a device binary.
#include "compiler_library.h"

std::span<const QUARN::StepCode> sim::compiler::ServedSteps() {
    using enum QUARN::CodeKind;
    static constexpr QUARN::StepCode kSteps[] = {MakeStepCode(FrontEndIr, DeviceBinary),
                                                 MakeStepCode(Bitcode, DeviceBinary)};
    return kSteps;
}
