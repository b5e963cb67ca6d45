// What the application hears when its program, or the compiler itself, lets a build down; and that nothing it passes
// to a build reaches beyond the compiler's temporary directory.

#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

#include "support/creation.h"
#include "support/scratch_directory.h"
#include "support/start_up.h"

using namespace quarn_test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kGoodSource = "kernel void good(global int* out) { *out = 1; }";

// The compiler's temporary directories are made in `temporary`, inside the current directory.
class CompilerTest : public ApiTest {
protected:
    CompilerTest() {
        fs::create_directory(temporary);
        setenv("TMPDIR", temporary.c_str(), true);
    }

    // Every test ends with this check, failed builds included, so a build that leaves its
    // directory behind is caught. Members are destroyed after this body, so `temporary` still
    // exists here.
    ~CompilerTest() override {
        unsetenv("TMPDIR");
        EXPECT_TRUE(fs::is_empty(temporary));
    }

    std::string LogOf(cl_program program) const {
        return InfoString(clGetProgramBuildInfo, program, device, CL_PROGRAM_BUILD_LOG);
    }

    void ExpectFailure(const std::string& source, const std::string& logText) const {
        const auto program = MakeProgram(source);
        EXPECT_EQ(clBuildProgram(program, 0, nullptr, "", nullptr, nullptr), CL_BUILD_PROGRAM_FAILURE) << source;
        EXPECT_PRED_FORMAT2(testing::IsSubstring, logText, LogOf(program));
    }

    cl_int Run(cl_program program, const char* name) const {
        const auto kernel = MakeKernel(program, name);
        const auto out = MakeBuffer(sizeof(cl_int));
        SetArgs(kernel, out);
        Launch(kernel, {{1}});
        return ReadBuffer<cl_int>(out)[0];
    }

    // Has to stay above `temporary`: members are initialised in order of declaration, and
    // `temporary` is computed from this one's path.
    ScratchDirectory scratch;
    const fs::path temporary = scratch.Path() / "temporary";
};

TEST_F(CompilerTest, TheLogSaysWhatIsWrongWithTheProgram) {
    const std::pair<const char*, const char*> cases[] = {
        {"kernel void k(global int* p) {\n\n    *p = 1\n}", "program.cl:3:11: error: expected ';' after expression"},
        {"kernel void k() { missing(); }", "implicit declaration of function 'missing'"},
        {"int elsewhere(int); kernel void k(global int* p) { *p = elsewhere(1); }", "undefined function 'elsewhere'"},
        {"__attribute__((overloadable)) int sin(int, int); kernel void k(global int* p) { *p = sin(1, 2); }",
         "undefined function 'sin(int, int)'"},
        {"extern constant int table[]; kernel void k(global int* p) { *p = table[*p]; }", "undefined variable 'table'"},
        {"int f(int n) { return n < 2 ? n : f(n - 1) + f(n - 2); } kernel void k(global int* p) { *p = f(*p); }",
         "recursive function 'f'"},
        {"kernel void k(global double* p) {}", "cl_khr_fp64"},
        {"typedef struct { int a[4000]; } Big; kernel void k(Big big) {}", "arguments of kernel 'k' are too large"},
        {"#pragma clang __debug crash\n", "Clang did not run to its end"},
    };
    for (const auto& [source, logText] : cases) ExpectFailure(source, logText);
}

TEST_F(CompilerTest, AMissingOrCrashingToolFailsTheBuildButNotTheNextOne) {
    const fs::path tool = scratch.Path() / "tool";
    SetEnvironmentVariableA("QUARN_SIM_COMPILER", tool.c_str());
    ExpectFailure(kGoodSource, "cannot start the compiler tool " + tool.string());

    // It leaves half a result behind, which must not count.
    std::ofstream(tool) << "#!/bin/sh\necho partial > \"$2/output\"\nkill -KILL $$\n";
    // A file made by ofstream has no execute permission, so without this the tool would again fail
    // to start and never reach its crash. The temporary stream is closed when its statement ends,
    // so the script is complete by now.
    fs::permissions(tool, fs::perms::owner_all);
    ExpectFailure(kGoodSource, "ended abnormally");

    // A null value removes the variable. The same source must then build and run, whatever the
    // crashed tool did before.
    SetEnvironmentVariableA("QUARN_SIM_COMPILER", nullptr);
    EXPECT_EQ(Run(BuildProgram(kGoodSource), "good"), 1);
}

TEST_F(CompilerTest, OptionsReachThePreprocessorAsTheyAreMeant) {
    fs::create_directory("two words");
    std::ofstream("two words/found.h") << "#define FOUND 100\n";
    // The expression expands to 100 + 10 + 20 * 1 + 4 = 134: SUM keeps its spaces, a bare -DFLAG
    // defines 1, and the escaped quotes make TEXT a string whose size counts the terminating zero.
    // The quoted directory must stay one argument for found.h to be found. The remaining options,
    // down to the -D without a name, must not fail the build.
    const auto program =
        BuildProgram("#include <found.h>\nkernel void k(global int* out) { *out = FOUND + SUM * FLAG + sizeof(TEXT); }",
                     R"(-I "two words" -D SUM="10 + 20" -DFLAG -DTEXT=\"abc\" -s file -g -profiler -D)");
    EXPECT_EQ(Run(program, "k"), 134);
    EXPECT_EQ(Run(BuildProgram("kernel void k(global int* out) { *out = A + B + C; }", "-DA=1\n-DB=2\t-DC=4\r\n"), "k"),
              7);
}

TEST_F(CompilerTest, NoOptionOrNameRunsACommandOrWritesAFile) {
    // Were `@response` expanded as a response file, its words would become options that write
    // `escaped`. The build results below are ignored, as only the files left at the end count.
    std::ofstream("response") << "X -dependency-file escaped -MT target";
    for (const char* options : {"-DA=$(touch${IFS}escaped)", R"(-D "B=1; touch escaped")", "-I `touch${IFS}escaped`",
                                "-D @response", "-I @response", "-I -oescaped", "-s escaped", "-dump-opt-llvm=escaped",
                                "-stats-file=escaped", "-save-temps", "-serialize-diagnostic-file -Descaped"}) {
        clBuildProgram(MakeProgram(kGoodSource), 0, nullptr, options, nullptr, nullptr);
    }
    // The assembler label makes a path the kernel's name. Seen from a directory directly inside
    // `temporary`, `../../escaped` would be a file in the scratch directory, so the name must
    // serve for lookup without becoming a path.
    const auto renamed = BuildProgram(
        R"(kernel void k(global int* out) __asm__("../../escaped"); kernel void k(global int* out) { *out = 1; })");
    EXPECT_EQ(Run(renamed, "../../escaped"), 1);

    const std::string absolute = scratch.Path() / "escaped";
    const std::vector<const char*> names = {"../../escaped", absolute.c_str(), "sub/dir/a b'c;$(touch escaped).h",
                                            "output", "output"};
    // The statement is left open and the line ended, because each #include must begin a line of
    // its own. The `; }` appended after the loop closes it.
    std::string source = "kernel void k(global int* out) { *out = 0\n";
    std::vector<Owned<cl_program>> owners;
    std::vector<cl_program> headers;
    for (const char* name : names) {
        // The size is read before the handle is appended, so the headers hold + 1, + 2, + 4, + 8
        // and + 16. `owners` keeps the programs alive, while `headers` is the plain array of
        // handles that the API takes.
        headers.push_back(owners.emplace_back(MakeProgram("+ " + std::to_string(1 << headers.size()))));
        source += std::string("#include <") + name + ">\n";
    }
    const auto object = MakeProgram(source + "; }");
    ASSERT_CL(clCompileProgram(object, 0, nullptr, "", headers.size(), headers.data(),
                               const_cast<const char**>(names.data()), nullptr, nullptr))
        << LogOf(object);
    const Owned<cl_program> linked(clLinkProgram(context, 0, nullptr, "", 1, object.List(), nullptr, nullptr, nullptr));
    // Of two headers with the same name the first counts: both includes of `output` add 8, which
    // gives 23. If the second one won, the sum would be 39.
    EXPECT_EQ(Run(linked, "k"), 1 + 2 + 4 + 8 + 8);

    // The test made this file itself. Once it is gone, `temporary` must be the only entry, so a
    // stray file of any name shows up.
    fs::remove("response");
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(scratch.Path()), {}), std::vector{temporary});
}

TEST_F(CompilerTest, BuildsWorkInAnApplicationThatIgnoresItsChildren) {
    // While SIGCHLD is ignored, the system reaps children itself and waiting for them yields no
    // exit status. A success and a failure are both tried, since either could be mistaken for the
    // other. The setting belongs to the whole process, so it is put back for later tests.
    const auto previous = std::signal(SIGCHLD, SIG_IGN);
    EXPECT_EQ(Run(BuildProgram(kGoodSource), "good"), 1);
    ExpectFailure("not a program", "unknown type name 'not'");
    std::signal(SIGCHLD, previous);
}

TEST_F(CompilerTest, WithoutATemporaryDirectoryTheBuildFails) {
    // Replaces the constructor's value with a path that does not exist. If the build created it,
    // the destructor would find `temporary` not empty.
    setenv("TMPDIR", (temporary / "absent").c_str(), true);
    ExpectFailure(kGoodSource, "no temporary directory");
}

TEST(Compiler, ReadsTheKernelListOfSpir12) {
    UseSettings([](QUARN::COCLDebugSettings& settings) { settings.AcceptIlAsSource = 1; });
    const Harness harness;
    // The source is LLVM text, not OpenCL C. The argument types and the required work-group size
    // come from the metadata, where !0 ties them to @put.
    const auto kernel = harness.BuildKernel(R"(
        target datalayout = "e-p:32:32"
        target triple = "spir"
        define spir_kernel void @put(i32 addrspace(1)* %out, i32 %value) {
            %id = call spir_func i32 @_Z13get_global_idj(i32 0)
            %cell = getelementptr i32, i32 addrspace(1)* %out, i32 %id
            store i32 %value, i32 addrspace(1)* %cell
            ret void
        }
        declare spir_func i32 @_Z13get_global_idj(i32)
        !opencl.kernels = !{!0}
        !0 = !{void (i32 addrspace(1)*, i32)* @put, !1, !2}
        !1 = !{!"kernel_arg_type", !"int*", !"int"}
        !2 = !{!"reqd_work_group_size", i32 2, i32 1, i32 1})",
                                            "put", "-x spir -cl-kernel-arg-info");
    EXPECT_EQ(InfoString(clGetKernelArgInfo, kernel, 1, CL_KERNEL_ARG_TYPE_NAME), "int");
    EXPECT_EQ(InfoString(clGetKernelInfo, kernel, CL_KERNEL_ATTRIBUTES), "reqd_work_group_size(2,1,1)");
    const auto out = harness.MakeBuffer(2 * sizeof(cl_int));
    SetArgs(kernel, out, 7);
    // The local size of 2 must match the required one. Each work item stores the value at its own
    // global id, so both cells become 7.
    harness.Launch(kernel, {{2}, {2}});
    EXPECT_EQ(harness.ReadBuffer<cl_int>(out), (std::vector{7, 7}));
}

TEST(Compiler, RunsTheImageFunctionsOfSpir12) {
    UseSettings([](QUARN::COCLDebugSettings& settings) { settings.AcceptIlAsSource = 1; });
    const Harness harness;
    // Reads left of the image with both samplers, and writes that plus the width and a vector from memory.
    const auto kernel = harness.BuildKernel(R"(
        target datalayout = "e-p:32:32"
        target triple = "spir"
        %opencl.image2d_t = type opaque
        %opencl.image2d_array_t = type opaque
        @clampToEdge = addrspace(2) constant i32 18
        define spir_kernel void @k(%opencl.image2d_t addrspace(1)* %in, i32 %given,
                                   %opencl.image2d_array_t addrspace(1)* %out, i32 addrspace(1)* %terms) {
            %declared = load i32, i32 addrspace(2)* @clampToEdge
            %edge = call spir_func <4 x i32> @_Z11read_imagei11ocl_image2d11ocl_samplerDv2_i(
                %opencl.image2d_t addrspace(1)* %in, i32 %declared, <2 x i32> <i32 -1, i32 0>)
            %border = call spir_func <4 x i32> @_Z11read_imagei11ocl_image2d11ocl_samplerDv2_i(
                %opencl.image2d_t addrspace(1)* %in, i32 %given, <2 x i32> <i32 -1, i32 0>)
            %width = call spir_func i32 @_Z15get_image_width11ocl_image2d(%opencl.image2d_t addrspace(1)* %in)
            %term = call spir_func <4 x i32> @_Z6vload4jPKU3AS1i(i32 0, i32 addrspace(1)* %terms)
            %texels = add <4 x i32> %edge, %border
            %sum = add <4 x i32> %texels, %term
            %color = insertelement <4 x i32> %sum, i32 %width, i32 3
            call spir_func void @_Z12write_imagei16ocl_image2darrayDv4_iS_(
                %opencl.image2d_array_t addrspace(1)* %out, <4 x i32> zeroinitializer, <4 x i32> %color)
            ret void
        }
        declare spir_func <4 x i32> @_Z11read_imagei11ocl_image2d11ocl_samplerDv2_i(
            %opencl.image2d_t addrspace(1)*, i32, <2 x i32>)
        declare spir_func i32 @_Z15get_image_width11ocl_image2d(%opencl.image2d_t addrspace(1)*)
        declare spir_func <4 x i32> @_Z6vload4jPKU3AS1i(i32, i32 addrspace(1)*)
        declare spir_func void @_Z12write_imagei16ocl_image2darrayDv4_iS_(
            %opencl.image2d_array_t addrspace(1)*, <4 x i32>, <4 x i32>)
        !opencl.kernels = !{!0}
        !0 = !{void (%opencl.image2d_t addrspace(1)*, i32, %opencl.image2d_array_t addrspace(1)*,
                     i32 addrspace(1)*)* @k, !1}
        !1 = !{!"kernel_arg_type", !"image2d_t", !"sampler_t", !"image2d_array_t", !"int*"})",
                                            "k", "-x spir");
    const cl_image_format format{CL_RGBA, CL_SIGNED_INT32};
    const cl_image_desc row{CL_MEM_OBJECT_IMAGE2D, 2, 1}, layer{CL_MEM_OBJECT_IMAGE2D_ARRAY, 1, 1, 1, 1};
    std::vector<cl_int> texels{1, 2, 3, 4, 5, 6, 7, 8};
    const auto in = Create(clCreateImage, harness.context, CL_MEM_COPY_HOST_PTR, &format, &row, texels.data());
    const auto out = Create(clCreateImage, harness.context, CL_MEM_WRITE_ONLY, &format, &layer, nullptr);
    // Outside a CL_RGBA image this sampler returns zeros, whereas the one declared in the module
    // repeats the edge texel 1, 2, 3, 4.
    const auto sampler = Create(clCreateSampler, harness.context, CL_FALSE, CL_ADDRESS_CLAMP, CL_FILTER_NEAREST);
    const auto terms = harness.MakeBuffer(std::vector{10, 20, 30, 40});
    SetArgs(kernel, in, sampler, out, terms);
    harness.Launch(kernel, {{1}});

    std::vector<cl_int> color(4);
    const size_t origin[3] = {}, region[3] = {1, 1, 1};
    ASSERT_CL(clEnqueueReadImage(harness.queue, out, CL_TRUE, origin, region, 0, 0, color.data(), 0, nullptr, nullptr));
    // Edge plus border plus terms is 1 + 0 + 10, 2 + 0 + 20 and 3 + 0 + 30; the fourth sum, 44, is
    // replaced by the image width, 2. The first component would be 12 if both samplers repeated
    // the edge and 10 if neither did.
    EXPECT_EQ(color, (std::vector{11, 22, 33, 2}));
}

}  // namespace
