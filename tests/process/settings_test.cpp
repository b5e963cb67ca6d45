// A small application, run once under each debug setting in turn.

#include <algorithm>
#include <numeric>

#include "shared/source/platform.h"
#include "support/creation.h"
#include "support/events.h"
#include "support/scratch_directory.h"
#include "support/start_up.h"

namespace {

using namespace quarn_test;
using QUARN::COCLDebugSettings;
using QUARN::TilingPolicy;

enum class Effect { None, KernelsDoNothing, NothingRuns, NoContext, NoOpenCL20Context };

struct Setting {
    std::string name;
    void (*change)(COCLDebugSettings&);
    Effect effect = Effect::None;
};

void PrintTo(const Setting& setting, std::ostream* out) { *out << setting.name; }

#define SETTING(field, value, ...)                                                                              \
    {                                                                                                           \
#field "_" #value,                                                                                      \
            [](COCLDebugSettings & settings) { settings.field = decltype(settings.field)(value); }, __VA_ARGS__ \
    }

const Setting kSettings[] = {
    SETTING(DebugOutputMask, 0xFFFFFFFF),
    SETTING(RawDebugStrings, 1),
    SETTING(LogToFile, 1),
    SETTING(BreakOnPlatformInit, 1),
    SETTING(EnableCounters, 1),
    SETTING(ObjectTrackingFlags, 7),
    SETTING(ReportContextNotes, 1),
    SETTING(EnableTouchCapture, 1),
    SETTING(QueueHeapSize, 0x1000),
    SETTING(EmitCommandMarkers, 1),
    SETTING(PerfCounterCommandFlagA, 1),
    SETTING(PerfCounterCommandFlagB, 1),
    // This and AlternateBuiltinBinaries ask for built-in programs that only a debugger supplies.
    SETTING(KernelDebugMode, 1, Effect::NoContext),
    SETTING(PrintfToFile, 1),
    SETTING(PrintfStringTableWalk, 1),
    SETTING(UseNullKernel, 1, Effect::KernelsDoNothing),
    SETTING(NullHardware, 1, Effect::NothingRuns),
    SETTING(SkipGpuTimestampRead, 1),
    SETTING(StandaloneBatchMode, 1),
    SETTING(UseDxgiAdapterEnumeration, 0),
    SETTING(AllowUnsupportedAdapter, 1),
    SETTING(KmdContextFlag, 1),
    SETTING(ForceOclVersion, 1),
    SETTING(ForceOclVersion, 2),
    SETTING(Force64BitPointers, 1),
    SETTING(ForceStatelessAddressing, 1),
    SETTING(SuppressDeviceFeatureBit, 1),
    SETTING(LocalMemory32K, 1),
    SETTING(MaxWorkGroupSizeFromThreads, 1),
    SETTING(MaxWorkGroupSizeOverride, 32),
    SETTING(MaxWorkGroupSizeOverride, 1024),
    SETTING(EnableExtraSharingCombinations, 1),
    SETTING(ZeroCopyHostPtr, 0),
    SETTING(ZeroCopyAlignmentCheck, 0),
    SETTING(CachePolicyMode, 1),
    SETTING(CachePolicyMode, 2),
    SETTING(CachePolicyMode, 4),
    SETTING(ForceHostCoherentPath, 1),
    SETTING(CompilerSelection, 2),
    SETTING(AcceptIlAsSource, 1),
    SETTING(DumpFlags, 0x3F),
    SETTING(Force32BitOption, 1),
    SETTING(SkipBinaryPointerSizeCheck, 1),
    SETTING(AlternateBuiltinBinaries, 1, Effect::NoContext),
    SETTING(KernelInfoOptionA, 0),
    SETTING(KernelInfoOptionB, 1),
    SETTING(LocalWorkSizeFlags, 1),
    SETTING(LocalWorkSizeFlags, 15),
    SETTING(LocalWorkSizeSwitchA, 1),
    SETTING(LocalWorkSizeSwitchB, 0),
    SETTING(TiledLocalIdOrder, 0),
    SETTING(SubmitThreshold, 0),
    SETTING(SubmitThreshold, 1000),
    SETTING(FlushEveryEnqueue, 1),
    SETTING(EventDrivenCompletion, 0),
    SETTING(EnablePollingMode, 1),
    SETTING(CommitEachWorkItem, 1),
    SETTING(EmitMediaStateFlush, 0),
    SETTING(TimestampsInKernelBatch, 1),
    SETTING(L3ConfigOverride, 0),
    SETTING(L3ConfigOverride, 7),
    SETTING(L3SkuRule, 0),
    SETTING(Kov7BarrierRule, 1),
    SETTING(Kov7SlmRule, 0),
    SETTING(DisableSchedulerKernels, 1, Effect::NoOpenCL20Context),
    SETTING(DeviceEnqueueSchedulerIndex, 0),
    SETTING(DeviceEnqueueReflection, 0),
};

constexpr size_t kWidth = 104;
constexpr size_t kHeight = 28;
constexpr size_t kGroupWidth = 8;

// `mirror` reverses each row of a group through local memory. `add` takes the runtime's choice of group.
constexpr char kSource[] = R"(
constant uint kFactors[] = {2, 3};
kernel void mirror(read_only image2d_t image, sampler_t sampler, local uint* tile, global uint* out) {
    const int x = get_global_id(0), y = get_global_id(1);
    local uint* row = tile + get_local_id(1) * 8;
    row[get_local_id(0)] = read_imageui(image, sampler, (int2)(x, y)).x * kFactors[y % 2];
    barrier(CLK_LOCAL_MEM_FENCE);
    out[y * get_image_width(image) + x] = row[7 - get_local_id(0)];
    if (x == 1 && y == 2) printf("%s %d %v2hld\n", "at", x, (int2)(x, y));
}
kernel void add(global uint* values, constant uint* terms, uint scale) {
    const size_t i = get_global_id(1) * get_global_size(0) + get_global_id(0);
    uint history[80];
    for (int step = 0; step < 80; ++step) history[step] = terms[i] + step;
    values[i] += (history[i % 80] - i % 80) * scale;
}
kernel void NullKernel() {}
)";

class UnderSetting : public testing::TestWithParam<std::tuple<const char*, Setting>> {
protected:
    // The counters file is written now, and not again at exit when the scratch directory is gone.
    void TearDown() override {
        QUARN::PlatformInstance.Shutdown();
        QUARN::DebugSettingsInstance.EnableCounters = 0;
    }

    ScratchDirectory m_files;  // takes what the settings write
};

TEST_P(UnderSetting, AnApplicationRuns) {
    const auto& [adapter, setting] = GetParam();
    UseAdapter(adapter);
    UseSettings(setting.change);
    setenv("SystemDrive", m_files.Path().c_str(), 1);
    const cl_device_id device = Device();
    if (setting.effect == Effect::NoContext || (setting.effect == Effect::NoOpenCL20Context && SupportsOpenCL20())) {
        EXPECT_EQ(CodeOf(clCreateContext, nullptr, 1, &device, nullptr, nullptr), CL_OUT_OF_HOST_MEMORY);
        return;
    }

    const Harness harness;
    const auto queue = harness.MakeQueue(CL_QUEUE_PROFILING_ENABLE);
    EXPECT_CL(CodeOf(clCreateProgramWithBuiltInKernels, harness.context, 1, &device, "block_motion_estimate_zorva"));
    const auto program = harness.BuildProgram(kSource);
    const auto mirror = Harness::MakeKernel(program, "mirror");
    const auto unusedTwin = Harness::MakeKernel(program, "add");
    const auto add = Harness::MakeKernel(program, "add");

    alignas(4096) static cl_uint input[kWidth * kHeight];
    std::iota(std::begin(input), std::end(input), 1);
    const cl_image_format format{CL_R, CL_UNSIGNED_INT32};
    const cl_image_desc shape{CL_MEM_OBJECT_IMAGE2D, kWidth, kHeight};
    const auto image = Create(clCreateImage, harness.context, CL_MEM_READ_ONLY, &format, &shape, nullptr);
    const auto sampler = Create(clCreateSampler, harness.context, CL_FALSE, CL_ADDRESS_CLAMP, CL_FILTER_NEAREST);
    const auto terms = harness.MakeBuffer(sizeof(input), CL_MEM_USE_HOST_PTR, input);
    const auto out = harness.MakeBuffer(sizeof(input));
    SetArgs(mirror, image, sampler, LocalMemory{kGroupWidth * 4 * sizeof(cl_uint)}, out);
    SetArgs(add, out, terms, 1000);

    testing::internal::CaptureStdout();
    std::vector<cl_uint> result(std::size(input));
    const size_t origin[3] = {}, region[3] = {kWidth, kHeight, 1};
    const auto gate = harness.MakeUserEvent();
    Owned<cl_event> written, mirrored, added;
    Check(clEnqueueWriteBuffer(queue, out, CL_FALSE, 0, sizeof(input), input, 0, nullptr, nullptr));
    Check(clEnqueueWriteImage(queue, image, CL_FALSE, origin, region, 0, 0, input, 0, nullptr, written.Out()));
    Check(EnqueueKernel(queue, mirror, {{kWidth, kHeight}, {kGroupWidth, 4}}, {written, gate}, mirrored.Out()));
    Check(EnqueueKernel(queue, add, {{kWidth, kHeight}}, {mirrored}, added.Out()));
    Check(clSetUserEventStatus(gate, CL_COMPLETE));
    Check(clEnqueueReadBuffer(queue, out, CL_TRUE, 0, sizeof(input), result.data(), 0, nullptr, nullptr));
    Check(clFinish(queue));
    const std::string printed = testing::internal::GetCapturedStdout();

    for (const cl_event event : {written.Get(), mirrored.Get(), added.Get()}) {
        ASSERT_CL(WaitFor(event));
        std::vector<cl_ulong> times;
        for (cl_profiling_info name = CL_PROFILING_COMMAND_QUEUED; name <= CL_PROFILING_COMMAND_END; ++name)
            times.push_back(Info<cl_ulong>(clGetEventProfilingInfo, event, name));
        EXPECT_TRUE(std::ranges::is_sorted(times));
        // A stamp that the GPU never wrote reads as a wrap of its clock, more than an hour.
        EXPECT_LT(times.back() - times.front(), 600'000'000'000u);
    }

    const bool kernelsRan = setting.effect != Effect::KernelsDoNothing && setting.effect != Effect::NothingRuns;
    EXPECT_EQ(printed, kernelsRan ? "at 1 1,2\n" : "");
    if (setting.effect == Effect::NothingRuns) return;
    for (size_t i = 0; i < result.size(); ++i) {
        const cl_uint computed = input[i ^ (kGroupWidth - 1)] * (2 + i / kWidth % 2) + input[i] * 1000;
        ASSERT_EQ(result[i], kernelsRan ? computed : input[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(, UnderSetting,
                         testing::Combine(testing::Values("kov8", "kov7_5"), testing::ValuesIn(kSettings)),
                         [](const auto& test) { return std::get<1>(test.param).name + "_" + std::get<0>(test.param); });

TEST(RaisedWorkGroupLimit, RefusesAGroupOfMoreThreadsThanTheGpuHas) {
    UseSettings([](COCLDebugSettings& settings) { settings.MaxWorkGroupSizeOverride = 1024; });
    const Harness harness;
    const char* source = "kernel void count(global int* total) { atomic_inc(total); }";
    const auto narrow = harness.BuildKernel(source, "count", "-DZORVA_SIMD=8");
    const auto wide = harness.BuildKernel(source, "count", "-DZORVA_SIMD=16");
    const auto total = harness.MakeBuffer(std::vector{0});
    SetArgs(narrow, total);
    SetArgs(wide, total);
    EXPECT_EQ(EnqueueKernel(harness.queue, narrow, {{1024}, {1024}}), CL_OUT_OF_RESOURCES);
    harness.Launch(wide, {{1024}, {1024}});
    EXPECT_EQ(harness.ReadBuffer<cl_int>(total)[0], 1024);
}

}  // namespace
