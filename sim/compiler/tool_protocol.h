// How the compiler libraries call the tool that does their work:
//
//   mavocc translate <directory> <step code> <family> <product family> <stepping> <options> <internal options>
//
// The input and the results are files in the private directory. The exit code is 0 or kToolRefusedInput; any other
// means that the tool broke down.
#pragma once

namespace sim::compiler {

inline constexpr char kToolInputFile[] = "input";
inline constexpr char kToolOutputFile[] = "output";  // written last, and only on success
inline constexpr char kToolDebugDataFile[] = "debug-data";
inline constexpr char kToolLogFile[] = "log";

inline constexpr int kToolRefusedInput = 1;

}  // namespace sim::compiler
