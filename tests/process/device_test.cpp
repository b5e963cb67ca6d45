// What the platform and the device report, by adapter and by setting.

#include "shared/source/device.h"

#include <CL/opencl.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>

#include "shared/source/stepping.h"
#include "sim/driver/control.h"
#include "sim/win32/control.h"
#include "support/api_test.h"
#include "support/start_up.h"

namespace quarn_test {
namespace {

using QUARN::CAdapterInfo;
using QUARN::COCLDebugSettings;
using QUARN::COCLDevice;
using QUARN::ProductFamily;
using QUARN::RenderCoreFamily;

// The bits are given by position, as the kernel-mode driver knows them.
using Bits = std::vector<std::pair<int, int>>;

// Builds an adapter from bare numbers: the pair {0, 25} sets bit 25 of sku.words[0], and several
// pairs for one word are combined by OR. What is not given stays zero through the value
// initialisation, so a test spells out just the bits that its expectation rests on. The memory
// size is 1 GiB, on which MemorySizesFollowTheAdapter bases its first two numbers.
CAdapterInfo Adapter(uint32_t family, uint32_t product, const Bits& sku, const Bits& workarounds = {}) {
    CAdapterInfo info{};
    info.platform.renderCoreFamily = RenderCoreFamily{family};
    info.platform.productFamily = ProductFamily{product};
    info.memorySize = 0x40000000;
    for (const auto& [word, bit] : sku) info.sku.words[word] |= 1u << bit;
    for (const auto& [word, bit] : workarounds) info.workarounds.words[word] |= 1u << bit;
    return info;
}

// A row gives family, product and capability bits, then what the constructor must derive from
// them. Threads are a whole number per compute unit: 161 = 23 * 7. The group sizes fit usable EUs
// * threads per unit * 8: the second row has 8 * 8 * 8 = 512, the third has 6 * 7 * 8 = 336 cut to
// the power of two 256, and product 18 of family 12 keeps its 336 uncut.
TEST(Device, TierGivesTheTopology) {
    const struct {
        CAdapterInfo adapter;
        uint32_t computeUnits, threads, usableEus;
        size_t groupSize;
        uint64_t cache;
        uint32_t stateSave, timer;
    } cases[] = {
        {Adapter(9, 15, {{0, 25}}), 4, 32, 4, 256, 0x200000, 0x10000, 80},
        {Adapter(9, 13, {{0, 25}}), 16, 128, 8, 512, 0x200000, 0x10000, 80},
        {Adapter(10, 14, {{0, 22}, {0, 28}}), 12, 84, 6, 256, 0x40000, (128 + 16) * 8192, 80},
        {Adapter(10, 14, {{0, 28}}), 40, 280, 10, 512, 0x80000, (512 + 32) * 8192, 80},
        {Adapter(11, 17, {{0, 25}}), 16, 112, 8, 256, 0x40000, 8192 * 128 + 2 * 65536, 80},
        {Adapter(11, 16, {{0, 25}}), 23, 161, 7, 256, 0x90000, 8192 * 256 + 3 * 65536, 80},
        {Adapter(11, 16, {{0, 28}}), 47, 329, 7, 256, 0x100000, 8192 * 512 + 6 * 65536, 80},
        {Adapter(12, 18, {{0, 31}}), 18, 126, 6, 336, 0x40000, 0x10000, 83},
        {Adapter(12, 18, {{0, 30}}), 71, 497, 7, 392, 0x180000, 0x10000, 83},
        {Adapter(12, 21, {{1, 21}}), 12, 72, 6, 288, 0x40000, 0x10000, 52},
        {Adapter(12, 21, {{1, 22}, {4, 1}}), 12, 72, 12, 256, 0x30000, 0x10000, 52},
    };
    for (const auto& expected : cases) {
        // The loop variable is a reference, so its distance from the array's start is the row
        // number. A copy in the loop would make this subtraction meaningless.
        SCOPED_TRACE(&expected - cases);
        const COCLDevice device(expected.adapter, {});
        ASSERT_TRUE(device.IsSupported());
        EXPECT_EQ(device.computeUnits, expected.computeUnits);
        EXPECT_EQ(device.hardwareThreads, expected.threads);
        EXPECT_EQ(device.usableEusPerSubslice, expected.usableEus);
        EXPECT_EQ(device.maxWorkGroupSize, expected.groupSize);
        EXPECT_EQ(device.globalCacheSize, expected.cache);
        EXPECT_EQ(device.stateSaveSurfaceSize, expected.stateSave);
        // The cast drops a fraction, so the table compares whole nanoseconds.
        EXPECT_EQ(static_cast<uint32_t>(device.timerResolutionNs), expected.timer);
    }
}

// Version, SVM bits and address width are checked together because one does not imply another: the
// sixth row reports 1.2 and yet svm 1, and the seventh keeps 2.0 but loses its SVM bits when
// pointers are forced to 64 bits.
TEST(Device, LevelAndSvmFollowAdapterAndSettings) {
    // With these bits product 16 of family 11 reaches svm 11, a bit field of 8 + 2 + 1. Adding the
    // workaround bit {26, 13} leaves 1, and dropping the last two bits leaves 0. Product 17 of the
    // same family gets 0 in spite of them.
    const Bits fine = {{0, 25}, {6, 21}, {7, 2}};
    const struct {
        CAdapterInfo adapter;
        COCLDebugSettings settings;
        const char* version;
        cl_bitfield svm;
        uint32_t addressBits;
    } cases[] = {
        {Adapter(11, 16, fine), {}, "OpenCL 2.0 ", 11, 32},
        {Adapter(11, 16, fine, {{26, 13}}), {}, "OpenCL 2.0 ", 1, 32},
        {Adapter(11, 16, {{0, 25}}), {}, "OpenCL 2.0 ", 0, 32},
        {Adapter(11, 16, fine, {{4, 3}}), {.ForceStatelessAddressing = 1}, "OpenCL 1.2 ", 0, 32},
        {Adapter(11, 17, fine), {}, "OpenCL 1.2 ", 0, 32},
        {Adapter(11, 16, {{0, 20}, {0, 25}, {6, 21}}), {}, "OpenCL 1.2 ", 1, 32},
        {Adapter(11, 16, fine), {.Force64BitPointers = 1}, "OpenCL 2.0 ", 0, 64},
        {Adapter(11, 16, fine), {.ForceOclVersion = 1}, "OpenCL 1.2 ", 0, 32},
        {Adapter(10, 14, {{0, 25}}), {}, "OpenCL 1.2 ", 0, 64},
        {Adapter(10, 14, fine), {.ForceOclVersion = 2}, "OpenCL 2.0 ", 11, 64},
        {Adapter(12, 18, {{0, 25}, {6, 21}}), {}, "OpenCL 2.0 ", 11, 32},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(&expected - cases);
        // The constructor reads the global settings, so they must be in place before the device is
        // built. Assigning the whole structure also clears what the previous row had set.
        QUARN::DebugSettingsInstance = expected.settings;
        const COCLDevice device(expected.adapter, {});
        EXPECT_EQ(device.Version(), expected.version);
        EXPECT_EQ(device.svmCapabilities, expected.svm);
        EXPECT_EQ(device.addressBits, expected.addressBits);
    }
}

TEST(Device, SettingsChangeLimitsAndCapabilities) {
    // Builds a device of family 11, product 17, under exactly the given settings. They stay in
    // force after the return, so the last check of the test can see what the constructor wrote
    // back into them.
    const auto lowPowerWith = [](const COCLDebugSettings& settings) {
        QUARN::DebugSettingsInstance = settings;
        return COCLDevice(Adapter(11, 17, {}), {});
    };
    EXPECT_EQ(lowPowerWith({}).singleFpConfig, 0x9Fu);
    // The setting takes away bit 0 and nothing else: 0x9F becomes 0x9E.
    EXPECT_EQ(lowPowerWith({.SuppressDeviceFeatureBit = 1}).singleFpConfig, 0x9Eu);
    // 448 is 8 * 7 * 8 and no power of two, so the setting also keeps the product from being cut
    // down to 256. The explicit override in the next check wins over this value.
    EXPECT_EQ(lowPowerWith({.MaxWorkGroupSizeFromThreads = 1}).maxWorkGroupSize, 448u);
    EXPECT_EQ(lowPowerWith({.MaxWorkGroupSizeFromThreads = 1, .MaxWorkGroupSizeOverride = 128}).maxWorkGroupSize, 128u);
    EXPECT_TRUE(lowPowerWith({.KernelDebugMode = 1}).needsDummyKernel);
    // Building the device for kernel debugging changed the global settings as a side effect. The
    // check has to follow the construction and come before another assignment to them.
    EXPECT_EQ(QUARN::DebugSettingsInstance.AlternateBuiltinBinaries, 1u);
}

TEST(Device, ASettingLetsOpenGLShareWithEveryDirect3D) {
    UseSettings([](auto& settings) { settings.EnableExtraSharingCombinations = 1; });
    std::vector<cl_uint> expected;
    // The answer is a row of zero-ended lists, one for a combination: the same two keys, then one
    // of these eight. That makes 32 values in the first query and a count of 8 in the second.
    for (const cl_uint key : {0x401D, 0x4014, 0x2025, 0x2026, 0x2027, 0x4026, 0x4072, 0x4073}) {
        expected.insert(expected.end(), {0x2008, 0x200B, key, 0});
    }
    EXPECT_EQ(InfoArray<cl_uint>(clGetDeviceInfo, Device(), 0x4104), expected);
    EXPECT_EQ(Info<cl_uint>(clGetDeviceInfo, Device(), 0x4105), 8u);

    // Here zero is the value of the first three keys; a zero ends the list only where the next key
    // would stand. The list mixes the two keys named first in the combinations with the second of
    // the eight.
    const cl_context_properties properties[] = {0x2008, 0, 0x200B, 0, 0x4014, 0, CL_CONTEXT_INTEROP_USER_SYNC, 1, 0};
    EXPECT_NO_THROW(Harness{properties});
}

// The enabled subslices of the enabled slice have 4 and 3 EUs. The larger number becomes
// eusPerSubslice and the smaller usableEusPerSubslice, since a work group has to fit whichever
// subslice it lands on. Both entries with 8 EUs are switched off, one by itself and one through
// its slice; counting either would turn the 4 into 8.
TEST(Device, CustomTopologyCountsOnlyEnabledSubslices) {
    CAdapterInfo adapter = Adapter(11, 17, {});
    adapter.topology = {.computeUnits = 7, .hardwareThreads = 49, .valid = 1};
    adapter.topology.slices[0] = {.enabled = 1, .subslices = {{1, {}, 4}, {0, {}, 8}, {1, {}, 3}}};
    adapter.topology.slices[1] = {.enabled = 0, .subslices = {{1, {}, 8}}};
    const COCLDevice device(adapter, {});
    EXPECT_EQ(std::tuple(device.subslices, device.eusPerSubslice, device.usableEusPerSubslice), std::tuple(2, 4, 3));
    // Compute units and threads are taken over from the adapter's topology. The group size comes
    // from the smallest subslice: 3 * 7 * 8 = 168, cut to the power of two 128.
    EXPECT_EQ(std::tuple(device.computeUnits, device.hardwareThreads, device.maxWorkGroupSize), std::tuple(7, 49, 128));
}

TEST(Device, MemorySizesFollowTheAdapter) {
    CAdapterInfo adapter = Adapter(11, 16, {{0, 25}});
    EXPECT_EQ(COCLDevice(adapter, {}).globalMemorySize, 0x32B33334u);
    // Exactly a quarter of the global size above: 0x32B33334 / 4 = 0xCACCCCD.
    EXPECT_EQ(COCLDevice(adapter, {}).maxAllocationSize, 0xCACCCCDu);
    EXPECT_EQ(QUARN::DebugSettingsInstance.CachePolicyMode, QUARN::TilingPolicy{0});
    // A quarter of 400 MiB is 100 MiB at most, so the floor of 128 MiB (0x8000000) decides here
    // instead of the quarter.
    adapter.memorySize = 400 << 20;
    EXPECT_EQ(COCLDevice(adapter, {}).maxAllocationSize, 0x8000000u);
    // The constructor writes the tiling policy into the global settings, and the smaller memory
    // changes it from 0 to 4. The order matters: each policy check refers to the device built just
    // before it.
    EXPECT_EQ(QUARN::DebugSettingsInstance.CachePolicyMode, QUARN::TilingPolicy{4});
}

TEST(Device, RegistryTextsEndWhereTheirDataEnds) {
    CAdapterInfo adapter = Adapter(11, 16, {{0, 25}});
    // The path is the kernel's form of the name. The values are stored under plain "Video", so the
    // device must remove the leading part before it opens the key.
    std::strcpy(adapter.registryPath, "\\REGISTRY\\MACHINE\\Video");
    // Stored as raw bytes without an added terminator, so a reader that looks for a zero instead
    // of using the data's length would run past the end.
    const auto store = [](const char* name, const std::string& bytes) {
        sim::win32::SetRegistryValue("Video", name, REG_BINARY, std::vector<BYTE>(bytes.begin(), bytes.end()));
    };
    // A new device for each call, because the registry is read during construction.
    const auto texts = [&] {
        const COCLDevice device(adapter, {});
        return std::pair(device.name, device.driverVersion);
    };
    using Texts = std::pair<std::string, std::string>;

    EXPECT_EQ(texts(), Texts("Zorva Prism Graphics Family", ""));
    // Two bytes per character, low byte first. The explicit length 6 is needed, as the string
    // would otherwise stop at the first zero byte.
    store("HardwareInformation.AdapterString", std::string("K\0o\0v\0", 6));
    store("DriverVersion", std::string(260, '9'));
    EXPECT_EQ(texts(), Texts("Kov", std::string(260, '9')));
    // Both values are now too long and are dropped whole, not shortened: the name falls back to
    // the family's name and the version to an empty string. For the version the limit lies between
    // 260 bytes, accepted above, and 261.
    store("HardwareInformation.AdapterString", std::string(262, 'x'));
    store("DriverVersion", std::string(261, '9'));
    EXPECT_EQ(texts(), Texts("Zorva Prism Graphics Family", ""));
}

TEST(Device, SteppingNamesDependOnTheProduct) {
    const auto platform = [](uint32_t product, uint16_t revision = 0) {
        return QUARN::CPlatformInfo{.productFamily = ProductFamily{product}, .revisionId = revision};
    };
    EXPECT_EQ(RevisionIdToSteppingName(platform(14, 3)), "c0");
    // 0x103 gives the name that belongs to 3, so the bits above the low byte do not take part.
    EXPECT_EQ(RevisionIdToSteppingName(platform(16, 0x103)), "b0");
    EXPECT_EQ(RevisionIdToSteppingName(platform(16, 1)), "");
    EXPECT_EQ(RevisionIdToSteppingName(platform(19, 0)), "");
    // The two directions are not mirror images: revision 1 of product 16 has no name above, yet
    // the name "a1" leads to 1. A name that is not known gives 0, which cannot be told from a real
    // revision 0.
    EXPECT_EQ(SteppingNameToRevisionId(platform(16), "a1"), 1);
    EXPECT_EQ(SteppingNameToRevisionId(platform(16), "b0"), 3);
    EXPECT_EQ(SteppingNameToRevisionId(platform(13), "zz"), 0);
}

// The size of each answer, or nothing for a refused query.
std::optional<size_t> AnswerSize(cl_device_info param) {
    // Success with size 0 is a valid answer, as for 0x1046, so a refusal needs the empty optional
    // and cannot be expressed by a zero.
    size_t size = 0;
    return clGetDeviceInfo(Device(), param, 0, nullptr, &size) == CL_SUCCESS ? std::optional(size) : std::nullopt;
}

// What a named adapter must report: the level, the number of extension names and built-in kernel
// names, and the code with which creating a context ends.
struct AdapterCase {
    const char* name;
    bool openCL20;
    size_t extensions;
    size_t builtInKernels;
    cl_int contextCode;
};

class Adapters : public testing::TestWithParam<AdapterCase> {};

TEST_P(Adapters, AnswerTheQueriesOfTheirLevel) {
    const AdapterCase& adapter = GetParam();
    UseAdapter(adapter.name);
    const std::set<cl_device_info> wide = {0x1000, 0x1010, 0x101B, 0x101E, 0x101F, 0x1020, 0x1023,
                                           0x1029, 0x102A, 0x1032, 0x1033, 0x1045, 0x104E, 0x1053};
    const std::set<cl_device_info> texts = {0x102B, 0x102C, 0x102D, 0x102E, 0x102F, 0x1030, 0x103D, 0x103F};
    // Runs one step past the last query of the higher level, so that 0x105B has to be refused on
    // both levels.
    for (cl_device_info param = 0x1000; param <= 0x105B; ++param) {
        // Sizes are those of a 32-bit process: a size_t or a pointer takes 4 bytes, and the three
        // work-item sizes of 0x1005 take 12.
        std::optional<size_t> expected = wide.contains(param) ? 8 : param == 0x1005 ? 12 : param == 0x1046 ? 0 : 4;
        if (texts.contains(param)) expected = InfoString(clGetDeviceInfo, Device(), param).size() + 1;
        // Has to come last, since it overrides the size chosen above: a query beyond the adapter's
        // level is refused whatever its type.
        if (param > (adapter.openCL20 ? 0x105Au : 0x104Bu)) expected.reset();
        EXPECT_EQ(AnswerSize(param), expected) << std::hex << param;
    }
    EXPECT_EQ(AnswerSize(0x409C).has_value(), std::string_view(adapter.name).starts_with("kov8"));
    EXPECT_EQ(Info<cl_uint>(clGetDeviceInfo, Device(), 0x409F), 15u);
    EXPECT_EQ(InfoArray<cl_uint>(clGetDeviceInfo, Device(), 0x4104), (std::vector<cl_uint>{0x2008, 0x200B, 0x401D, 0}));

    const std::string extensions = InfoString(clGetDeviceInfo, Device(), CL_DEVICE_EXTENSIONS);
    std::istringstream words(extensions);
    // Splitting at white space ignores the blank at the end, which is checked separately two lines
    // below.
    const std::vector<std::string> names{std::istream_iterator<std::string>(words), {}};
    EXPECT_EQ(names.size(), adapter.extensions);
    EXPECT_TRUE(std::ranges::is_sorted(names) && extensions.ends_with(' '));
    EXPECT_EQ(InfoString(clGetPlatformInfo, Platform(), CL_PLATFORM_EXTENSIONS), extensions);
    const std::string kernels = InfoString(clGetDeviceInfo, Device(), CL_DEVICE_BUILT_IN_KERNELS);
    // Names are separated by semicolons, so there is one more name than semicolons. The empty
    // string is the exception and stands for no kernel.
    EXPECT_EQ(kernels.empty() ? 0 : std::ranges::count(kernels, ';') + 1u, adapter.builtInKernels);

    // Taken after the queries, so that what the platform itself keeps alive is in both counts. The
    // comparison then holds for a context that was created and released as well as for one that
    // was refused halfway.
    const sim::driver::LiveCounts before = sim::driver::CountLive();
    cl_int code = CL_SUCCESS;
    Owned(clCreateContextFromType(nullptr, CL_DEVICE_TYPE_GPU, nullptr, nullptr, &code)).Reset();
    EXPECT_EQ(code, adapter.contextCode);
    EXPECT_EQ(sim::driver::CountLive(), before);
}

// The device cannot be partitioned and says so: every partition is refused, the device checked before the list, and
// neither the count nor a handle is written, in the query form as in the filling one.
TEST_P(Adapters, RefuseEveryPartition) {
    UseAdapter(GetParam().name);
    const cl_device_id device = Device();
    // A live object of the wrong kind, not a wild pointer: the device check must look at what the
    // handle refers to.
    const auto foreign = reinterpret_cast<cl_device_id>(Platform());
    EXPECT_EQ(InfoArray<cl_device_partition_property>(clGetDeviceInfo, device, CL_DEVICE_PARTITION_PROPERTIES),
              std::vector<cl_device_partition_property>{0});

    using Core = std::vector<cl_device_partition_property>;
    using Fission = std::vector<cl_device_partition_property_ext>;
    const struct {
        cl_device_id device;
        Core core;  // empty for no list
        Fission fission;
        cl_int code;
    } cases[] = {
        {device, {CL_DEVICE_PARTITION_EQUALLY, 1, 0}, {CL_DEVICE_PARTITION_EQUALLY_EXT, 1, 0}, CL_INVALID_VALUE},
        {device,
         {CL_DEVICE_PARTITION_BY_COUNTS, 1, 1, CL_DEVICE_PARTITION_BY_COUNTS_LIST_END, 0},
         {CL_DEVICE_PARTITION_BY_COUNTS_EXT, 1, 1, CL_PARTITION_BY_COUNTS_LIST_END_EXT, 0},
         CL_INVALID_VALUE},
        {device,
         {CL_DEVICE_PARTITION_BY_AFFINITY_DOMAIN, CL_DEVICE_AFFINITY_DOMAIN_NEXT_PARTITIONABLE, 0},
         {CL_DEVICE_PARTITION_BY_AFFINITY_DOMAIN_EXT, CL_AFFINITY_DOMAIN_NEXT_FISSIONABLE_EXT, 0},
         CL_INVALID_VALUE},
        // A partition of the extension only, which the core entry does not know.
        {device,
         {CL_DEVICE_PARTITION_BY_NAMES_EXT, 0, static_cast<cl_device_partition_property>(-1), 0},
         {CL_DEVICE_PARTITION_BY_NAMES_EXT, 0, CL_PARTITION_BY_NAMES_LIST_END_EXT, 0},
         CL_INVALID_VALUE},
        {device, {0x1234, 1, 0}, {0x1234, 1, 0}, CL_INVALID_VALUE},
        {device, {0}, {0}, CL_INVALID_VALUE},
        {device, {}, {}, CL_INVALID_VALUE},
        {nullptr, {CL_DEVICE_PARTITION_EQUALLY, 1, 0}, {CL_DEVICE_PARTITION_EQUALLY_EXT, 1, 0}, CL_INVALID_DEVICE},
        {foreign, {CL_DEVICE_PARTITION_EQUALLY, 1, 0}, {CL_DEVICE_PARTITION_EQUALLY_EXT, 1, 0}, CL_INVALID_DEVICE},
        {foreign, {}, {}, CL_INVALID_DEVICE},
    };
    // Runs the query form and then the filling form. The entry is a parameter of deduced type
    // because the core and the extension function take lists of different element types.
    const auto expectRefused = [](cl_int expected, auto create, cl_device_id in, const auto& properties) {
        SCOPED_TRACE(testing::PrintToString(properties));
        // An empty vector may still return a pointer that is not null, so the missing list is
        // passed explicitly.
        const auto list = properties.empty() ? nullptr : properties.data();
        cl_uint count = 7;
        EXPECT_EQ(create(in, list, 0, nullptr, &count), expected);
        // Some address that cannot be a device handle. If an entry wrote even a null into the
        // array, the comparison below would notice it.
        const auto untouched = reinterpret_cast<cl_device_id>(&count);
        cl_device_id out[2] = {untouched, untouched};
        EXPECT_EQ(create(in, list, 2, out, &count), expected);
        EXPECT_EQ(std::tuple(count, out[0], out[1]), std::tuple(7u, untouched, untouched));
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(&each - cases);
        expectRefused(each.code, clCreateSubDevices, each.device, each.core);
        expectRefused(each.code, clCreateSubDevicesEXT, each.device, each.fission);
    }
}

// The last two adapters answer their queries but refuse a context, so the platform has to start on
// them all the same. "kov9" also covers the empty list of kernels.
INSTANTIATE_TEST_SUITE_P(Named, Adapters,
                         testing::Values(AdapterCase{"kov8", true, 27, 11, CL_SUCCESS},
                                         AdapterCase{"kov8-patched", true, 27, 11, CL_SUCCESS},
                                         AdapterCase{"kov8-lp", false, 26, 11, CL_SUCCESS},
                                         AdapterCase{"kov7_5", false, 25, 2, CL_SUCCESS},
                                         AdapterCase{"kov7", false, 25, 2, CL_OUT_OF_HOST_MEMORY},
                                         AdapterCase{"kov9", true, 28, 0, CL_OUT_OF_HOST_MEMORY}));

TEST(Platform, RefusesBadQueriesAndWritesNothing) {
    const auto foreign = reinterpret_cast<cl_platform_id>(Device());
    cl_platform_id platform = nullptr;
    cl_device_id device = nullptr;
    cl_uint count = 7;
    // An array with room for zero entries is refused; so is, further down, a device query that
    // asks for neither devices nor a count.
    EXPECT_EQ(clGetPlatformIDs(0, &platform, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clGetDeviceIDs(nullptr, CL_DEVICE_TYPE_GPU, 1, &device, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clGetDeviceIDs(Platform(), CL_DEVICE_TYPE_GPU, 0, &device, &count), CL_INVALID_VALUE);
    EXPECT_EQ(clGetDeviceIDs(Platform(), CL_DEVICE_TYPE_GPU, 1, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clGetDeviceIDs(Platform(), 0, 1, &device, nullptr), CL_INVALID_DEVICE_TYPE);
    // A valid type without a match is an answer of its own: device stays null, and the count that
    // began as 7 has to end as 0.
    EXPECT_EQ(clGetDeviceIDs(Platform(), CL_DEVICE_TYPE_CPU, 1, &device, &count), CL_DEVICE_NOT_FOUND);
    EXPECT_EQ(std::pair(device, count), std::pair(cl_device_id{}, 0u));

    char text[6] = "-----";
    size_t size = 0;
    EXPECT_EQ(clGetPlatformInfo(foreign, CL_PLATFORM_NAME, 0, nullptr, &size), CL_INVALID_VALUE);
    EXPECT_EQ(clGetPlatformInfo(nullptr, 0x905, 0, nullptr, &size), CL_INVALID_VALUE);
    // "ZORVA" needs 6 bytes with its terminator. With 5 the call must fail without a partial copy;
    // the same call with 6 succeeds at the end, which also shows that a null platform is accepted
    // for this query.
    EXPECT_EQ(clGetPlatformInfo(nullptr, CL_PLATFORM_ICD_SUFFIX_KHR, 5, text, &size), CL_INVALID_VALUE);
    EXPECT_EQ(clGetDeviceInfo(nullptr, CL_DEVICE_TYPE, 0, nullptr, &size), CL_INVALID_DEVICE);
    EXPECT_EQ(clGetDeviceInfo(Device(), CL_DEVICE_MAX_WORK_ITEM_SIZES, 6, text, &size), CL_INVALID_VALUE);
    EXPECT_STREQ(text, "-----");
    EXPECT_EQ(size, 0u);
    EXPECT_CL(clGetPlatformInfo(nullptr, CL_PLATFORM_ICD_SUFFIX_KHR, 6, text, &size));
    EXPECT_STREQ(text, "ZORVA");
}

}  // namespace
}  // namespace quarn_test
