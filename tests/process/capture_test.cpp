// Reads "Touch.bin" back by its format alone.

#include <algorithm>
#include <cstring>
#include <fstream>

#include "instrumentation/touch_capture.h"
#include "memory/gpu_sub_allocator.h"
#include "shared/source/context.h"
#include "shared/source/platform.h"
#include "sim/driver/control.h"
#include "sim/win32/control.h"
#include "support/api_test.h"
#include "support/bytes.h"
#include "support/scratch_directory.h"
#include "support/start_up.h"

namespace quarn_test {
namespace {

enum Kind : uint32_t { kKernel = 0, kReadOnly = 1, kReadWrite = 2, kHeap = 6, kTag = 10 };

struct Resource {
    uint32_t handle, kind, initialize, alignedSize, size;
    std::string data;
};

struct Submission {
    Dwords allocations;  // 2 words each
    Dwords commands;
    std::vector<Resource> resources;
    Dwords patches;  // 6 words each
    Dwords workItem;
    uint32_t postSyncData, postSyncAddress;

    Dwords Kinds() const {
        Dwords kinds;
        for (const Resource& resource : resources) kinds.push_back(resource.kind);
        return kinds;
    }
};

class TouchFile {
public:
    TouchFile() {
        header = Take(4);
        while (m_position < m_bytes.size()) {
            Submission& submission = submissions.emplace_back();
            submission.allocations = Take(Word() * 2);
            submission.commands = Take(Word() / 4);
            submission.resources.resize(Word());
            for (Resource& resource : submission.resources) {
                resource = {Word(), Word(), Word(), Word(), Word()};
                if (resource.initialize) resource.data = Bytes(resource.size);
            }
            submission.patches = Take(Word() * 6);
            submission.workItem = Take(6);
            submission.postSyncData = Word();
            submission.postSyncAddress = Word();
        }
    }

    Dwords header;
    std::vector<Submission> submissions;

private:
    std::string Bytes(size_t size) {
        if (size > m_bytes.size() - m_position) throw std::runtime_error("the capture ends too early");
        return m_bytes.substr(std::exchange(m_position, m_position + size), size);
    }
    Dwords Take(size_t count) {
        const std::string bytes = Bytes(count * 4);
        Dwords words(count);
        std::ranges::copy(bytes, reinterpret_cast<char*>(words.data()));
        return words;
    }
    uint32_t Word() { return Take(1)[0]; }

    const std::string m_bytes = ReadWholeFile("Touch.bin");
    size_t m_position = 0;
};

constexpr const char* kSource =
    "kernel void twice(global uint* out, global const uint* in) { out[get_global_id(0)] = 2 * in[get_global_id(0)]; }";

// Returns the batch as the GPU got it.
sim::driver::SubmittedBatch RunKernel(const Harness& harness, Dwords input) {
    const auto kernel = harness.BuildKernel(kSource, "twice");
    const auto in = harness.MakeBuffer(input.size() * 4, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, input.data());
    const auto out = harness.MakeBuffer(Dwords(input.size(), 0x2E2E2E2E));
    SetArgs(kernel, out, in);
    sim::driver::RecordBatches();
    harness.Launch(kernel, {{input.size()}});
    return sim::driver::TakeBatches().at(0);
}

class Capture : public testing::TestWithParam<std::tuple<const char*, bool>> {
    void SetUp() override {
        UseAdapter(std::get<0>(GetParam()));
        UseSettings([](auto& settings) {
            settings.EnableTouchCapture = 1;
            settings.StandaloneBatchMode = std::get<1>(GetParam());
        });
    }

    ScratchDirectory m_directory;
};
INSTANTIATE_TEST_SUITE_P(, Capture, testing::Combine(testing::Values("kov8", "kov7_5"), testing::Bool()));

TEST_P(Capture, HoldsTheBatchAndTheMemoryThatItUses) {
    const bool isKov8 = std::get<0>(GetParam()) == std::string("kov8");
    const uint32_t skipped = std::get<1>(GetParam()) ? 32 : 0;
    const Harness harness;
    const sim::driver::SubmittedBatch batch = RunKernel(harness, {0x64636261, 0x68676665});

    const TouchFile file;
    EXPECT_EQ(file.header, (Dwords{0x4C434F5A, 2, isKov8 ? 11u : 10u, 0}));
    ASSERT_EQ(file.submissions.size(), 1u);
    const Submission& submission = file.submissions[0];
    ASSERT_EQ(submission.Kinds(), (Dwords{kTag, kKernel, kHeap, kReadOnly, kReadWrite}));
    EXPECT_EQ(submission.resources[3].data, "abcdefgh");
    EXPECT_EQ(submission.resources[4].data, "........") << "the contents before the kernel ran";
    EXPECT_FALSE(submission.resources[1].data.empty());
    EXPECT_EQ(submission.workItem, (Dwords{8, 16, 0x30001, 0x18800101, 0, 0}));

    ASSERT_EQ(submission.allocations.size(), batch.allocations.size() * 2);
    EXPECT_EQ(std::memcmp(submission.allocations.data(), batch.allocations.data(), submission.allocations.size() * 4),
              0);
    for (const Resource& resource : submission.resources) {
        EXPECT_EQ(std::ranges::count(submission.allocations, resource.handle), 1) << "kind " << resource.kind;
    }

    // Apart from the addresses that the driver patched in, the GPU got the same commands.
    Dwords expected(batch.commands.begin() + skipped / 4, batch.commands.end());
    ASSERT_GT(submission.commands.size(), expected.size());
    ASSERT_EQ(submission.patches.size(), batch.patches.size() * 6);
    for (size_t i = 0; i < batch.patches.size(); ++i) {
        const uint32_t offset = submission.patches[i * 6 + 4];
        EXPECT_EQ(offset, batch.patches[i].PatchOffset - skipped);
        if (offset / 4 < expected.size()) expected[offset / 4] = submission.commands[offset / 4];
    }
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), submission.commands.begin()));

    if (skipped != 0) {
        EXPECT_EQ(submission.commands.at(submission.postSyncAddress / 4 - 2), isKov8 ? 0x7A000004u : 0x7A000003u);
        EXPECT_EQ(submission.commands.at(submission.postSyncData / 4), 1u) << "the first command's stamp";
    }
}

TEST(CaptureLists, GrowBeyondAHundredRecordsAndStartOverWithEachQueue) {
    const ScratchDirectory directory;
    UseSettings([](auto& settings) { settings.EnableTouchCapture = 1; });
    Harness harness;
    RunKernel(harness, {1});
    harness.queue = harness.MakeQueue();
    for (uint32_t i = 0; i < 150; ++i)
        QUARN::TouchDumpAddRecord({i, QUARN::CaptureKind::ReadOnlyBuffer, true, 4, 4, &i});
    RunKernel(harness, {1});
    RunKernel(harness, {1});

    const TouchFile file;
    ASSERT_EQ(file.submissions.size(), 2u);
    ASSERT_EQ(file.submissions[0].resources.size(), 155u);
    EXPECT_EQ(file.submissions[0].resources[3 + 120].data, std::string("x\0\0\0", 4));
    EXPECT_EQ(file.submissions[1].Kinds(), (Dwords{kKernel, kHeap, kReadOnly, kReadWrite}));

    QUARN::TouchDumpAddRecord({.kind = QUARN::CaptureKind{3}});
    RunKernel(harness, {1});
    EXPECT_EQ(TouchFile().submissions.size(), 2u) << "an error stops the capture, and nothing else";
}

TEST(CaptureLists, OutliveAQueueThatIsRefused) {
    const ScratchDirectory directory;
    UseSettings([](auto& settings) { settings.EnableTouchCapture = 1; });
    const Harness harness;
    RunKernel(harness, {1});

    QUARN::COCLGpuSubAllocator& stampPool = harness.context.Get()->object->StampPool();
    std::vector<QUARN::CPoolUnit> everySlot;
    while (QUARN::CPoolUnit slot = stampPool.Allocate()) everySlot.push_back(std::move(slot));
    cl_int code = CL_SUCCESS;
    EXPECT_EQ(clCreateCommandQueue(harness.context, harness.device, 0, &code), nullptr);
    EXPECT_EQ(code, CL_OUT_OF_RESOURCES);
    EXPECT_EQ(TouchFile().submissions.size(), 1u);

    everySlot.clear();
    const Owned<cl_command_queue> queue(clCreateCommandQueue(harness.context, harness.device, 0, &code));
    ASSERT_CL(code);
    EXPECT_TRUE(TouchFile().submissions.empty()) << "a queue that is made starts the file anew";
}

TEST(CaptureText, ShowsTheRecordsAndCollectsStateInfo) {
    const ScratchDirectory directory;
    UseSettings([](auto& settings) { settings.EnableTouchCapture = 1; });
    const Harness harness;
    QUARN::TouchDumpAddRecord({0xAB, QUARN::CaptureKind::ReadOnlyBuffer, true, 64, 5, "abcde"});
    QUARN::TouchDumpWriteText({});
    const std::string text = ReadWholeFile("Touch_bin_text.txt");
    EXPECT_NE(text.find("\tRead-only count:1\n\nReadOnlyBuffer0\n{ \tHandle: 0x000000AB\n\tType: 1\n\tInitialize: 1\n"
                        "\tAligned size: 64\n\tBuffer size: 5\n\tData: {\n0x64636261 0x00000065 }\n};"),
              std::string::npos);
    // The work-queue item {0x00030001, 0x18800101, 0, 0} as text: its bytes up to the first zero.
    const size_t item = text.find("VRXWorkQueueItem");
    ASSERT_NE(item, std::string::npos);
    EXPECT_EQ(text.substr(item, text.find("\n ", item) + 2 - item), "VRXWorkQueueItem            = \x01\n ");

    EXPECT_FALSE(QUARN::TouchCopyStateInfo());
    std::ofstream("TempStateInfo.h") << "one\ntwo";
    EXPECT_TRUE(QUARN::TouchCopyStateInfo() && QUARN::TouchCopyStateInfo());
    EXPECT_EQ(ReadWholeFile("OCLStateInfo.h"), "one\ntwoone\ntwo");
}

TEST(DefaultSettings, WriteNoFileAndPrintNothing) {
    const ScratchDirectory directory;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RunKernel(Harness(), {1, 2, 3});
    QUARN::PlatformInstance.Shutdown();
    EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(sim::win32::TakeDebuggerOutput(), "");
    EXPECT_TRUE(std::filesystem::is_empty(directory.Path()));
}

}  // namespace
}  // namespace quarn_test
