// The kernel-profiling extension.

#include <CL/cl_ext_zorva.h>

#include "memory/mem_object.h"
#include "program/program.h"
#include "sim/driver/control.h"
#include "support/programs.h"

namespace quarn_test {
namespace {

// The kernel's last line has no line feed.
constexpr char kSource[] = "__kernel void other() {}\n__kernel void store(global int* out) {\n    *out = 12; }";

// Passed as an untyped pointer, so the order of the fields matters: first a word that must stay
// zero, then one kernel's settings.
struct Configuration {
    cl_uint reserved = 0;
    cl_kernel_profiling_config_zorva kernel{};
};

class ProfilerTest : public ApiTest {
protected:
    // The code starts at 1, so an entry that leaves it unwritten fails the check even where
    // CL_SUCCESS is expected. A refused call gives an empty owner, which callers test for.
    Owned<cl_program> MakeProfiled(const Configuration& configuration, cl_int expected = CL_SUCCESS,
                                   const char* source = kSource) const {
        cl_int code = 1;
        Owned<cl_program> program(
            clCreateProfiledProgramWithSourceZORVA(context, 1, &source, nullptr, &configuration, 1, &code));
        EXPECT_EQ(code, expected);
        return program;
    }
};

TEST_F(ProfilerTest, NamesItsModes) {
    EXPECT_EQ(Info<cl_uint>(clGetContextInfo, context, 0x407Au), 9u);
    // The struct goes both ways: the mode number goes in, and the name comes back with its length.
    // It is passed by value, so no query sees what an earlier one left behind.
    const auto ask = [&](cl_profiling_mode_info_zorva mode, size_t size = 48) -> std::string {
        if (clGetContextInfo(context, 0x407B, size, &mode, nullptr) != CL_SUCCESS) return "refused";
        return {mode.name, mode.name_length};
    };
    EXPECT_EQ(ask({.mode = 0}), "Profiling disabled.");
    EXPECT_EQ(ask({.mode = 7}), "Internal profiling mode.");
    EXPECT_EQ(ask({.mode = 8}), "GPGPU kernel trace.");
    EXPECT_EQ(ask({.mode = 9}), "refused");
    EXPECT_EQ(ask({.mode = -1}), "refused");
    EXPECT_EQ(ask({.reserved = 1}), "refused");
    EXPECT_EQ(ask({}, 47), "refused");
    // Mode 0 got its name above. With the driver's escape call failing, the same query must be
    // refused rather than answered from a default.
    sim::driver::FailCall(sim::driver::Call::Escape, 1);
    EXPECT_EQ(ask({}), "refused");
}

TEST_F(ProfilerTest, SizesAJournalByItsMode) {
    // An entry takes 32, 64 or 96 bytes depending on the mode: ten entries make 320 in mode 1, 640
    // in mode 3 and 960 in mode 4. The last count is chosen to overflow: 0x8000001 * 32 is
    // 0x100000020, which 32 bits would cut to a harmless-looking 32.
    const struct {
        cl_uint mode, entries;
        cl_int code;
        size_t size = 0;
    } cases[] = {{1, 10, 0, 320}, {3, 10, 0, 640}, {4, 10, 0, 960}, {8, 1, 0, 32},      {0, 1, -30},
                 {6, 1, -30},     {9, 1, -30},     {1, 0, -61},     {1, 0x8000001, -61}};
    for (const auto& [mode, entries, code, size] : cases) {
        // Fresh owners in each round let a refused case show that it left both handles null, which
        // the checks below count as size 0.
        Owned<cl_mem> journal, counter;
        const cl_profiling_journal_desc_zorva descriptor{0, mode, entries, 0, journal.Out(), counter.Out()};
        ASSERT_EQ(clCreateKernelProfilingJournalZORVA(context, &descriptor), code) << mode;
        EXPECT_EQ(journal ? Info<size_t>(clGetMemObjectInfo, journal, CL_MEM_SIZE) : 0, size);
        EXPECT_EQ(counter ? Info<size_t>(clGetMemObjectInfo, counter, CL_MEM_SIZE) : 0, code == 0 ? 4u : 0u);
    }

    const sim::driver::LiveCounts before = sim::driver::CountLive();
    cl_mem unused = nullptr;
    const cl_profiling_journal_desc_zorva descriptor{0, 1, 1, 0, &unused, &unused};
    // The journal needs more than one allocation. When the second fails, the first has to be given
    // back, or the live counts differ.
    sim::driver::FailCall(sim::driver::Call::CreateAllocation, 2);
    EXPECT_NE(clCreateKernelProfilingJournalZORVA(context, &descriptor), CL_SUCCESS);
    EXPECT_EQ(sim::driver::CountLive(), before);
}

TEST_F(ProfilerTest, AKernelGetsTheJournalAsAStructuredBuffer) {
    Owned<cl_mem> journal, counter;
    const cl_profiling_journal_desc_zorva descriptor{0, 1, 2, 0, journal.Out(), counter.Out()};
    ASSERT_CL(clCreateKernelProfilingJournalZORVA(context, &descriptor));
    EXPECT_TRUE(journal.Get()->object->DescribeSurface().structured);
    EXPECT_FALSE(counter.Get()->object->DescribeSurface().structured);

    const Owned<cl_kernel> kernel = BuildKernel(kStoreSource, "store");
    SetArgs(kernel, journal);
    // Two entries of 32 bytes are 64 bytes, which is room for exactly 16 ints, so the launch fills
    // the journal to its end.
    Launch(kernel, {{16}});
    EXPECT_EQ(ReadBuffer<cl_int>(journal), std::vector<cl_int>(16, 1));
}

TEST_F(ProfilerTest, TakesOrRefusesAConfiguration) {
    EXPECT_FALSE(MakeProfiled({.reserved = 1}, CL_INVALID_VALUE));
    EXPECT_FALSE(MakeProfiled({.kernel = {.kernel_name = "store", .num_points = 1}}, CL_INVALID_VALUE));

    std::vector<cl_profile_point_zorva> points(30);
    points[25] = {0x80, 7};
    const Owned<cl_program> program =
        MakeProfiled({.kernel = {"a", 3, 30, points.data(), {1, 2, 3, 4, 5}}}, CL_SUCCESS, "foobar");
    // The program is never built, so "foobar" need not compile: the record exists from creation
    // on. Of the thirty points given, 26 are recorded, which makes index 25 the last.
    const QUARN::KernelProfileRecord& record = program.Get()->object->ProfileRecords().All()[0];
    EXPECT_EQ(record.kernelId, 0xBF9CF968u ^ 0xE40C292Cu) << "the published FNV-1a values of the two texts";
    EXPECT_EQ(std::tuple(record.configuration, record.pointCount, record.pointKinds[25], record.instructionIndexes[25],
                         record.passThrough[4]),
              std::tuple(3u, 26u, 0x80u, 7u, 5u));
}

TEST_F(ProfilerTest, AProfiledKernelRunsAndMapsItsListingToItsSource) {
    const cl_profile_point_zorva point{CL_PROFILE_POINT_TIMESTAMP_ZORVA, 0};
    const Owned<cl_program> program =
        MakeProfiled({.kernel = {.kernel_name = "store", .num_points = 1, .points = &point}});
    ASSERT_CL(Build(program));
    EXPECT_EQ(RunStore(*this, program), 12);

    const Owned<cl_kernel> kernel = MakeKernel(program, "store");
    cl_kernel_profiling_info_zorva info{.flags = CL_PROFILING_ANNOTATE_POINTS_ZORVA};
    EXPECT_EQ(clGetKernelInfo(kernel, 0x407C, 23, &info, nullptr), CL_INVALID_VALUE);
    // The configuration names "store" alone, so a kernel of the same program without settings has
    // no listing to give.
    EXPECT_EQ(clGetKernelInfo(MakeKernel(program, "other"), 0x407C, 24, &info, nullptr), CL_INVALID_KERNEL);
    ASSERT_CL(clGetKernelInfo(kernel, 0x407C, 24, &info, nullptr));

    const std::span mappings(info.mappings, info.num_mappings);
    ASSERT_GE(mappings.size(), 3u);
    EXPECT_EQ(mappings[0].index, -4);
    EXPECT_STREQ(mappings[0].il_line, "PROFILE POINT - TIMESTAMP 0");
    EXPECT_EQ(mappings.back().index, static_cast<cl_int>(mappings.size()) - 2);
    EXPECT_TRUE(std::string_view(mappings.back().il_line).ends_with("RET;"));

    const auto store = std::ranges::find(mappings, 3, &cl_profiling_mapping_zorva::source_line_number);
    ASSERT_NE(store, mappings.end());
    EXPECT_STREQ(store->source_line, "    *out = 12; }");
    EXPECT_STREQ(store->kernel_definition, "__kernel void store");
    // The line is 16 characters long, so the block as info.size counts it ends where the line's
    // terminating NUL stands.
    EXPECT_EQ(store->source_line + 16, reinterpret_cast<const char*>(info.mappings) + info.size);

    cl_kernel_profiling_info_zorva again{.flags = CL_PROFILING_ANNOTATE_BLOCKS_ZORVA};
    ASSERT_CL(clGetKernelInfo(kernel, 0x407C, 24, &again, nullptr));
    // Other flags still bring back the same 24 bytes, pointers included, so the listing made by
    // the first query is reused.
    EXPECT_EQ(std::memcmp(&again, &info, 24), 0);
}

}  // namespace
}  // namespace quarn_test
