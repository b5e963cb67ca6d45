// What reaches the compiler libraries, and what the settings change about programs and built-in kernels.

#include <fstream>
#include <set>

#include "builtins/embedded_programs.h"
#include "program/compiler_dump.h"
#include "program/compiler_library.h"
#include "program/device_binary.h"
#include "shared/source/context.h"
#include "sim/driver/control.h"
#include "sim/win32/control.h"
#include "support/programs.h"
#include "support/scratch_directory.h"
#include "support/start_up.h"

namespace quarn_test {
namespace {

using namespace QUARN;
using namespace std::string_literals;
using Steps = std::vector<uint32_t>;

// Stands between the runtime and the libraries, and notes what passes.
class Spy final : public CompilerStepInterface {
public:
    struct Call {
        StepCode step;
        std::string options;  // both with the size that the runtime gave
        std::string internalOptions;
    };

    // Must run before the platform opens its compilers. The real libraries are opened first,
    // because after the overrides any library opened would hand out spies, and a spy would then
    // wrap another spy.
    static void Install() {
        for (const char* name : {"mavofront32.dll", "mavoback32.dll", "mavocomp32.dll"}) {
            libraries.push_back(COCLCompilerLibrary::Open(name).release());
        }
        sim::win32::OverrideExport("Create", reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&Create)));
        sim::win32::OverrideExport("Delete", reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&Delete)));
    }

    // Empties the record, so each call returns the steps since the previous one. The options noted
    // with them are dropped, and a test that wants those has to read calls first.
    static Steps TakeSteps() {
        Steps steps;
        for (const Call& call : std::exchange(calls, {})) steps.push_back(call.step);
        return steps;
    }

    static inline std::vector<Call> calls;
    // Nothing resets these counters. ExpectChains demands 0 at its start and leaves a higher
    // number behind, so the tests that use it cannot share one process.
    static inline int created = 0;
    // Raised by each Translate, even one that fails, and lowered by each FreeOutput, so 0 at the
    // end means that the runtime gave back the output of failed steps too.
    static inline int liveOutputs = 0;

private:
    Spy(StepCode step, CompilerStepInterface* real) : m_step(step), m_real(real) {}

    // Asks the real libraries in the order they were opened and wraps the first interface offered
    // for the step. Requests that no library can serve are counted as well and get null.
    static CompilerStepInterface* Create(CompilerCreateInfo* info) {
        ++created;
        for (COCLCompilerLibrary* library : libraries) {
            if (CompilerStepInterface* real = library->GetInterface(info->stepCode)) {
                return new Spy(info->stepCode, real);
            }
        }
        return nullptr;
    }
    // Frees the wrapper and leaves the real interface alone.
    static void Delete(CompilerStepInterface* spy) { delete static_cast<Spy*>(spy); }

    // Notes the call before passing it on, so steps that fail are recorded too. Internal options
    // may be null and then count as empty.
    uint8_t Translate(const CompilerInputDesc* input, CompilerOutputDesc* output) override {
        calls.push_back(
            {m_step,
             {input->options, input->optionsSize},
             input->internalOptions ? std::string(input->internalOptions, input->internalOptionsSize) : ""});
        ++liveOutputs;
        return m_real->Translate(input, output);
    }
    uint8_t FreeOutput(CompilerOutputDesc* output) override {
        --liveOutputs;
        return m_real->FreeOutput(output);
    }
    uint8_t GetTable(void*, uint32_t) override { return 0; }
    uint8_t GetTableSize(uint32_t*, uint32_t*) override { return 0; }

    // Never destroyed: the platform unloads its spies after this file's globals are gone.
    static inline std::vector<COCLCompilerLibrary*>& libraries = *new std::vector<COCLCompilerLibrary*>;
    const StepCode m_step;
    CompilerStepInterface* const m_real;
};

// The parameters are the steps expected after the front end, which depend on the compiler
// selected. The helper puts the first step before them: 0x40001 with {0x50004, 0x80005} gives all
// three steps of a build from source.
void ExpectChains(const Steps& fromBitcode, const Steps& fromFrontEndIr) {
    const auto after = [](uint32_t first, Steps rest) {
        rest.insert(rest.begin(), first);
        return rest;
    };
    Spy::Install();
    const Harness harness;
    EXPECT_EQ(Spy::created, 0) << "a context needs no compiler";

    const Owned<cl_program> program = harness.BuildProgram(kStoreSource, "-DVALUE=2");
    EXPECT_EQ(Spy::TakeSteps(), after(0x40001, fromBitcode));
    // The binary is loaded and run to show that the spied chain gives working code: the value 2
    // comes from the build's -DVALUE.
    EXPECT_EQ(RunStore(harness, Load(harness.context, BinaryOf(program)).program), 2);

    ASSERT_CL(Compile(program, "-DVALUE=3"));
    const Owned<cl_program> library = Link(harness.context, {program}, "-create-library");
    EXPECT_EQ(Spy::TakeSteps(), (Steps{0x4000A, 0x9000A}));
    EXPECT_EQ(RunStore(harness, Link(harness.context, {library})), 3);
    // Linking the library again without -create-library carries it on to device code, hence the
    // rest of the chain.
    EXPECT_EQ(Spy::TakeSteps(), after(0x4000A, fromBitcode));
    // So far the steps 0x40001, 0x4000A and 0x9000A and those of fromBitcode have occurred, some
    // more than once, so through the back end this is 3 + 2 = 5. The check has to stand before the
    // profiled build, which brings in further steps.
    EXPECT_EQ(Spy::created, 3 + static_cast<int>(fromBitcode.size())) << "one for each step";

    const uint32_t configuration[11] = {};
    const char* source = kStoreSource;
    const Owned<cl_program> profiled(
        clCreateProfiledProgramWithSourceZORVA(harness.context, 1, &source, nullptr, configuration, 1, nullptr));
    ASSERT_CL(Build(profiled));
    EXPECT_EQ(Spy::TakeSteps(), after(0x30001, fromFrontEndIr));
    EXPECT_EQ(RunStore(harness, profiled), 1);

    EXPECT_EQ(Build(harness.MakeProgram("nonsense")), CL_BUILD_PROGRAM_FAILURE);
    // The chain stops at the step that failed, and no later one is asked for.
    EXPECT_EQ(Spy::TakeSteps(), Steps{0x40001});
    EXPECT_EQ(Spy::liveOutputs, 0);
}

TEST(CompilerChains, ThroughTheBackEnd) { ExpectChains({0x50004, 0x80005}, {0x50003, 0x80005}); }

TEST(CompilerChains, ThroughTheGraphicsCompiler) {
    // With this selection one step instead of two leads from the front end's result to the device
    // binary.
    UseSettings([](auto& settings) { settings.CompilerSelection = 2; });
    ExpectChains({0x80004}, {0x80003});
}

// The second process runs the test from its start, and finds the binary through the environment.
void ExpectLoadInAnotherProcess() {
    const Harness harness;
    // Null in the first process, which then builds and saves the binary. In the second process the
    // variable is set, so nothing is built there and directory stays empty.
    const char* inherited = std::getenv("QUARN_TEST_BINARY");
    std::optional<ScratchDirectory> directory;
    if (!inherited) {
        const Bytes binary = BinaryOf(harness.BuildProgram(kStoreSource, "-DVALUE=42"));
        // The directory is held by the function's scope, so the file is still there while the
        // other process reads it.
        const std::filesystem::path path = directory.emplace().Path() / "program.bin";
        std::ofstream(path, std::ios::binary) << AsText(binary);
        setenv("QUARN_TEST_BINARY", path.c_str(), 1);
    }
    // Called in the second process alone, where inherited is not null.
    const auto runSaved = [&] {
        const std::string saved = ReadWholeFile(inherited);
        return RunStore(harness, Load(harness.context, {saved.begin(), saved.end()}).program);
    };
    // The stored value travels back as the exit code, 42 from -DVALUE=42. _exit ends the process
    // at once, without running destructors.
    EXPECT_EXIT(_exit(runSaved()), testing::ExitedWithCode(42), "");
}

TEST(SavedBinary, OfTheBackEndRunsInAnotherProcess) { ExpectLoadInAnotherProcess(); }

// The second process starts the test from the top, so the setting is applied there too before the
// binary is loaded.
TEST(SavedBinary, OfTheGraphicsCompilerRunsInAnotherProcess) {
    UseSettings([](auto& settings) { settings.CompilerSelection = 2; });
    ExpectLoadInAnotherProcess();
}

TEST(CompilerOptions, AlwaysAskForArgumentInformation) {
    Spy::Install();
    const Harness harness;
    const Owned<cl_program> program = harness.MakeProgram("kernel void k() {}");
    // The s suffix keeps the terminating zero inside the expected strings, since the runtime
    // counts it in the size it passes. The option is put in front when it is missing and not
    // repeated when the application gave it.
    const std::pair<const char*, std::string> cases[] = {{nullptr, "-cl-kernel-arg-info \0"s},
                                                         {"-w", "-cl-kernel-arg-info -w\0"s},
                                                         {"-w -cl-kernel-arg-info", "-w -cl-kernel-arg-info\0"s}};
    for (const auto& [given, passed] : cases) {
        ASSERT_CL(Compile(program, given));
        EXPECT_EQ(Spy::calls.back().options, passed);
    }

    ASSERT_CL(Compile(program, "-cl-fast-relaxed-math -cl-kernel-arg-info"));
    const Owned<cl_program> linked = Link(harness.context, {program}, "-cl-finite-math-only -cl-fast-relaxed-math");
    // The last step gets the options of the compile. -cl-finite-math-only, which was given to the
    // link alone, is not among them, and the binary records the same string, down to the space and
    // the zero.
    EXPECT_EQ(Spy::calls.back().options, "-cl-fast-relaxed-math -cl-kernel-arg-info \0"s);
    EXPECT_EQ(AsText(SectionOf(BinaryOf(linked), ElfSectionType::BuildOptions)), Spy::calls.back().options);
}

TEST(CompilerOptions, InternalOnesFollowTheSettings) {
    UseAdapter("kov8");
    Spy::Install();
    const Harness harness;
    // The settings interact, so some cases set two at once: Force32BitOption alone passes -m32,
    // but together with ForceStatelessAddressing the result is -m64.
    const std::pair<COCLDebugSettings, std::string> cases[] = {
        {{}, ""},
        {{.Force32BitOption = 1}, "-m32\0"s},
        {{.ForceStatelessAddressing = 1, .Force32BitOption = 1}, "-m64\0"s},
        {{.Force64BitPointers = 1, .ForceStatelessAddressing = 1}, "-enable-stateful-compilation -m64\0"s},
        {{.KernelDebugMode = 1, .ForceOclVersion = 2}, "-force-ocl2.0 -force-cl-std -cl-kernel-debug-enable\0"s},
    };
    for (const auto& [settings, passed] : cases) {
        // Replaces the whole structure, so that nothing of the previous case carries over.
        DebugSettingsInstance = settings;
        EXPECT_CL(Compile(harness.MakeProgram(kStoreSource)));
        EXPECT_EQ(Spy::calls.back().internalOptions, passed);
    }
}

TEST(CompilerOptions, SourceTextMayBeAnIntermediateForm) {
    const ScratchDirectory directory;
    sim::win32::SetExecutablePath("app.exe");
    UseSettings([](auto& settings) { settings.DumpFlags = 0x4; });
    Spy::Install();
    const Harness harness;
    harness.BuildProgram(kStoreSource, "-DVALUE=11");
    // Takes the first entry of the directory, which relies on the dump flag having written just
    // one file for the build above.
    const std::string listing = ReadWholeFile(*std::filesystem::directory_iterator("."));
    // Without the setting the listing is compiled as OpenCL C and fails.
    EXPECT_EQ(Build(harness.MakeProgram(listing)), CL_BUILD_PROGRAM_FAILURE);

    DebugSettingsInstance.AcceptIlAsSource = 1;
    // Discards the steps of the two builds above, so that the next check sees the listing's own.
    Spy::TakeSteps();
    EXPECT_EQ(RunStore(harness, harness.BuildProgram(listing)), 11);
    // The front end is skipped, and the value 11 is already part of the listing, so no -DVALUE is
    // given.
    EXPECT_EQ(Spy::TakeSteps(), Steps{0x80005});
    Build(harness.MakeProgram("target triple = \"spir VERSION_2_"));
    // The text is cut short and cannot build, so just the first step is looked at: this beginning
    // selects another way in than the listing did.
    EXPECT_EQ(Spy::TakeSteps().front(), 0x50003u);
}

TEST(CompilerLibraries, AreRefusedUnlessComplete) {
    EXPECT_TRUE(COCLCompilerLibrary::Open("mavofront32.dll"));
    EXPECT_FALSE(COCLCompilerLibrary::Open("mavomid32.dll"));

    // Two replies to the registration that must be refused, one for its first number and one for
    // its second. The unary plus turns each lambda into a plain function pointer, which gives the
    // list a single element type.
    for (void (*reply)(CompilerRegisterInfo*) : {+[](CompilerRegisterInfo* info) {
                                                     *info = {1004, 0};
                                                 },
                                                 +[](CompilerRegisterInfo* info) {
                                                     *info = {1005, 0x40000000};
                                                 }}) {
        sim::win32::OverrideExport("Register", reinterpret_cast<FARPROC>(reinterpret_cast<void*>(reply)));
        EXPECT_FALSE(COCLCompilerLibrary::Open("mavofront32.dll"));
    }
    // The registration is put back, so that the missing Delete is the one thing wrong in what
    // follows.
    sim::win32::RestoreExport("Register");
    sim::win32::OverrideExport("Delete", nullptr);
    cl_uint count = 0;
    // The arguments form a valid query for the count, so the error comes from the compiler
    // libraries and not from the call.
    EXPECT_EQ(clGetPlatformIDs(0, nullptr, &count), CL_INVALID_VALUE);
}

// Returns a sorted set, so comparisons do not depend on the order in which the directory is
// listed.
std::set<std::string> FilesHere() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) names.insert(entry.path().filename());
    return names;
}

// The directory member is in place before the constructor's body runs, and the adapter and the
// executable path set there decide the names that Name() expects: "C:\tools\app.exe" contributes
// "app".
class Dumps : public testing::Test {
protected:
    Dumps() {
        UseAdapter({.name = "kov8", .revisionId = 4});
        sim::win32::SetExecutablePath("C:\\tools\\app.exe");
    }

    static std::string Name(const char* end) { return "app_sen_kov8_d0_"s + end; }

    const ScratchDirectory directory;
};

TEST_F(Dumps, HoldEveryInputAndOutput) {
    const Harness harness;
    harness.BuildProgram(kStoreSource);
    EXPECT_TRUE(FilesHere().empty());

    DebugSettingsInstance.DumpFlags = 0x2;
    harness.BuildProgram(kStoreSource);
    // This is the second build, yet its number is 0: the first one ran with no flag set and was
    // not counted.
    EXPECT_EQ(FilesHere(), std::set{Name("0.bc")});

    // Each kind has counted on, written or not.
    DebugSettingsInstance.DumpFlags = 0x3F;
    const Owned<cl_program> program = harness.BuildProgram(kStoreSource, "-g");
    // The binary is read before the Compile below, which replaces the program's contents.
    const Bytes binary = BinaryOf(program);
    ASSERT_CL(Compile(program));
    // The second build wrote only its .bc, but its source and binary were counted too, so this
    // build has 1.cl and 1.bin. The debug files come from a first build with -g and start at 0,
    // and the Compile adds 2.bc.
    EXPECT_EQ(FilesHere(), (std::set{Name("0.bc"), Name("1.cl"), Name("1.bc"), Name("1.mexo3d"), Name("1.bin"),
                                     Name("0.dbg"), Name("0.dbg_txt"), Name("0.elf"), Name("elf.txt"), Name("2.bc")}));
    EXPECT_EQ(ReadWholeFile(Name("1.cl")), kStoreSource);
    EXPECT_EQ(ReadWholeFile(Name("1.bin")), AsText(SectionOf(binary, ElfSectionType::DeviceBinary)));
    EXPECT_EQ(ReadWholeFile(Name("0.dbg")), AsText(SectionOf(binary, ElfSectionType::DebugData)));
    EXPECT_NE(ReadWholeFile(Name("0.dbg_txt")).find("\tName=store\n"), std::string::npos);
    EXPECT_NE(ReadWholeFile(Name("elf.txt")).find("Section Name: CLMain\n"), std::string::npos);
}

TEST_F(Dumps, TellFormsByTheirStart) {
    const Harness harness;
    const Owned<cl_program> program = harness.BuildProgram("kernel void a() {} kernel void b() {}");
    // Two kernels in one program still make one device binary, so the blob counts as one file
    // below.
    const Bytes code = SectionOf(BinaryOf(program), ElfSectionType::DeviceBinary);

    DebugSettingsInstance.DumpFlags = 0x1A;
    CCompilerDump dump;
    dump.DumpCompilerBlob(AsBytes("target triple = \"koru\0"s));
    // The later VERSION_2_ must not matter, since the beginning already marks this as an archive.
    dump.DumpCompilerBlob(AsBytes("!<arch>\n\0VERSION_2_"s));
    EXPECT_EQ(FilesHere(), (std::set{Name("0.ll"), Name("0.a")}));

    dump.DumpCompilerBlob(code);
    dump.DumpCompilerBlob(code);
    // Each form has its own counter, so the first binary is 0 although two other files came before
    // it.
    EXPECT_EQ(FilesHere(), (std::set{Name("0.ll"), Name("0.a"), Name("0.bin"), Name("1.bin")}));
}

TEST(DeviceBinaryHeader, MustFitTheAdapter) {
    // Fills in the header as magic, version, family and pointer size, with the accepted version
    // 1026 as default, so each case below changes one field and shows which one is refused.
    const auto check = [](const char* name, uint32_t family, uint32_t pointerSize, uint32_t version = 1026) {
        return ValidateDeviceBinaryHeader({0x5A525641, version, family, pointerSize},
                                          sim::driver::NamedAdapter(name).info);
    };
    EXPECT_CL(check("kov8", 11, 4));
    EXPECT_CL(check("kov7_5", 10, 8));
    EXPECT_CL(check("kov9", 12, 4));
    EXPECT_EQ(check("kov8", 11, 4, 1025), CL_INVALID_BINARY);
    EXPECT_EQ(check("kov8", 12, 4), CL_INVALID_BINARY);
    EXPECT_EQ(check("kov8", 11, 8), CL_INVALID_BINARY);

    DebugSettingsInstance = {.Force64BitPointers = 1};
    // Forcing 64-bit pointers reverses what kov8 accepts: 8 passes and 4 no longer does.
    EXPECT_CL(check("kov8", 11, 8));
    EXPECT_EQ(check("kov8", 11, 4), CL_INVALID_BINARY);

    DebugSettingsInstance = {.SkipBinaryPointerSizeCheck = 1};
    EXPECT_CL(check("kov8", 11, 8));
    // Skipping the check helps kov8 alone among these; kov8-lp and kov7_5 still insist on their
    // own sizes.
    EXPECT_EQ(check("kov8-lp", 11, 8), CL_INVALID_BINARY);
    EXPECT_EQ(check("kov7_5", 10, 4), CL_INVALID_BINARY);

    CAdapterInfo stepped = sim::driver::NamedAdapter("kov8").info;
    stepped.workarounds.Set(Workaround::SteppingSpecificBinaries);
    stepped.platform.revisionId = 3;
    // With the workaround set, the last field must equal the adapter's revision, so 3 passes and 4
    // does not.
    EXPECT_CL(ValidateDeviceBinaryHeader({0x5A525641, 1026, 11, 4, 0, 3}, stepped));
    EXPECT_EQ(ValidateDeviceBinaryHeader({0x5A525641, 1026, 11, 4, 0, 4}, stepped), CL_INVALID_BINARY);
}

cl_int TryCreateContext() {
    const cl_device_id device = Device();
    // OpenCL codes are 0 or negative, so a 1 that comes back means that the code was never
    // written. A context that was created is released on return.
    cl_int code = 1;
    const Owned<cl_context> context(clCreateContext(nullptr, 1, &device, nullptr, nullptr, &code));
    return code;
}

TEST(BuiltInPrograms, ASteppedAdapterGetsItsOwnAndNoScheduler) {
    UseAdapter({.name = "kov8",
                .workarounds = {Workaround::SteppingSpecificBinaries},
                .features = {SkuFeature::MidThreadPreemption},
                .revisionId = 0});

    const Harness harness;
    const BuiltInPrograms& builtIns = harness.context.Get()->object->BuiltIns();
    // The missing scheduler does not stop the context from being created, and ordinary kernels
    // still run, as the next check shows.
    EXPECT_TRUE(builtIns.motionEstimationProgram && builtIns.dummyKernel && !builtIns.schedulerProgram);
    EXPECT_EQ(RunStore(harness, harness.BuildProgram(kStoreSource)), 1);
}

TEST(BuiltInPrograms, FollowTheirSettings) {
    UseAdapter("kov8");
    // One context is made and released before counting, so that whatever the first creation leaves
    // allocated for good is not taken for a leak.
    ASSERT_CL(TryCreateContext());
    const sim::driver::LiveCounts before = sim::driver::CountLive();
    EXPECT_EQ(DebugSettingsInstance.SkipBinaryPointerSizeCheck, 0u);

    DebugSettingsInstance = {.DisableSchedulerKernels = 1};
    EXPECT_EQ(TryCreateContext(), CL_OUT_OF_HOST_MEMORY);

    DebugSettingsInstance = {.AlternateBuiltinBinaries = 1};
    EXPECT_EQ(TryCreateContext(), CL_OUT_OF_HOST_MEMORY);
    // Gives the copy kernels a well-formed binary that holds other kernels, so loading gets as far
    // as looking for them.
    PlatformInstance.Overrides().copyKernels.assign(embedded::kDummyKov8.begin(), embedded::kDummyKov8.end());
    EXPECT_EQ(TryCreateContext(), CL_OUT_OF_HOST_MEMORY) << "too few kernels";
    // Each failed attempt must have released what it had created up to that point.
    EXPECT_EQ(sim::driver::CountLive(), before);

    PlatformInstance.Overrides().copyKernels.assign(embedded::kCopyKov8.begin(), embedded::kCopyKov8.end());
    const Harness harness;
    cl_int code = 1;
    // Only the copy kernels were given a replacement, so the context can be created while this
    // built-in program still cannot.
    clCreateProgramWithBuiltInKernels(harness.context, 1, &harness.device, "block_motion_estimate_zorva", &code);
    EXPECT_EQ(code, CL_OUT_OF_HOST_MEMORY);
}

TEST(BuiltInPrograms, ServeEitherPointerSize) {
    UseSettings([](auto& settings) { settings.Force64BitPointers = 1; });
    // The embedded binaries say 32 bits, and the device now expects 64.
    EXPECT_CL(TryCreateContext());
}

TEST(BuiltInPrograms, SkipThePointerSizeCheckWithoutTouchingTheSetting) {
    // A binary with a constant surface, which its loading allocates through the driver.
    const Harness harness;
    const Bytes binary =
        BinaryOf(harness.BuildProgram("constant int k[] = {4, 5}; kernel void f(global int* out) { *out = k[*out]; }"));
    DebugSettingsInstance = {.AlternateBuiltinBinaries = 1};
    PlatformInstance.Overrides().copyKernels.assign(binary.begin(), binary.end());

    // Whatever another thread's build would read meanwhile.
    std::set<uint32_t> seen;
    // Reads the setting at each allocation, in the middle of loading the built-in binary, where a
    // temporary change would be visible.
    sim::driver::Intercept([&](sim::driver::Call call, void*, const sim::driver::Proceed& proceed) {
        if (call == sim::driver::Call::CreateAllocation) seen.insert(DebugSettingsInstance.SkipBinaryPointerSizeCheck);
        return proceed();
    });
    EXPECT_EQ(TryCreateContext(), CL_OUT_OF_HOST_MEMORY) << "too few kernels";
    // The interceptor refers to the local set, so it is removed before the set goes out of scope.
    sim::driver::Intercept({});
    // An empty set would fail as well, so this also proves that an allocation took place during
    // the loading.
    EXPECT_EQ(seen, std::set<uint32_t>{0});
}

TEST(Notes, ReachTheApplicationOnlyThroughItsMask) {
    // A message passes if its flags share a bit with the mask: 0x6 & 0x9 is 0, while 0x6 & 0x3 is
    // 2.
    const cl_context_properties properties[] = {CL_CONTEXT_DEBUG_FLAGS_ZORVA, 0x6, 0};
    Harness harness(properties);
    harness.context.Get()->object->NotifyWithFlags("hidden", 0x9);
    harness.context.Get()->object->NotifyWithFlags("shown", 0x3);
    EXPECT_EQ(harness.TakeNotifications(), std::vector{"shown"s});
}

TEST(KernelSettings, ASecondKernelCanBeACopyOfTheFirst) {
    UseSettings([](auto& settings) { settings.KernelInfoOptionB = 1; });
    const Harness harness;
    const Owned<cl_program> program = harness.BuildProgram(kStoreSource);
    const Owned<cl_mem> out = harness.MakeBuffer(std::vector<int>{0});
    Owned<cl_kernel> first = harness.MakeKernel(program, "store");
    SetArgs(first, out);
    // No arguments are set on this kernel. It can write to the buffer only because it took over
    // those of the first.
    const Owned<cl_kernel> copy = harness.MakeKernel(program, "store");
    // The first kernel is released before the launch, so the copy must not depend on it.
    first.Reset();
    harness.Launch(copy, {{1}});
    EXPECT_EQ(harness.ReadBuffer<int>(out)[0], 1);
}

TEST(KernelSettings, TheNullKernelStandsInForEveryOther) {
    UseSettings([](auto& settings) { settings.UseNullKernel = 1; });
    const Harness harness;
    // The store kernel would leave 1, as it does elsewhere with this source. The -1 shows that the
    // empty kernel ran in its place.
    EXPECT_EQ(RunStore(harness, harness.BuildProgram(kStoreSource + "kernel void NullKernel() {}"s)), -1);
}

}  // namespace
}  // namespace quarn_test
