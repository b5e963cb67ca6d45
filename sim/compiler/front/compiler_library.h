// What the three compiler libraries share: the exports "Register", "Create" and "Delete", and the step objects.
#pragma once

#include <span>

#include "program/formats/compiler_abi.h"

namespace sim::compiler {

// The steps that this library serves. Each library has its own definition.
std::span<const QUARN::StepCode> ServedSteps();

}  // namespace sim::compiler
