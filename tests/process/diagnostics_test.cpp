// Debugger output, the counters file and the object tracker.

#include <filesystem>
#include <fstream>
#include <thread>

#include "instrumentation/counters.h"
#include "instrumentation/debug_print.h"
#include "instrumentation/object_tracker.h"
#include "shared/source/host_executable.h"
#include "sim/win32/control.h"
#include "support/api_test.h"
#include "support/scratch_directory.h"
#include "support/start_up.h"

namespace quarn_test {
namespace {

using namespace QUARN;
using sim::win32::TakeDebuggerOutput;

// The three calls take different ways to the debugger. Level 1 matches the mask and is printed
// with the prefix; level 2 does not match and is left out. 0x12345678 has bit 0 clear too, but
// RawDebugStrings passes its text on unformatted and without a prefix. The log file ignores the
// mask: it gets all three, formatted, with the thread's id in front.
TEST(DebugPrint, FollowsItsSettings) {
    const ScratchDirectory directory;
    DebugPrint(1, "n=%d", 5);
    EXPECT_EQ(TakeDebuggerOutput(), "");

    DebugSettingsInstance = {.DebugOutputMask = 1, .RawDebugStrings = 1, .LogToFile = 1};
    LogFileStream.open("log");
    DebugPrint(1, "n=%d", 5);
    DebugPrint(2, "hidden");
    DebugPrint(0x12345678, " raw %d", 6);
    EXPECT_EQ(TakeDebuggerOutput(), "ZRVA QUARN: n=5 raw %d");
    const std::string thread = std::to_string(GetCurrentThreadId());
    EXPECT_EQ(ReadWholeFile("log"), thread + ": n=5\n" + thread + ": hidden\n" + thread + ":  raw 6\n");
}

TEST(Counters, FileHoldsTheCallsOfAllThreads) {
    const ScratchDirectory directory;
    sim::win32::SetExecutablePath("C:\\tools\\host.exe");
    UseSettings([](auto& settings) { settings.EnableCounters = 1; });
    const Harness harness;
    harness.BuildKernel("kernel void nothing() {}", "nothing");
    EXPECT_EQ(clEnqueueMarker(harness.queue, nullptr), CL_INVALID_VALUE) << "refused by the entry, so not counted";
    {
        // The threads are joined when the vector goes out of scope, so the counts are final before
        // the dump. Four threads with 5000 calls must give exactly 20000; an increment lost
        // between threads would show. The calls name no kernel and are counted nevertheless.
        std::vector<std::jthread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&] {
                for (int call = 0; call < 5000; ++call) clEnqueueTask(harness.queue, nullptr, NO_EVENTS);
            });
        }
    }
    CountersInstance.RecordBuildFailure("mavoback32.dll");
    CountersInstance.RecordBuildFailure("mavofront32.dll");

    CountersInstance.DumpToCsv();
    // The second dump must not append to the first: the file is compared as a whole.
    CountersInstance.DumpToCsv();
    DebugSettingsInstance.EnableCounters = 0;
    const std::filesystem::path day = *std::filesystem::directory_iterator(".");
    EXPECT_EQ(day.filename().string().substr(0, 15), "CLCountersDump_");
    // Both failures are counted, but FirstComponentFailure keeps the first one recorded.
    EXPECT_EQ(ReadWholeFile(day / "host_0001.csv"),
              "Enqueues,20000\nKernelsCreated,1\nKernelsBuilt,0\nClangFailures,1\nLlvmFailures,0\nPelkFailures,1\n"
              "FirstComponentFailure,mavoback32.dll\n");
}

// "abcd" is as long as ".exe", so cutting four characters without looking at them would leave
// nothing. The dot in the directory "a.b" must not be taken for the start of an extension.
TEST(Counters, ShortExecutableNamesStayWhole) {
    for (const auto& [path, name] :
         {std::pair("C:\\a.b\\app.exe", "app"), {"C:\\abcd", "abcd"}, {"bare.exe", "bare"}}) {
        sim::win32::SetExecutablePath(path);
        EXPECT_EQ(HostExecutableName(), name);
    }
}

TEST(ObjectTracker, AnAddressThatIsReusedStartsANewHistory) {
    const int object = 0;
    // The lookup fills in id, sequence and count from the records stored so far, so the record is
    // appended only afterwards.
    const auto change = [&](int32_t delta, int32_t type) {
        ObjectTrackerRecord record = {.address = &object, .objectType = type, .referenceCount = 1};
        ObjectTrackerFindRecord(record, delta);
        ObjectTrackerRecords.push_back(record);
        return std::tuple(record.objectId, record.sequence, record.referenceCount);
    };
    EXPECT_EQ(change(+1, 7), std::tuple(1, 1, 1));
    EXPECT_EQ(change(-1, 8), std::tuple(1, 2, 0));
    // The count had dropped to 0, so the same address now stands for a new object: id 2, with its
    // sequence starting at 1 again.
    EXPECT_EQ(change(+1, 9), std::tuple(2, 1, 1));
    EXPECT_EQ(change(+1, 9), std::tuple(2, 2, 2));
    // Object 1 was recorded with types 7 and 8. Id 3 has no records and counts as unchanged.
    EXPECT_TRUE(ObjectTrackerTypeChanged(1));
    EXPECT_FALSE(ObjectTrackerTypeChanged(3));

    DebugSettingsInstance.ObjectTrackingFlags = 4;
    ObjectDescriptionMap[0] = "first\nsecond";
    testing::internal::CaptureStdout();
    ObjectTrackerDump(stdout);
    // A line break inside a description is followed by eight spaces, which keeps the second line
    // under its object.
    EXPECT_TRUE(testing::internal::GetCapturedStdout().ends_with("first\n        second\n"));
}

}  // namespace
}  // namespace quarn_test
