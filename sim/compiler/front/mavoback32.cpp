// The back end.
#include "compiler_library.h"

std::span<const QUARN::StepCode> sim::compiler::ServedSteps() {
    using enum QUARN::CodeKind;
    // The array is static, so the returned span stays valid after the call.
    static constexpr QUARN::StepCode kSteps[] = {MakeStepCode(BackEndIl, DeviceBinary)};
    return kSteps;
}
