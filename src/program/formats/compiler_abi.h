// The binary interface between the runtime and the compiler libraries of the driver package.
// It depends on the standard library only, because both sides compile it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QUARN {

inline constexpr int32_t kCompilerInterfaceVersion = 1005;

// The forms that a program passes through on its way to a device binary.
enum class CodeKind : uint16_t {
    None = 0,
    Source = 1,      // OpenCL C text
    FrontEndIr = 3,  // front-end output of a profiled build
    Bitcode = 4,     // LLVM bitcode of a compiled object or a linked program
    BackEndIl = 5,   // the listing that the back end translates
    DeviceBinary = 8,
    LibraryIr = 9,
    Container = 10,  // a program-binary container with the inputs of a compile or a link
};

// Names a translation from one form to another.
using StepCode = uint32_t;

constexpr StepCode MakeStepCode(CodeKind input, CodeKind output) {
    return static_cast<StepCode>(input) | static_cast<StepCode>(output) << 16;
}

// The profiling configuration of one kernel, as the compiler receives it.
struct KernelProfileRecord {
    static constexpr uint32_t kMaxPoints = 26;

    uint32_t configuration;
    uint32_t kernelId;
    uint32_t pointCount;
    uint32_t instructionIndexes[kMaxPoints];
    uint32_t pointKinds[kMaxPoints];
    uint32_t passThrough[5];
    const char* kernelName;  // null when the configuration names no kernel
};

struct CompilerRegisterInfo {
    int32_t interfaceVersion;
    uint32_t stepCodeCount;
    StepCode* stepCodes;  // null on the first call; the second call fills the array
};

// Addresses inside the adapter information that the kernel-mode driver returned.
struct CompilerPlatformPointers {
    const void* platformInfo;
    const void* skuFeatureTable;
    const void* workaroundTable;
    const void* topology;
};

struct CompilerCreateInfo {
    StepCode stepCode;
    uint32_t platformCount;  // always 1
    const CompilerPlatformPointers* platform;
};

// The sizes of both option texts count the terminating NUL.
struct CompilerInputDesc {
    const void* input;
    uint32_t inputSize;
    const char* options;
    uint32_t optionsSize;
    const char* internalOptions;  // null when there are none
    uint32_t internalOptionsSize;
    const KernelProfileRecord* profileRecords;
    uint32_t profileRecordCount;
};

// Zeroed by the runtime, filled by Translate; what it points to is the library's until FreeOutput.
struct CompilerOutputDesc {
    void* output;
    uint32_t outputSize;
    char* buildLog;  // NUL-terminated, or null
    uint32_t reservedForLibrary;
    void* debugData;
    uint32_t debugDataSize;
};

// One entry of the back end's table of instruction names.
struct InstructionName {
    uint32_t opcode;
    const char* name;
};

// One translation step of a library. It has exactly these four virtual slots, so no virtual
// destructor: the library destroys the object in its "Delete". Every result is 1 for success.
class CompilerStepInterface {
public:
    virtual uint8_t Translate(const CompilerInputDesc* input, CompilerOutputDesc* output) = 0;
    virtual uint8_t FreeOutput(CompilerOutputDesc* output) = 0;
    virtual uint8_t GetTable(void* buffer, uint32_t size) = 0;
    virtual uint8_t GetTableSize(uint32_t* entryCount, uint32_t* entrySize) = 0;

protected:
    ~CompilerStepInterface() = default;
};

// The exports "Register", "Create" and "Delete" of every compiler library.
using CompilerRegisterFunction = void (*)(CompilerRegisterInfo*);
using CompilerCreateFunction = CompilerStepInterface* (*)(CompilerCreateInfo*);
using CompilerDeleteFunction = void (*)(CompilerStepInterface*);

// Only 32-bit code exchanges these records; 64-bit tools include the header for CodeKind.
#if UINTPTR_MAX == UINT32_MAX
static_assert(sizeof(KernelProfileRecord) == 244);
static_assert(sizeof(CompilerRegisterInfo) == 12);
static_assert(sizeof(CompilerPlatformPointers) == 16);
static_assert(sizeof(CompilerCreateInfo) == 12);
static_assert(sizeof(CompilerInputDesc) == 32);
static_assert(sizeof(CompilerOutputDesc) == 24);
static_assert(sizeof(InstructionName) == 8);
#endif

}  // namespace QUARN
