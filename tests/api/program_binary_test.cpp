// Program binaries: those that the runtime writes, hand-made ones and damaged ones.

#include <CL/cl_ext.h>
#include <CL/cl_ext_zorva.h>

#include "program/device_binary.h"
#include "program/program.h"
#include "program/program_surface.h"
#include "support/bytes.h"
#include "support/programs.h"
#include "windows/headers/os_interface.h"

namespace quarn_test {
namespace {

using namespace QUARN;
using namespace std::string_literals;

// Copies bytewise because offsets need not be aligned: the container is damaged in steps of two
// bytes. The caller must leave four bytes after the offset, as nothing checks it.
void SetWord(Bytes& bytes, size_t offset, uint32_t word) { std::memcpy(&bytes[offset], &word, sizeof(word)); }
// An offset without four bytes behind it makes value() throw, which fails the test instead of
// yielding a made-up word.
uint32_t WordAt(ByteSpan bytes, size_t offset) { return ReadRecord<uint32_t>(bytes, offset).value(); }

// Values that are just wrong, and values that make sums and products wrap.
Dwords WrongValuesFor(uint32_t word) { return {0, 1, word - 4, word + 1, word + 32, 0x10000, 0x7FFFFFFF, 0xFFFFFFFC}; }

class ProgramBinaryTest : public ApiTest {
protected:
    // Builds the source, takes the program's container and cuts out the device section. The bytes
    // outlive the program, which goes at the end of the statement.
    Bytes DeviceBinaryOf(const char* source, const char* options = "") const {
        return SectionOf(BinaryOf(BuildProgram(source, options)), ElfSectionType::DeviceBinary);
    }

    // A device binary without kernels.
    static Bytes WithProgramTokens(Dwords tokens) {
        const bool isKov8 = OsInterfaceInstance.Family() == RenderCoreFamily::Kov8;
        // Seven words, 28 bytes, come before the tokens. The third must suit the device's family,
        // the fifth counts kernels, and the last is the size of the tokens in bytes, taken before
        // the insertion: five tokens give 20.
        tokens.insert(tokens.begin(),
                      {0x5A525641, 1026, isKov8 ? 11u : 10u, isKov8 ? 4u : 8u, 0, 0, 4 * tokens.size()});
        return WordsToBytes(tokens);
    }

    // Whatever loads must also survive the making of its kernels.
    bool LoadsWithKernels(const Bytes& binary) const {
        // False means that the load or the making of kernels was refused. More than four kernels
        // do not fit the array, so such a binary counts as refused too.
        const LoadedProgram loaded = Load(context, binary);
        EXPECT_EQ(loaded.code == CL_SUCCESS, loaded.program != nullptr);
        cl_kernel kernels[4];
        cl_uint count = 0;
        if (!loaded.program || clCreateKernelsInProgram(loaded.program, 4, kernels, &count) != CL_SUCCESS) return false;
        for (const cl_kernel kernel : std::span(kernels, count)) {
            // Eight indexes go past the six arguments of the largest kernel used here, so indexes
            // out of range are tried as well. The results are dropped, since a damaged kernel may
            // give any code as long as it survives.
            for (cl_uint index = 0; index < 8; ++index) {
                // Each either fits the argument or is refused.
                SetArg(kernel, index, cl_mem{});
                SetArg(kernel, index, LocalMemory{16});
            }
            EXPECT_CL(clReleaseKernel(kernel));
        }
        return true;
    }

    // Gives every word of every header and patch list its wrong values in turn, with the checksum made good.
    void DamageEachWord(const Bytes& code) const {
        int loaded = 0, refused = 0;
        // Damages the words between two offsets, one value at a time, each in a fresh copy. The
        // first word of the kernel at kernelStart is then recomputed, as otherwise the checksum
        // would refuse nearly everything before the deeper checks run. The code must hold a kernel
        // there, because its header is read without a test.
        const auto damage = [&](size_t from, size_t to, size_t kernelStart) {
            for (size_t offset = from; offset + 4 <= to; offset += 4) {
                for (const uint32_t value : WrongValuesFor(WordAt(code, offset))) {
                    Bytes damaged = code;
                    SetWord(damaged, offset, value);
                    const KernelBinaryHeader header = *ReadRecord<KernelBinaryHeader>(damaged, kernelStart);
                    // The checksum covers the name and data behind the 40-byte header, not the
                    // header itself. Sizes come from the damaged copy, so the loader will sum the
                    // same range. If that range runs past the end, the old checksum stays.
                    if (const auto summed = Slice(damaged, kernelStart + 40, header.nameSize + header.DataSize())) {
                        SetWord(damaged, kernelStart, ComputeKernelChecksum(*summed));
                    }
                    ++(LoadsWithKernels(MakeExecutable(damaged)) ? loaded : refused);
                }
            }
        };
        // The word at offset 24 holds the size of the program tokens, so the first kernel starts
        // that many bytes after the 28-byte header.
        size_t start = 28 + WordAt(code, 24);
        damage(0, start, start);
        // Steps from kernel to kernel by the undamaged sizes and ends when no full header is left.
        // The header and the patch list, which closes the kernel's data, are damaged; the name and
        // the heaps between them are skipped.
        while (const auto header = ReadRecord<KernelBinaryHeader>(code, start)) {
            const size_t end = start + 40 + header->nameSize + header->DataSize();
            damage(start, start + 40, start);
            damage(end - header->patchListSize, end, start);
            start = end;
        }
        // Both outcomes must be common. If nearly all copies were refused, the checks behind the
        // first one would go untested, and if nearly all loaded, damage would go unnoticed.
        EXPECT_GT(loaded, 100);
        EXPECT_GT(refused, 100);
    }
};

TEST_F(ProgramBinaryTest, AnExecutableComesBackWhole) {
    const Owned<cl_program> built = BuildProgram(kStoreSource, "-g -DVALUE=6");
    const Bytes binary = BinaryOf(built);
    // The text begins with a NUL and holds more, so the s suffix is needed: a plain C string would
    // end before its first character.
    EXPECT_TRUE(
        AsText(binary).ends_with("\0BuildOptions\0Zorva(R) OpenCL LLVM Object\0Zorva(R) OpenCL Device Binary\0"
                                 "Zorva(R) OpenCL Device Debug\0"s));
    Bytes debugData(Info<size_t>(clGetProgramInfo, built, CL_PROGRAM_DEBUG_INFO_SIZES_ZORVA));
    uint8_t* destination = debugData.data();
    // The query takes an array with one destination pointer per device, hence the address of the
    // pointer and the size of a pointer. The bytes go to the buffer sized by the query before.
    ASSERT_CL(clGetProgramInfo(built, CL_PROGRAM_DEBUG_INFO_ZORVA, sizeof(destination), &destination, nullptr));
    EXPECT_EQ(debugData, SectionOf(binary, ElfSectionType::DebugData));

    const auto [program, code, binaryStatus] = Load(context, binary);
    ASSERT_CL(code);
    EXPECT_CL(binaryStatus);
    EXPECT_CL(Build(program, "-bogus")) << "there is nothing to build";
    EXPECT_EQ(Compile(program, "-w"), CL_INVALID_OPERATION);
    EXPECT_EQ(BuildLog(program), "");
    EXPECT_EQ(InfoString(clGetProgramBuildInfo, program, device, CL_PROGRAM_BUILD_OPTIONS), "-g -DVALUE=6");
    EXPECT_EQ(BinaryOf(program), binary);
    EXPECT_EQ(RunStore(*this, program), 6);

    // This build lacks "-g", so the debug data of the first build must go with the code it
    // described.
    ASSERT_CL(Build(built));
    EXPECT_EQ(Info<size_t>(clGetProgramInfo, built, CL_PROGRAM_DEBUG_INFO_SIZES_ZORVA), 0u) << "that of the old code";
}

TEST_F(ProgramBinaryTest, ObjectsAndLibrariesComeBackAndLink) {
    const Owned<cl_program> caller = MakeProgram("int f(void); kernel void store(global int* o) { *o = f(); }");
    const Owned<cl_program> callee = MakeProgram("int f(void) { return 9; }");
    ASSERT_CL(Compile(caller));
    ASSERT_CL(Compile(callee));
    const Bytes archive = BinaryOf(Link(context, {callee}, "-create-library"));
    EXPECT_TRUE(AsText(archive).ends_with("Zorva(R) OpenCL LLVM Archive\0"s));
    EXPECT_FALSE(SectionOf(archive, ElfSectionType{0xFF000003}).empty());

    const Owned<cl_program> object = Load(context, BinaryOf(caller)).program;
    const Owned<cl_program> library = Load(context, archive).program;
    EXPECT_EQ(BinaryType(object), cl_uint{CL_PROGRAM_BINARY_TYPE_COMPILED_OBJECT});
    EXPECT_EQ(BinaryType(library), cl_uint{CL_PROGRAM_BINARY_TYPE_LIBRARY});
    EXPECT_EQ(RunStore(*this, Link(context, {object, library})), 9);

    // A container without sections loads as a program of objects, but has nothing to link. The
    // link still returns a program, whose status tells of the failure.
    const Owned<cl_program> hollow = Load(context, MakeContainer(ElfFileType::Objects, {})).program;
    EXPECT_EQ(BuildStatus(Link(context, {hollow, object}, "", CL_INVALID_PROGRAM)), CL_BUILD_ERROR);
}

TEST_F(ProgramBinaryTest, BitcodeIsBuiltOrCompiled) {
    const Bytes bitcode = SectionOf(BinaryOf(BuildProgram(kStoreSource, "-DVALUE=8")), ElfSectionType::Bitcode);
    const Owned<cl_program> program = Load(context, bitcode).program;
    EXPECT_EQ(BinaryType(program), 0x40E1u);
    EXPECT_EQ(BuildStatus(program), CL_BUILD_NONE);
    // Bitcode alone is not a finished binary, so even the size query is refused until a build or
    // compile has made one.
    EXPECT_EQ(clGetProgramInfo(program, CL_PROGRAM_BINARY_SIZES, 0, nullptr, nullptr), CL_INVALID_BINARY);

    ASSERT_CL(Build(program, "-x spir"));
    EXPECT_EQ(RunStore(*this, program), 8);
    EXPECT_EQ(SectionOf(BinaryOf(program), ElfSectionType::Bitcode), bitcode);

    const char* name = "a.h";
    // A header is included by its source text, and a program loaded from bitcode has none.
    EXPECT_EQ(clCompileProgram(program, 0, nullptr, "", 1, program.List(), &name, nullptr, nullptr),
              CL_OUT_OF_HOST_MEMORY);
    ASSERT_CL(Compile(program));
    // VALUE was put in when the bitcode was made, so 8 comes back although no option here defines
    // it.
    EXPECT_EQ(RunStore(*this, Link(context, {program})), 8);
}

TEST_F(ProgramBinaryTest, ADeviceBinaryThatDoesNotFitIsRebuiltFromTheIr) {
    const Bytes binary = BinaryOf(BuildProgram(kStoreSource, "-DVALUE=5"));
    const Bytes ir = SectionOf(binary, ElfSectionType::Bitcode);
    Bytes code = SectionOf(binary, ElfSectionType::DeviceBinary);
    // The older wrapping is three words, a magic number and the sizes of both parts, followed by
    // the IR and then the device binary. Either part may be empty.
    const auto wrap = [&](const Bytes& ir, const Bytes& code) {
        Bytes wrapped = WordsToBytes({0x7A5C7A5C, ir.size(), code.size()});
        AppendBytes(wrapped, ir);
        AppendBytes(wrapped, code);
        return Load(context, wrapped);
    };
    EXPECT_EQ(RunStore(*this, wrap({}, code).program), 5);
    EXPECT_EQ(wrap(ir, {}).code, CL_INVALID_BINARY);

    // The third word is the family, 10 or 11 in the binaries made above, so 12 suits no device
    // here. It lies outside the kernels' checksums, which therefore stay valid.
    SetWord(code, 8, 12);
    const LoadedProgram rebuilt = wrap(ir, code);
    EXPECT_CL(rebuilt.binaryStatus);
    // The log starts at the second step, because the IR already holds what the first step makes
    // from source.
    EXPECT_EQ(BuildLog(rebuilt.program), "fcl build 2 succeeded.\nbcl build succeeded.\n");
    EXPECT_EQ(RunStore(*this, rebuilt.program), 5);

    const LoadedProgram withoutIr = wrap({}, code);
    // With no IR to fall back on, the call and the per-device status give different codes.
    EXPECT_EQ(withoutIr.code, CL_LINK_PROGRAM_FAILURE);
    EXPECT_EQ(withoutIr.binaryStatus, CL_INVALID_BINARY);
}

TEST_F(ProgramBinaryTest, SectionsFollowTheContainersRules) {
    const auto section = [](uint32_t type, std::string_view data = "x") {
        return ElfSectionDesc{ElfSectionType{type}, "", AsBytes(data)};
    };
    // The containers break a rule each: a file type that is not loadable, an archive in an
    // executable, sections of two kinds that exclude each other, sections given twice even if the
    // first is empty, a type not accepted, and a wrapping whose parts are both empty.
    for (const Bytes& refused : {
             MakeContainer(ElfFileType::Source, {}),
             MakeContainer(ElfFileType::Executable, {section(0xFF000003)}),
             MakeContainer(ElfFileType::Objects, {section(0xFF000002), section(0xFF000003)}),
             MakeContainer(ElfFileType::Objects, {section(0xFF000005, ""), section(0xFF000005)}),
             MakeContainer(ElfFileType::Objects, {section(0xFF000008), section(0xFF000008)}),
             MakeContainer(ElfFileType::Objects, {section(0xFF000007)}),
             WordsToBytes({0x7A5C7A5C, 0, 0}),
         }) {
        const LoadedProgram loaded = Load(context, refused);
        EXPECT_EQ(loaded.code, CL_INVALID_BINARY);
        EXPECT_EQ(loaded.binaryStatus, CL_INVALID_BINARY);
    }

    // The last options count, and need no NUL of their own.
    const Bytes twoOptions =
        MakeContainer(ElfFileType::Objects, {section(0xFF000006, "-g"), section(0xFF000006, "-w")});
    EXPECT_EQ(
        InfoArray<char>(clGetProgramBuildInfo, Load(context, twoOptions).program, device, CL_PROGRAM_BUILD_OPTIONS),
        (std::vector<char>{'-', 'w', '\0'}));
}

TEST_F(ProgramBinaryTest, ProgramTokensMakeSurfacesAndPointers) {
    std::shared_ptr<const CDeviceBinary> binary;
    ASSERT_CL(
        CDeviceBinary::Load(WithProgramTokens({41, 20, 0, 0, 8,   0xA, 0xB,       // initialised globals
                                               41, 20, 1, 1, 72,                  // zeroed globals
                                               42, 16, 0, 8, 0xC, 4,              // constants
                                               48, 32, 0, 0, 4,   0,   0,   1}),  // their second word: into the zeroed
                            binary));
    const auto wordOf = [](const ProgramSurface* surface, size_t offset) {
        return WordAt(AsBytes(surface->block.get(), surface->size), offset);
    };
    const ProgramSurface* zeroed = binary->FindSurface(ProgramSurfaceKind::Global, 1);
    const ProgramSurface* constants = binary->FindSurface(ProgramSurfaceKind::Constant, 0);
    // The total counts the sizes as declared, 8 + 72, while a surface is rounded up to a multiple
    // of 64, which turns 72 into 128.
    EXPECT_EQ(binary->GlobalVariableSize(), 80u);
    EXPECT_EQ(wordOf(binary->FindSurface(ProgramSurfaceKind::Global, 0), 4), 0xBu);
    EXPECT_EQ(zeroed->size, 128u);
    EXPECT_TRUE(constants->readOnly && !zeroed->readOnly);

    // When addresses are known at load time, the pointer is written in place: the address of the
    // zeroed surface plus the 4 that stood in the word. Otherwise the word is cleared, and the 4
    // moves into a relocation to be applied later.
    if (SupportsSvm() || OsInterfaceInstance.AdapterInfo().Has(SkuFeature::FixedGpuAddresses)) {
        EXPECT_EQ(wordOf(constants, 4), AddressOf(zeroed->block.get()) + 4);
        EXPECT_TRUE(binary->Relocations().empty());
    } else {
        EXPECT_EQ(wordOf(constants, 4), 0u);
        ASSERT_EQ(binary->Relocations().size(), 1u);
        const auto [holder, holderOffset, target, targetOffset] = binary->Relocations()[0];
        EXPECT_EQ(std::tuple(holder, holderOffset, target, targetOffset), std::tuple(constants, 4u, zeroed, 4u));
    }
}

TEST_F(ProgramBinaryTest, BadProgramTokensGiveTheirCodes) {
    // Several sizes sit at an edge. A constant surface of 4 bytes is rounded to 64, so a pointer
    // at offset 60 just fits and one at 61 does not. At 0xFFFFFFFE the end of the pointer wraps to
    // 2, and rounding up 0xFFFFFFC1 by 63 wraps to 0.
    const std::pair<Dwords, cl_int> cases[] = {
        {{}, CL_SUCCESS},
        {{41}, CL_INVALID_BINARY},
        {{47, 0}, CL_INVALID_BINARY},
        {{41, 12, 1}, CL_INVALID_BINARY},
        {{41, 24, 1, 0, 4}, CL_INVALID_BINARY},
        {{42, 16, 0, 8, 0}, CL_INVALID_BINARY},
        {{41, 20, 1, 0, 0xFFFFFFC1}, CL_INVALID_BINARY},
        {{41, 20, 1, 0, 4, 41, 20, 1, 0, 4}, CL_INVALID_BINARY},
        {{42, 16, 0, 4, 0, 48, 32, 0, 0, 60, 0, 1, 0}, CL_SUCCESS},
        {{42, 16, 0, 4, 0, 48, 32, 0, 0, 61, 0, 1, 0}, CL_INVALID_BINARY},
        {{42, 16, 0, 4, 0, 48, 32, 0, 0, 0xFFFFFFFE, 0, 1, 0}, CL_INVALID_BINARY},
        {{42, 16, 0, 4, 0, 48, 32, 0, 0, 0, 0, 0, 0}, CL_OUT_OF_RESOURCES},
        {{41, 20, 1, 0, 4, 47, 32, 0, 0, 0, 0, 0, 0}, SupportsSvm() ? CL_SUCCESS : CL_OUT_OF_RESOURCES},
        {{43, 8}, CL_OUT_OF_HOST_MEMORY},
    };
    for (const auto& [tokens, code] : cases) {
        std::shared_ptr<const CDeviceBinary> binary;
        EXPECT_EQ(CDeviceBinary::Load(WithProgramTokens(tokens), binary), code) << testing::PrintToString(tokens);
    }
}

TEST_F(ProgramBinaryTest, KernelsAreCheckedBeforeTheyAreBelieved) {
    // Makes an image with one kernel that has a name and no data. The ten words are its 40-byte
    // header, with the checksum first and the name's size fifth, and the checksum covers just the
    // name.
    const auto load = [](const std::string& name, uint32_t checksumError = 0) {
        Bytes image = WithProgramTokens({});
        SetWord(image, 16, 1);
        AppendBytes(image, WordsToBytes({ComputeKernelChecksum(AsBytes(name)) + checksumError, 0, 0, 0, name.size(), 0,
                                         0, 0, 0, 0}));
        AppendBytes(image, AsBytes(name));
        std::shared_ptr<const CDeviceBinary> binary;
        return CDeviceBinary::Load(image, binary);
    };
    EXPECT_CL(load("abc\0"s));
    EXPECT_EQ(load("abc\0"s, 1), CL_INVALID_BINARY);
    // The checksum is right here, so the refusal comes from the missing NUL at the end of the
    // name.
    EXPECT_EQ(load("abcd"), CL_INVALID_BINARY);
    EXPECT_EQ(load(std::string(1028, '\0')), CL_OUT_OF_HOST_MEMORY);

    Bytes flipped = DeviceBinaryOf(kStoreSource);
    // The unchanged binary must load first, so that the refusal below can be put down to the one
    // flipped bit.
    EXPECT_CL(COCLProgram(*context.Get()->object).InitWithDeviceBinary(flipped));
    flipped[flipped.size() / 2] ^= 1;
    EXPECT_EQ(Load(context, MakeExecutable(flipped)).binaryStatus, CL_INVALID_BINARY);
}

// Pointers among constants, a required group size, six arguments of different kinds, arrays, a
// barrier and printf give the binary many kinds of tokens to cut and damage.
constexpr char kManyTokensSource[] = R"(
    constant int table[] = {1, 2, 3};
    constant int* constant pointers[] = {table, table + 1};
    __attribute__((reqd_work_group_size(8, 1, 1)))
    kernel void k(global int* out, constant int* in, int value, local int* shared, image2d_t image, sampler_t sampler) {
        local int own[8];
        int big[100];
        for (int i = 0; i < value; ++i) big[i] = in[i];
        own[get_local_id(0)] = shared[0] + big[in[0]] + get_image_width(image);
        barrier(CLK_LOCAL_MEM_FENCE);
        printf("%d", own[value]);
        out[get_global_id(0)] = *pointers[value] + read_imagei(image, sampler, (int2)0).x;
    })";

TEST_F(ProgramBinaryTest, ABinaryThatIsCutShortIsRefused) {
    const Bytes code = DeviceBinaryOf(kManyTokensSource);
    const Bytes container = MakeExecutable(code);
    // If the whole container did not load, every refusal in the loop would prove nothing.
    ASSERT_TRUE(LoadsWithKernels(container));
    for (size_t size = 1; size < container.size(); ++size) {
        ASSERT_FALSE(LoadsWithKernels({container.begin(), container.begin() + size})) << size;
        // Here the container is intact and its sizes match the shortened code, so the device
        // binary's own checks have to notice the cut.
        if (size < code.size()) {
            ASSERT_FALSE(LoadsWithKernels(MakeExecutable({code.begin(), code.begin() + size}))) << size;
        }
    }
}

TEST_F(ProgramBinaryTest, AnyWordMayBeWrong) {
    const Bytes code = DeviceBinaryOf(kManyTokensSource);
    DamageEachWord(code);

    const Bytes container = MakeExecutable(code);
    // Steps of two bytes also shift the damage across neighbouring fields. That makes 128 offsets
    // with eight values each, and the outcome is left open: the load must merely survive and keep
    // its code and handle in agreement.
    for (size_t offset = 0; offset < 4 * 64; offset += 2) {
        for (const uint32_t value : WrongValuesFor(WordAt(container, offset))) {
            Bytes damaged = container;
            SetWord(damaged, offset, value);
            LoadsWithKernels(damaged);
        }
    }
}

TEST_F(ProgramBinaryTest, AnyWordOfAParentOrItsBlockMayBeWrong) {
    REQUIRE_OPENCL_2_0();
    // The block becomes a kernel of its own beside its parent, so the walk over the headers
    // damages the tokens of both.
    DamageEachWord(DeviceBinaryOf(R"(
        kernel void k(global int* out, int2 place, image2d_t image, queue_t queue) {
            enqueue_kernel(queue, CLK_ENQUEUE_FLAGS_NO_WAIT, ndrange_1D(2), ^(local void* scratch) {
                out[get_global_id(0)] = read_imagei(image, place).x + get_image_width(image) + *(local int*)scratch;
            }, 4u);
        })",
                                  "-cl-std=CL2.0"));
}

}  // namespace
}  // namespace quarn_test
