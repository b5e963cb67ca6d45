// The kernel library's functions for vectors, memory, groups, pipes, images and printing, and the language features
// that the compiler has to find a place for.

#include <algorithm>
#include <array>
#include <numeric>
#include <sstream>

#include "support/api_test.h"
#include "support/creation.h"
#include "support/memory_objects.h"

using namespace quarn_test;

namespace {

// Small OpenCL programs are compiled at run time, launched on the device, and judged by what they
// leave in buffers or on standard output. Many tests pass declarations and a kernel body to
// ExpectChecksHold, which wraps them in a kernel that shares a two-word result buffer between its
// work items: one word for failures, one for arrivals at the end. The others build their own
// kernels because they need several launches, pipes, images, local arguments or exact output.
// Those follow one order: build, make buffers, set arguments, launch, read back. Tests of optional
// features ask for them before they build anything that uses them.
class KernelLibraryTest : public ApiTest {
protected:
    // Runs `body`, in which CHECK(condition) must hold for every work item. The compiler cannot know that `one` is 1.
    void ExpectChecksHold(const std::string& declarations, const std::string& body, const NDRange& range = {{1}},
                          const char* options = "") {
        // CHECK raises result[0] to the number of the failing line, and atomic_max keeps the
        // highest when several lines or work items fail. The #line directive restarts the
        // numbering just before the body, so a 3 means the third line of the body, however long
        // the declarations are. A body must not return early, because the atomic_inc after it
        // counts the work items that got through.
        const auto kernel = BuildKernel(
            "#define CHECK(...) atomic_max(result, (__VA_ARGS__) ? 0 : __LINE__)\n" + declarations +
                "\nkernel void check(global int* result, int one) {\n#line 1\n" + body + "\natomic_inc(result + 1);\n}",
            "check", options);
        // Both words start at zero, below any line number, so a zero in the first word means that
        // no CHECK failed.
        const auto result = MakeBuffer(std::vector<cl_int>(2));
        // The 1 becomes the kernel's `one`. Bodies multiply or add it to keep an expression from
        // being folded while the kernel is compiled.
        SetArgs(kernel, result, 1);
        Launch(kernel, range);
        const std::vector<cl_int> words = ReadBuffer<cl_int>(result);
        EXPECT_EQ(words[0], 0) << "this line of the body fails with options " << options;
        // The expected count is the product of the global sizes, for instance 600 for {30, 20}.
        // Without this comparison, a kernel that did not run would pass, as the failure word would
        // still be zero.
        EXPECT_EQ(words[1], std::accumulate(range.global.begin(), range.global.end(), 1, std::multiplies()));
    }
};

// The inputs are picked so that the results are exact and can be compared with ==. The vector (2,
// 3, 6) has the squares 4 + 9 + 36 = 49 and so the length 7.
TEST_F(KernelLibraryTest, VectorFunctions) {
    // Scaling by 0x1p100f makes the squares overflow a float, and 0x1p-100f makes them vanish, so
    // length has to rescale. any, all and the vector select look at the top bit of an element,
    // which is why a positive 1 counts as false there, while the scalar select takes any nonzero
    // value. Shuffle indices wrap: 4 picks element 0 of four. vload3(2, row + 1) reads row[7] to
    // row[9], and vstore3 puts them at row[3] to row[5].
    ExpectChecksHold("", R"(const float3 v = (float3)(2, 3, 6) * one;
        CHECK(dot(v, v) == 49 && length(v) == 7 && distance(v, 2 * v) == 7 && fast_length(v) == 7);
        CHECK(length(v * 0x1p100f) == 7 * 0x1p100f && length(v * 0x1p-100f) == 7 * 0x1p-100f);
        CHECK(all(normalize((float2)(3, -4) * one) == (float2)(0.6f, -0.8f)) && normalize((float4)(one - 1)).w == 0);
        CHECK(all(cross(v, (float3)(1, 0, 0)) == (float3)(0, 6, -3)));
        CHECK(all(mix(v, 3 * v, 0.5f) == 2 * v) && all(smoothstep(2, 4, v) == (float3)(0, 0.5f, 1)));
        CHECK(all(clamp(v, 2.5f, 4.0f) == (float3)(2.5f, 3, 4)) && all(max((int2)(1, 5) * one, 3) == (int2)(3, 5)));
        CHECK(any((char3)(0, 0, -one)) && !all((long2)(-1, one)) && !any((int16)one));
        CHECK(all(select((int2)1, (int2)2, (uint2)(one, 1u << 31)) == (int2)(1, 2)) && select(1, 2, one) == 2);
        CHECK(all(shuffle((int4)(5, 6, 7, 8), (uint2)(one + 2, 4)) == (int2)(8, 5)));
        CHECK(all(shuffle2((float2)(1, 2), (float2)(3, 4), (uint4)(one + 2, 0, 6, 1)) == (float4)(4, 1, 3, 2)));
        CHECK(upsample((short)-one, (ushort)2) == (int)0xFFFF0002 && mad24(-3 * one, 5, 1) == -14);
        short row[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        vstore3(vload3(2 * one, row + 1), one, row);
        CHECK(all(vload8(0, row + one) == (short8)(1, 2, 7, 8, 9, 6, 7, 8)));)");
}

TEST_F(KernelLibraryTest, HalfArithmetic) {
    // The body uses the half type and its conversions, which need the extension, so the test is
    // skipped before anything is compiled.
    if (InfoString(clGetDeviceInfo, device, CL_DEVICE_EXTENSIONS).find("cl_khr_fp16") == std::string::npos)
        GTEST_SKIP();
    // A half has 11 significant bits, so 2049 lies midway between 2048 and 2050: the default
    // rounding takes the even neighbour 2048, and _rtp rounds up to 2050. 2048 squared is beyond
    // the largest half, 65504, and becomes infinity. The saturating conversion stops at 255.
    ExpectChecksHold("#pragma OPENCL EXTENSION cl_khr_fp16 : enable",
                     R"(const half4 v = convert_half4((int4)(1, 4, 9, 2049) * one);
        CHECK(v.w == 2048 && convert_half_rtp(2049 * one) == 2050);
        CHECK(all(sqrt(v.xyz) * (half)0.5f == (half3)(0.5f, 1, 1.5f)));
        CHECK(isinf(v.w * v.w) && nextafter(v.x, v.y) == 1 + HALF_EPSILON && convert_uchar_sat(v.w) == 255);)");
}

TEST_F(KernelLibraryTest, FunctionsTablesAndLargePrivateArrays) {
    // The same body runs at two SIMD widths, the wider one with optimization off, so that calls,
    // tables and arrays are not tested merely in optimized code.
    for (const char* options : {"-DZORVA_SIMD=8", "-DZORVA_SIMD=32 -cl-opt-disable"}) {
        // Row takes 32 bytes: the tag at 0, the long at 8, and the float3 at 16 with the size of a
        // float4. noinline asks for a real call that returns a struct. Each work item fills 800
        // private bytes, waits at the barrier and reads one element back. Since the values depend
        // on the id, mixed-up storage shows: item 4095 looks at mine[95] and expects 4190.
        ExpectChecksHold(R"(
            typedef struct { char tag; long wide; float3 vector; } Row;
            constant Row rows[] = {{'a', -1, (float3)(1, 2, 3)}, {'b', 1L << 40, (float3)(4, 5, 6)}};
            inline __attribute__((noinline)) Row Pick(int index) { return rows[index]; })",
                         R"(const int id = get_global_id(0);
            CHECK(sizeof(Row) == 32 && Pick(one).tag == 'b' && Pick(one).wide == 1L << 40 && Pick(one).vector.z == 6);
            CHECK("text"[one] == 'e');
            int mine[200];
            for (int i = 0; i < 200 * one; ++i) mine[i] = id + i;
            barrier(CLK_LOCAL_MEM_FENCE);
            CHECK(mine[id % 200 * one] == id + id % 200);)",
                         {{4096}, {128}}, options);
    }
}

TEST_F(KernelLibraryTest, PointersHaveTheAddressBitsOfTheDevice) {
    // The width is asked from the device and handed over as a macro, so the body holds no fixed
    // pointer size.
    const std::string options =
        "-DBITS=" + std::to_string(Info<cl_uint>(clGetDeviceInfo, device, CL_DEVICE_ADDRESS_BITS));
    // Padding after the tag makes Node three pointer-sized words, with the cell in words[1]. That
    // word is first filled with ones, so a store that wrote just part of the pointer would leave
    // some of them behind. result + one lies 4 bytes after result. Global id 0 minus 1 must wrap
    // at the width of size_t, which shows that ids are unsigned and as wide as an address.
    ExpectChecksHold("typedef struct { char tag; global int* cell; size_t count; } Node;",
                     R"(CHECK(sizeof(size_t) * 8 == BITS && sizeof(void*) * 8 == BITS && sizeof(Node) * 8 == 3 * BITS);
        volatile local union { Node node; uintptr_t words[3]; } shared;
        shared.words[1] = -one;
        shared.node.cell = result + one;
        CHECK(shared.words[1] == (uintptr_t)result + 4 && result - shared.node.cell == -1);
        CHECK(get_global_id(0) - 1 == (BITS == 64 ? ULONG_MAX : UINT_MAX));)",
                     {{1}}, options.c_str());
}

TEST_F(KernelLibraryTest, EveryExtensionOfTheDeviceHasItsMacroAndItsPragma) {
    // The device lists its extensions in one string with spaces between them, and the stream
    // splits it into names.
    std::istringstream names(InfoString(clGetDeviceInfo, device, CL_DEVICE_EXTENSIONS));
    std::string declarations;
    for (std::string name; names >> name;) {
        declarations +=
            "#pragma OPENCL EXTENSION " + name + " : enable\n#ifndef " + name + "\n#error " + name + "\n#endif\n";
    }
    ExpectChecksHold(declarations, "", {{1}}, SupportsOpenCL20() ? "-Werror -cl-std=CL2.0" : "-Werror");
}

TEST_F(KernelLibraryTest, AtomicObjectsAreInitializedInEverySpace) {
    // The atomic types and the program-scope variable in global memory are features of OpenCL C
    // 2.0.
    REQUIRE_OPENCL_2_0();
    // A local variable cannot have an initializer, so atomic_init has to give `count` its first
    // value, and it does the same for `level` in global memory. A single work item runs, so no
    // other one can change either object between its initialization and its load.
    ExpectChecksHold("global atomic_float level;", R"(local atomic_int count;
        atomic_init(&count, 7 * one);
        atomic_init(&level, 0.5f);
        CHECK(atomic_load(&count) == 7 && atomic_load(&level) == 0.5f);)",
                     {{1}}, "-cl-std=CL2.0");
}

TEST_F(KernelLibraryTest, VectorsInMisalignedHostMemory) {
    // data + 1 is 4 bytes into the buffer, while a float4 is normally aligned to 16, so the access
    // straddles the usual boundary.
    const auto kernel =
        BuildKernel("kernel void twice(global float* data) { *(global float4*)(data + 1) *= 2; }", "twice");
    const auto data = MakeBuffer(std::vector<float>{1, 2, 3, 4, 5, 6});
    SetArgs(kernel, data);
    Launch(kernel, {{1}});
    // Elements 1 to 4 are doubled, 2, 3, 4, 5 becoming 4, 6, 8, 10. The 1 before them and the 6
    // after them must stay, which catches an access that was rounded to an aligned address.
    EXPECT_EQ(ReadBuffer<float>(data), (std::vector<float>{1, 4, 6, 8, 10, 6}));
}

TEST_F(KernelLibraryTest, ProgramVariablesPointIntoOneAnotherAndGenericPointersKnowTheirSpace) {
    REQUIRE_SVM();
    // The initializers hold addresses of other program variables, known only once those have their
    // place, and one null that must stay null. For example, links.cell is cells + 1 and must read
    // 8. Space adds 1, 2 and 4 for the global, local and private conversions that succeed, so a
    // pointer accepted by two of them gives a sum such as 3 and fails. own + one checks an address
    // inside an array, not just its start.
    ExpectChecksHold(R"(
        constant int primes[] = {2, 3, 5};
        constant int* constant lastPrime = &primes[2];
        constant char* constant names[] = {"first", "second"};
        global int cells[3] = {7, 8, 9};
        global struct { global int* cell; constant int* prime; global int* none; } links = {cells + 1, primes + 1, 0};
        int Space(int* pointer) { return (to_global(pointer) != 0) + 2 * (to_local(pointer) != 0) + 4 * (to_private(pointer) != 0); })",
                     R"(CHECK(lastPrime[-one] == 3 && names[one][1] == 'e');
        CHECK(*links.cell == 8 && *links.prime == 3 && !links.none);
        local int shared;
        int own[100];
        CHECK(Space(result) == 1 && Space(&shared) == 2 && Space(own + one) == 4 && get_fence(&shared) == CLK_LOCAL_MEM_FENCE);)",
                     {{1}}, "-cl-std=CL2.0");
}

// The space of a generic pointer belongs to the address, so every work item of every group sees the same one.
TEST_F(KernelLibraryTest, GenericPointersKeepTheirSpaceInEveryWorkItem) {
    // Generic pointers, get_fence and program-scope variables in global memory come with OpenCL C
    // 2.0.
    REQUIRE_OPENCL_2_0();
    // The values follow the bits that Space builds in the kernel: bits 0 to 2 for the to_
    // conversions that gave a pointer, bits 3 and 4 for the fence. They are compared whole, so a
    // local pointer must give exactly 2 + 8 = 10, with no second space claimed.
    enum Space : cl_uint {
        kGlobal = 1 | 16,   // to_global and CLK_GLOBAL_MEM_FENCE
        kLocal = 2 | 8,     // to_local and CLK_LOCAL_MEM_FENCE
        kPrivate = 4 | 16,  // to_private, and the global fence of whatever is not local
    };
    // A group cannot wait for another, so the pointers of other groups come from the run before, through a buffer.
    const std::pair<const char*, cl_uint> cases[] = {
        {"its own private variable", kPrivate},
        {"the private variable of local item 0", kPrivate},
        {"the local variable, through a local pointer", kLocal},
        {"a buffer", kGlobal},
        {"a program-scope struct", kGlobal},
        {"the global pointer stored in it", kGlobal},
        {"the private pointer stored in it", kPrivate},
        {"a private variable of the next group, from the run before", kPrivate},
        {"the local variable of the next group, from the run before", kLocal},
    };
    // 32 groups of 64 make 2048 work items, and the kernel's arrays with one entry per group get
    // their length from kGroups.
    constexpr size_t kGroups = 32, kGroupSize = 64, kItems = kGroups * kGroupSize;
    // Local item 0 publishes its pointers in local and global memory, and the barrier fences both
    // before the others read them. Run 0 stores addresses and returns; run 1 judges them. `next`
    // is the item one group ahead, wrapping at the end: item 2000 takes the addresses of item 16.
    // Those foreign addresses are classified but not dereferenced. The order of pointers[] must
    // match that of `cases` on the host.
    const auto kernel = BuildKernel(R"(
        global struct { global int* cell; int* item; } held[GROUPS];
        global int cells[GROUPS];

        uint Space(void* pointer) {
            return (to_global(pointer) != 0) | (to_local(pointer) != 0) << 1 | (to_private(pointer) != 0) << 2 |
                   (get_fence(pointer) == CLK_LOCAL_MEM_FENCE) << 3 | (get_fence(pointer) == CLK_GLOBAL_MEM_FENCE) << 4;
        }

        kernel void spaces(global uint* spaces, global uintptr_t* before, int run) {
            const size_t id = get_global_id(0), group = get_group_id(0);
            int pint = id;
            local int lint;
            local int* local lp;
            int* local pp;
            if (get_local_id(0) == 0) {
                lp = &lint;
                pp = &pint;
                held[group].cell = cells + group;
                held[group].item = &pint;
            }
            barrier(CLK_LOCAL_MEM_FENCE | CLK_GLOBAL_MEM_FENCE);
            const size_t next = (id + get_local_size(0)) % get_global_size(0);
            if (run == 0) {
                before[2 * id] = (uintptr_t)&pint;
                before[2 * id + 1] = (uintptr_t)&lint;
                return;
            }
            void* pointers[] = {&pint, pp, lp, spaces, &held[group], held[group].cell, held[group].item,
                                (void*)before[2 * next], (void*)before[2 * next + 1]};
            for (int index = 0; index < CASES; ++index) spaces[id * CASES + index] = Space(pointers[index]);
        })",
                                    "spaces",
                                    ("-cl-std=CL2.0 -DZORVA_SIMD=8 -DGROUPS=" + std::to_string(kGroups) +
                                     " -DCASES=" + std::to_string(std::size(cases)))
                                        .c_str());
    // One word for each pair of work item and case, so 2048 rows of nine.
    const auto spaces = MakeBuffer(kItems * std::size(cases) * sizeof(cl_uint));
    const auto before = MakeBuffer(kItems * 2 * sizeof(cl_uint));
    // Run 0 has to come first, since run 1 reads the addresses it left in `before`. `run` is a
    // kernel argument, so the arguments are set again for the second launch.
    for (const cl_int run : {0, 1}) {
        SetArgs(kernel, spaces, before, run);
        Launch(kernel, {{kItems}, {kGroupSize}});
    }
    const std::vector<cl_uint> found = ReadBuffer<cl_uint>(spaces);
    for (size_t index = 0; const auto& [pointer, space] : cases) {
        size_t wrong = 0;
        // Mistakes are counted per kind of pointer, so a failure gives one message with a number
        // instead of up to 2048 messages. Row `item` starts at item * 9, and `index` picks the
        // case in it.
        for (size_t item = 0; item < kItems; ++item) wrong += found[item * std::size(cases) + index] != space;
        EXPECT_EQ(wrong, 0u) << "work items misjudge " << pointer;
        ++index;
    }
}

TEST_F(KernelLibraryTest, AtomicsLoseNoUpdateAcrossGroups) {
    // All work items hit the same four words. The last one is a hand-made addition: when
    // atomic_cmpxchg returns something other than `seen`, another item got in between, and the
    // loop tries again from the value it found.
    const char* legacy = R"(
        kernel void count(global int* out) {
            const int id = get_global_id(0);
            atom_add(out, 2);
            atomic_min(out + 1, -id);
            atomic_max((global uint*)out + 2, -id);
            for (int seen = out[3], now; (now = atomic_cmpxchg(out + 3, seen, seen + 3)) != seen;) seen = now;
        })";
    // The same four updates with the atomics of OpenCL C 2.0. Subtracting -2 adds 2. A failed
    // compare-exchange writes the current value into `seen` itself, so the loop needs no body, and
    // it must be a loop because the weak form may fail without a conflict.
    const char* modern = R"(
        kernel void count(global atomic_int* out) {
            const int id = get_global_id(0);
            atomic_fetch_sub_explicit(out, -2, memory_order_relaxed, memory_scope_device);
            atomic_fetch_min(out + 1, -id);
            atomic_fetch_max((global atomic_uint*)out + 2, (uint)-id);
            for (int seen = atomic_load(out + 3); !atomic_compare_exchange_weak(out + 3, &seen, seen + 3);) {}
        })";
    constexpr cl_int kItems = 1 << 16;
    for (const auto& [source, options] : {std::pair{legacy, ""}, std::pair{modern, "-cl-std=CL2.0"}}) {
        if (*options && !SupportsOpenCL20()) continue;
        const auto kernel = BuildKernel(source, "count", options);
        const auto out = MakeBuffer(std::vector<cl_int>(4));
        SetArgs(kernel, out);
        Launch(kernel, {{kItems}});
        // The words start at 0, and ids run from 0 to 65535. The sum is 2 * 65536 = 131072, the
        // signed minimum is -65535, and the counted loop gives 196608. The unsigned maximum comes
        // from id 1, whose -1 is 0xFFFFFFFF and reads as -1 here. A lost update would make the
        // sums too small.
        EXPECT_EQ(ReadBuffer<cl_int>(out), (std::vector<cl_int>{2 * kItems, 1 - kItems, -1, 3 * kItems})) << options;
    }
}

TEST_F(KernelLibraryTest, GroupsCopyBetweenGlobalAndLocalMemory) {
    // Group g gathers every second int2 from index g on. The first wait is needed before the tile
    // is changed, because the copy may still be writing it. The 20 items then double elements 49
    // down to 30, and the barrier lets all of them finish before the tile is copied out. `first`
    // takes up local memory beside the tile and supplies the factor 2.
    const auto kernel = BuildKernel(R"(
        kernel void gather(global const int2* in, global int2* out, local int2* tile) {
            local char first;
            first = 1;
            event_t done = async_work_group_strided_copy(tile, in + get_group_id(0), 50, 2, 0);
            wait_group_events(1, &done);
            tile[49 - get_local_id(0)] *= first + 1;
            barrier(CLK_LOCAL_MEM_FENCE);
            done = async_work_group_copy(out + 50 * get_group_id(0), tile, 50, 0);
            wait_group_events(1, &done);
        })",
                                    "gather");
    std::vector<cl_int> in(200), expected(200);
    std::iota(in.begin(), in.end(), 0);
    // Works out the same result on the host. For i = 161 the group is 1, the element 30 and the
    // component 1, so the index is 120 + 2 + 1 = 123, and the value doubles to 246 because element
    // 30 is in the changed part.
    for (int i = 0; i < 200; ++i) expected[i] = in[i % 100 / 2 * 4 + i / 100 * 2 + i % 2] * (i % 100 / 2 >= 30 ? 2 : 1);
    const auto source = MakeBuffer(in);
    const auto out = MakeBuffer(200 * sizeof(cl_int));
    SetArgs(kernel, source, out, LocalMemory{50 * sizeof(cl_int2)});
    // Two groups of 20, which take the even and the odd int2 of the 100 in the input. The tile
    // holds 50 of them.
    Launch(kernel, {{40}, {20}});
    EXPECT_EQ(ReadBuffer<cl_int>(out), expected);
}

TEST_F(KernelLibraryTest, SubGroupsWorkOnTheirOwn) {
    for (const char* options : {"-DZORVA_SIMD=8", "-DZORVA_SIMD=16", "-DZORVA_SIMD=32"}) {
        // 70 items do not divide by any of the widths: 8, 16 and 32 give 9, 5 and 3 sub-groups,
        // the last with 6 items. The loop runs a different number of rounds in each sub-group, so
        // a reduction that waited for the whole group would hang or mix up sums. The shift by 32
        // makes the scan work in the upper half of a long, and an exclusive scan gives lane 0 the
        // identity, -INFINITY.
        ExpectChecksHold(
            "",
            R"(const uint id = get_local_id(0), lane = id % ZORVA_SIMD, size = min(70 - (id - lane), (uint)ZORVA_SIMD);
            CHECK(get_sub_group_local_id() == lane && get_sub_group_id() == id / ZORVA_SIMD && get_sub_group_size() == size);
            CHECK(get_max_sub_group_size() == ZORVA_SIMD && get_num_sub_groups() == 69 / ZORVA_SIMD + 1);
            for (uint round = 0; round <= get_sub_group_id(); ++round) CHECK(sub_group_reduce_add(round) == round * size);
            CHECK(sub_group_scan_inclusive_add((long)one << 32) == (lane + 1L) << 32);
            CHECK(sub_group_scan_exclusive_max((float)id) == (lane ? id - 1 : -INFINITY));
            CHECK(sub_group_broadcast(id, 2) == id - lane + 2);
            CHECK(sub_group_any(lane == 3) && !sub_group_all(lane != 3));)",
            {{140}, {70}}, options);
    }
}

TEST_F(KernelLibraryTest, WorkGroupFunctionsFollowTheLinearId) {
    REQUIRE_OPENCL_2_0();
    // Neither 30 by 12 nor 20 by 8 divides evenly, so the groups at the edges are smaller, down to
    // 6 by 4. `size` is that of the actual group: ids add up to 4560 in a full group of 96 and to
    // 276 in one of 24. The broadcast source (1, 2) exists in all of these and has the linear id
    // 25 or 13. The global linear id leaves out the offset {5, 7}.
    ExpectChecksHold("", R"(const int id = get_local_linear_id(), size = get_local_size(0) * get_local_size(1);
        CHECK(work_group_reduce_add(id) == size * (size - 1) / 2);
        CHECK(work_group_scan_inclusive_add(id) == id * (id + 1) / 2);
        CHECK(sub_group_reduce_min(one) == 1);
        CHECK(work_group_scan_exclusive_min(-id) == (id ? 1 - id : INT_MAX));
        CHECK(work_group_broadcast((float)id, 1, 2) == 2 * get_local_size(0) + 1);
        CHECK(work_group_all(id < size) && work_group_any(id == size - 1) && !work_group_any(id < 0));
        CHECK(get_global_linear_id() == (get_global_id(1) - 7) * 30 + get_global_id(0) - 5);)",
                     {{30, 20}, {12, 8}, {5, 7}}, "-cl-std=CL2.0");
}

TEST_F(KernelLibraryTest, APipeHoldsExactlyItsPacketsRoundAfterRound) {
    REQUIRE_OPENCL_2_0();
    // A group reserves places for all its items or none, and on refusal it returns without
    // writing. consume adds the round to the counter of the packet's local id, and does nothing
    // when the pipe is empty. look reads the fill level and the capacity without taking packets.
    const auto program = BuildProgram(R"(
        kernel void produce(write_only pipe int2 out, int round) {
            const reserve_id_t places = work_group_reserve_write_pipe(out, get_local_size(0));
            if (!is_valid_reserve_id(places)) return;
            const int2 packet = (int2)(round, get_local_id(0));
            write_pipe(out, places, get_local_id(0), &packet);
            work_group_commit_write_pipe(out, places);
        }
        kernel void consume(read_only pipe int2 in, global int* counts) {
            int2 packet;
            if (read_pipe(in, &packet) == 0) atomic_add(counts + packet.y, packet.x);
        }
        kernel void look(read_only pipe int2 in, global int* counts) {
            counts[4] = get_pipe_num_packets(in);
            counts[5] = get_pipe_max_packets(in);
        })",
                                      "-cl-std=CL2.0");
    // 14 is deliberately no multiple of 4: three groups fill 12 places, and the 2 left are too few
    // for a fourth.
    const Owned<cl_mem> pipe(clCreatePipe(context, 0, sizeof(cl_int2), 14, nullptr, nullptr));
    const auto produce = MakeKernel(program, "produce"), consume = MakeKernel(program, "consume"),
               look = MakeKernel(program, "look");
    // The rounds reuse one pipe and move 48 packets through its 14 places, so positions have to
    // wrap. The round is stored in the packets, so a stale one from an earlier round would change
    // the sums.
    for (cl_int round = 1; round <= 4; ++round) {
        const auto counts = MakeBuffer(std::vector<cl_int>(6));
        SetArgs(produce, pipe, round);
        SetArgs(look, pipe, counts);
        SetArgs(consume, pipe, counts);
        // look has to come between the other two, while the 12 packets are still there. The 64
        // consumers are more than the packets, so the pipe is empty again for the next round.
        Launch(produce, {{40}, {4}});
        Launch(look, {{1}});
        Launch(consume, {{64}});
        // Three groups got in, so each local id appears three times with the value `round`. In
        // round 2 the first four counters are 6. Which three groups succeeded does not matter.
        EXPECT_EQ(ReadBuffer<cl_int>(counts),
                  (std::vector<cl_int>{3 * round, 3 * round, 3 * round, 3 * round, 12, 14}));
    }
}

TEST_F(KernelLibraryTest, ImagesAnswerQueriesAndSamplersOfTheSourceMatchThoseOfTheHost) {
    // Each work item samples `a` twice at one place, through a sampler declared in the source and
    // through the one the host passed. The x coordinate runs from -2 to about 5, past both edges
    // of the image whether it counts texels or is normalized, so the addressing mode takes part.
    const char* source = R"(
        int4 Describe(read_only image2d_t image) {
            return (int4)(get_image_dim(image), get_image_channel_order(image), get_image_channel_data_type(image));
        }
        kernel void look(read_only image2d_t a, read_only image2d_t b, read_only image1d_array_t rows, sampler_t given,
                         global int4* facts, global float2* samples) {
            const sampler_t declared = PROPERTIES;
            facts[0] = Describe(a);
            facts[1] = Describe(b);
            facts[2] = (int4)(get_image_width(rows), get_image_array_size(rows), 0, 0);
            const float2 place = (float2)(get_global_id(0) * 0.37f - 2, 0.7f);
            samples[get_global_id(0)] = (float2)(read_imagef(a, declared, place).x, read_imagef(a, given, place).x);
        })";
    const auto makeImage = [&](cl_image_format format, cl_image_desc description, std::vector<float> texels) {
        // CL_MEM_COPY_HOST_PTR copies the texels during the call, so the vector may go away when
        // the lambda returns.
        return Create(clCreateImage, context, CL_MEM_COPY_HOST_PTR, &format, &description, texels.data());
    };
    const auto a = makeImage({CL_R, CL_FLOAT}, {CL_MEM_OBJECT_IMAGE2D, 3, 2}, {1, 2, 4, 8, 16, 32});
    // Five RGBA texels of one byte per channel are 20 bytes, as many as five floats.
    const auto b = makeImage({CL_RGBA, CL_UNORM_INT8}, {CL_MEM_OBJECT_IMAGE2D, 1, 5}, std::vector<float>(5));
    const auto rows = makeImage({CL_R, CL_FLOAT}, {CL_MEM_OBJECT_IMAGE1D_ARRAY, 2, 0, 0, 4}, std::vector<float>(8));
    const auto facts = MakeBuffer(3 * sizeof(cl_int4));
    const auto samples = MakeBuffer(20 * sizeof(cl_float2));

    // Each row pairs a compile option for the declared sampler with the host values that must mean
    // the same, so the two halves have to be changed together.
    const struct {
        const char* option;
        cl_bool normalized;
        cl_addressing_mode addressing;
        cl_filter_mode filter;
    } samplers[] = {
        {"-DPROPERTIES=CLK_ADDRESS_CLAMP|CLK_FILTER_NEAREST", CL_FALSE, CL_ADDRESS_CLAMP, CL_FILTER_NEAREST},
        {"-DPROPERTIES=CLK_ADDRESS_CLAMP_TO_EDGE|CLK_FILTER_LINEAR", CL_FALSE, CL_ADDRESS_CLAMP_TO_EDGE,
         CL_FILTER_LINEAR},
        {"-DPROPERTIES=CLK_NORMALIZED_COORDS_TRUE|CLK_ADDRESS_REPEAT|CLK_FILTER_LINEAR", CL_TRUE, CL_ADDRESS_REPEAT,
         CL_FILTER_LINEAR},
        {"-DPROPERTIES=CLK_NORMALIZED_COORDS_TRUE|CLK_ADDRESS_MIRRORED_REPEAT|CLK_FILTER_NEAREST", CL_TRUE,
         CL_ADDRESS_MIRRORED_REPEAT, CL_FILTER_NEAREST},
    };
    for (const auto& [option, normalized, addressing, filter] : samplers) {
        const auto sampler = MakeSampler(context, normalized, addressing, filter);
        const auto kernel = BuildKernel(source, "look", option);
        SetArgs(kernel, a, b, rows, sampler, facts, samples);
        Launch(kernel, {{20}});
        const auto pairs = ReadBuffer<std::array<float, 2>>(samples);
        // Two samplers that both read nothing but zeros would agree as well, so two places with
        // different texels must give different results. They lie at x = 0.59 and 1.7.
        EXPECT_NE(pairs[7], pairs[10]) << option;
        for (const auto& [declared, given] : pairs) EXPECT_EQ(declared, given) << option;
    }
    // The 20 work items write the same facts, so it does not matter whose writes come last. The
    // three int4 follow one another: `a`, `b`, then the width and the layers of `rows`.
    EXPECT_EQ(ReadBuffer<cl_int>(facts),
              (std::vector<cl_int>{3, 2, CL_R, CL_FLOAT, 1, 5, CL_RGBA, CL_UNORM_INT8, 2, 4, 0, 0}));
}

TEST_F(KernelLibraryTest, PrintfPassesEveryTypeAndStopsAtAFullBuffer) {
    // The arguments cover 8 to 64 bits, floats, vectors and strings, also a string passed through
    // a function. 5000000000 and 1 << 40 need more than 32 bits, so a truncated argument shows. In
    // flood, a precision of 0 prints nothing for a zero, which leaves the 15 commas between 16
    // elements. printf returns a nonzero value when its output did not fit.
    const auto program = BuildProgram(R"(
        void Say(constant char* word) { printf("%s", word); }
        kernel void types(int one) {
            printf("%hhd %hu %ld %#lx %c|%5.1f|%v2hhd %v3hlf %v2ld\n", (char)-one, (ushort)-one, -5000000000L * one, 1UL << 40,
                   'q', 2.25f * one, (char2)(-3, 4), (float3)(0.5f, 1, 2), (long2)(-one, 1L << 33));
            printf("100%% a\\n b%d\n", one, 99);
            Say(one ? "yes\n" : "no\n");
        }
        kernel void flood(global int* refused) {
            if (printf("%.0v16hld", (int16)0)) atomic_inc(refused);
        })");
    const auto types = MakeKernel(program, "types"), flood = MakeKernel(program, "flood");
    const auto refused = MakeBuffer(std::vector<cl_int>(1));
    SetArgs(types, 1);
    SetArgs(flood, refused);

    // The capture has to enclose the launch, since the kernel's text must have reached stdout by
    // the time Launch returns.
    testing::internal::CaptureStdout();
    Launch(types, {{1}});
    // 2.25 is exactly halfway and rounds to the even digit, 2.2, padded to five characters. The
    // backslash and n after "100% a" are printed as two characters, as the kernel's source escapes
    // the backslash.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "-1 65535 -5000000000 0x10000000000 q|  2.2|-3,4 0.500000,1.000000,2.000000 -1,8589934592\n100% a\\n "
              "b1\nyes\n");

    // A record is the format's index and a tag with each element; only the commas are printed.
    constexpr size_t kCalls = 40000;
    // 4 bytes of the buffer hold no records, and a record takes 4 + 16 * 8 = 132. A buffer of 1
    // MiB would thus take 1048572 / 132 = 7943 whole records.
    const size_t fitting = (Info<size_t>(clGetDeviceInfo, device, CL_DEVICE_PRINTF_BUFFER_SIZE) - 4) / (4 + 16 * 8);
    testing::internal::CaptureStdout();
    // The calls must outnumber the records that fit, or nothing would be refused. 40000 records
    // would need 5280000 bytes.
    Launch(flood, {{kCalls}});
    // The size shows that the records that fit were printed whole, with 15 commas each, and that
    // the rest left no partial output.
    EXPECT_EQ(testing::internal::GetCapturedStdout().size(), fitting * 15);
    EXPECT_EQ(ReadBuffer<size_t>(refused)[0], kCalls - fitting);
}

}  // namespace
