// The driver-metrics component, with the test in the place of the monitoring tool.

#include <algorithm>
#include <fstream>

#include "instrumentation/drv_metrics.h"
#include "instrumentation/metrics_rings.h"
#include "instrumentation/metrics_services.h"
#include "instrumentation/metrics_tables.h"
#include "sim/win32/control.h"
#include "support/api_test.h"
#include "support/driver_calls.h"
#include "support/scratch_directory.h"
#include "windows/headers/os_interface.h"

namespace quarn_test {
namespace {

using namespace QUARN;
using Writes = std::vector<MaskedRegisterWrite>;

// Drives the runtime's metrics code from both ends: tests play the monitoring tool by creating
// files and setting words in them, and play the driver by rewriting replies to escapes. The
// fixture points a simulated adapter at a scratch directory, Watch makes the two files and marks
// this process as watched, and Open loads the entry points, so adapter and files have to be ready
// before Open. The tests then call the metrics functions and read results back by raw byte offset,
// or compare the packets sent. Words changed later still take effect. The last two tests use no
// fixture and check arithmetic and tables.
constexpr uint32_t kOn = 1 << 29;
// Has no effect without kOn: with this bit alone in word 284 + 28, a query still subtracts its
// begin report.
constexpr uint32_t kSecondVariant = 1 << 30;

// Opens the file by name on each call and keeps no handle, so a test can watch the runtime delete
// the file or change it.
class ToolFile {
public:
    explicit ToolFile(std::string name) : m_name(std::move(name)) {}

    void Create(size_t size, char fill = 0) const {
        std::ofstream(m_name, std::ios::binary) << std::string(size, fill);
    }
    bool Exists() const { return std::filesystem::exists(m_name); }

    // The index counts 32-bit words, so word 282 is byte 1128. Opening for both input and output
    // neither creates nor truncates: the other words keep their values, and on a missing file the
    // open fails and nothing is written.
    void SetWord(size_t index, uint32_t value) const {
        std::fstream file(m_name, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(index * 4).write(reinterpret_cast<const char*>(&value), 4);
    }

    template <typename T = uint32_t>
    T At(size_t offset) const {
        // The file is read again on each call, so whatever was written since the last call is
        // seen.
        std::string bytes = ReadWholeFile(m_name);
        return PacketView(bytes.data(), bytes.size()).At<T>(offset);
    }

    std::string TextAt(size_t offset) const {
        // Needs 512 bytes at the offset, 256 UTF-16 units, and cuts them at the first zero.
        // Narrowing each unit to a char keeps only ASCII names intact.
        const auto wide = At<std::array<char16_t, 256>>(offset);
        return {wide.begin(), std::ranges::find(wide, 0)};
    }

private:
    std::string m_name;
};

class Metrics : public testing::Test {
protected:
    Metrics() { Describe("kov8"); }

    // Replaces the whole adapter, so options from an earlier call do not carry over, and
    // overwrites the directory and memoryUsed that a caller put into metrics.
    void Describe(const char* name, sim::driver::MetricsDescription metrics = {}) {
        auto adapter = sim::driver::NamedAdapter(name);
        metrics.directory = directory.Path().string() + '\\';
        metrics.memoryUsed = 4242;
        adapter.metrics = metrics;
        sim::driver::SetAdapter(adapter);
    }

    // Word 282 names the watched process, and word 283 must be 2 for the watch to hold; a test
    // that sets it to 1 loses access. The highest word the tests set, 316 + 18, ends at byte 1340,
    // inside the 1536.
    void Watch() const {
        config.Create(1536);
        stat.Create(3584);
        config.SetWord(282, self);
        config.SetWord(283, 2);
    }

    // A failed assertion leaves only this function, so the calling test would still run on.
    static void Open() { ASSERT_TRUE(OsInterfaceInstance.LoadKmtEntryPoints()); }

    const ScratchDirectory directory;
    // Must stay declared before stat, whose file name is built from it, because members are
    // initialised in declaration order.
    const uint32_t self = GetCurrentProcessId();
    // The name is relative, so it meets the file the runtime uses only while the scratch directory
    // is the current one.
    const ToolFile config{"GfxMetrics.cfg"};
    const ToolFile stat{"GfxDrvMetrics-" + std::to_string(self) + ".stat"};
};

TEST_F(Metrics, StatisticsAppearWhereTheToolHasSwitchedThemOn) {
    Watch();
    // Statistic n is switched on by word 258 + 2n and keeps its value at byte 1040 + 16n. Words
    // 264, 274 and 278 therefore stand for 3, 8 and 10, while 2 and 9 stay off and must read zero.
    for (const size_t word : {256, 258 + 2 * 3, 274, 278}) config.SetWord(word, 1);
    Open();

    for (const uint32_t timer : {2, 3}) {
        for (int round = 0; round < 2; ++round) {
            DrvMetricsStartTimer(timer);
            // The clock moves only between the two starts, so a second start that began the
            // measurement anew would lose the interval. The second stop must not add it twice.
            sim::win32::AdvanceClock(100'000);
            DrvMetricsStartTimer(timer);
            DrvMetricsStopTimer(timer);
            DrvMetricsStopTimer(timer);
        }
    }
    constexpr uint64_t kHundredSeconds = 312'500'000;
    EXPECT_EQ(stat.At<uint64_t>(1040 + 16 * 2), 0u);
    // The count beside the value advances even though the timer is off: two calls of each kind in
    // two rounds make 4.
    EXPECT_EQ(stat.At<uint64_t>(1048 + 16 * 2), 4u);
    EXPECT_EQ(stat.At<uint64_t>(1040 + 16 * 3) / kHundredSeconds, 2u);

    for (int frame = 0; frame < 3; ++frame) {
        sim::win32::AdvanceClock(100'000);
        DrvMetricsEndFrame(OsInterfaceInstance.Escapes());
    }
    EXPECT_EQ(stat.At<uint64_t>(1024), 3u);
    EXPECT_EQ(stat.At<uint64_t>(1032), 0u);
    EXPECT_EQ(stat.At<uint64_t>(1040 + 16 * 8) / kHundredSeconds, 1u) << "the last frame's time, not the sum";
    EXPECT_EQ(stat.At<uint64_t>(1040 + 16 * 9), 0u);
    EXPECT_EQ(stat.At<uint64_t>(1040 + 16 * 10), 4242u);
    EXPECT_EQ(stat.At(1236), 3u);
    // The index moves on before the slot is written, so the three frames fill slots 1 to 3 and
    // leave slot 0 empty.
    EXPECT_EQ(stat.At(1248 + 32 * 3 + 16), 3u) << "the third event carries the frame count";

    config.SetWord(283, 1);
    // The push itself notices the changed word and removes the file, so it has to come before the
    // check below.
    EXPECT_FALSE(DrvMetricsPushEvent(1));
    EXPECT_FALSE(stat.Exists());
}

TEST_F(Metrics, TheEventRingOverflowsUntilTheToolReads) {
    Watch();
    Open();
    // Of the 64 slots one stays free, since a write index equal to the read index means an empty
    // ring. Event i lands in slot i, and the 64th push would have to take slot 0, where the read
    // index still stands, so it is refused and counted at byte 1240.
    for (int i = 1; i < 64; ++i) ASSERT_TRUE(DrvMetricsPushEvent(-i, 1000 + i));
    EXPECT_FALSE(DrvMetricsPushEvent(7));
    EXPECT_EQ(stat.At(1240), 1u);
    EXPECT_EQ(stat.At<int64_t>(1248 + 32 * 63), -63);
    EXPECT_EQ(stat.At<uint64_t>(1256 + 32 * 63), 1063u);

    // Byte 1232 is the read index. Moving it to 1 frees slot 0, which takes the next event.
    stat.SetWord(1232 / 4, 1);
    EXPECT_TRUE(DrvMetricsPushEvent(7));
    EXPECT_EQ(stat.At<int64_t>(1248), 7);
}

TEST_F(Metrics, OverridesApplyOnlyToTheWatchedProcess) {
    Watch();
    config.SetWord(284 + 0, kOn);
    config.SetWord(284 + 1, kOn);
    config.SetWord(284 + 4, kOn | kSecondVariant);
    config.SetWord(284 + 5, kSecondVariant);
    config.SetWord(284 + 6, kOn);
    config.SetWord(316 + 18, kOn);
    Open();

    const RegisterProgram program = DrvMetricsApplyOverrides(self, 0);
    EXPECT_EQ(program.flags, 0x1u | 0x40 | 0x10 | 0x200);
    // The upper half of a value selects bits and the lower half gives their new state: 0x1C001C
    // sets bits 2 to 4, and 0x1C0000 in the clear list puts the same three back to zero.
    EXPECT_EQ(program.set, (Writes{{0x20C0, 0x1C001C}, {0x27F4, 0x20002}, {0x27F4, 0x80008}}));
    EXPECT_EQ(program.clear, (Writes{{0x20C0, 0x1C0000}, {0x27F4, 0xC0000}}));
    EXPECT_TRUE(DrvMetricsWriteRegisters(OsInterfaceInstance.Escapes(), program.set));
    // The second argument picks another group of overrides from the same words, so none of the
    // flags above return here.
    EXPECT_EQ(DrvMetricsApplyOverrides(self, 1).flags, 0x180u);

    RegisterProgram full{.set = Writes(256, {4, 1})};
    // The set list is full at 256 entries. The merge must fail as a whole: the clear list has
    // room, yet it stays empty too.
    EXPECT_FALSE(DrvMetricsMergeRegisterLists(full, Writes{{8, 1}}, Writes{{8, 0}}));
    EXPECT_TRUE(full.set.size() == 256 && full.clear.empty());

    config.SetWord(282, self + 1);
    EXPECT_EQ(DrvMetricsApplyOverrides(self, 0).flags, 0u);
    // kAnyProcess skips the comparison with word 282, so overrides still apply although another
    // process is now watched.
    EXPECT_EQ(DrvMetricsApplyOverrides(kAnyProcess, 1).flags, 0x180u);
}

// Read alone, and then as the sum of its sampling intervals, of which there is one here.
TEST_F(Metrics, TheNullBeginOverrideMakesQueriesCountFromZero) {
    Watch();
    // Words 0 to 3 are the begin report, with time 10 and counter 100; the end report starts at
    // word 80, with time 11 and counter 150.
    std::array<uint32_t, 256> query{0, 10, 7, 100};
    std::ranges::copy(std::array{0, 11, 7, 150}, &query[80]);
    for (const bool summed : {false, true}) {
        if (summed) Describe("kov8", {.enabled = true, .queryMode = 2});
        Open();
        if (summed) {
            // Loads the query mode that the new adapter description reports; without it the sum
            // would not be in force.
            ASSERT_TRUE(OsInterfaceInstance.ReadPerfConfiguration(0));
            // Both ring pointers name the same place, so no sample falls inside the query and a
            // single interval remains.
            query[229] = query[230] = PerfQuerySampleRing().gpuBase;
        }
        for (const uint32_t word : {kSecondVariant, kOn}) {
            config.SetWord(284 + 28, word);
            uint64_t result[67];
            ASSERT_TRUE(OsInterfaceInstance.GetPerfQueryReport(sizeof(result), result, nullptr, query.data()));
            // Normally 150 - 100 = 50. With the override on, the begin report counts as zero and
            // the full 150 comes out.
            EXPECT_EQ(result[1], word == kOn ? 150u : 50u);
            // Bytes 528 and 532: interval 1 of 1, except for a sum under the override.
            EXPECT_EQ(result[66], summed && word == kOn ? 0u : 0x1'0000'0001u) << summed;
        }
    }
}

TEST_F(Metrics, TheWindowManagerIsLeftAlone) {
    Watch();
    sim::win32::SetExecutablePath("C:\\Windows\\DWM.exe");
    // Both libraries are pointed at one that loads, because the executable's name alone does not
    // decide.
    for (const char* library : {"dwmredir.dll", "dwmcore.dll"}) sim::win32::RedirectLibrary(library, "gdi32.dll");
    Open();
    EXPECT_FALSE(DrvMetricsInstance.HasAccess(kAnyProcess));
    // With this one library changed, the same executable gets access. The decision is made while
    // loading, hence the second Open.
    sim::win32::RedirectLibrary("dwmcore.dll", "");
    Open();
    EXPECT_TRUE(DrvMetricsInstance.HasAccess(kAnyProcess));
}

TEST_F(Metrics, AConfigurationFileThatCannotBeMappedIsDeleted) {
    Watch();
    sim::win32::FailCall(sim::win32::Fallible::VirtualAllocation, 1);
    Open();
    EXPECT_FALSE(config.Exists());
    EXPECT_FALSE(DrvMetricsPushEvent(1));
}

TEST_F(Metrics, AnUnconfirmedReplyChangesNothing) {
    Watch();
    const auto refuse = AfterEscapes([](PacketView question, PacketView answer) {
        if (!question.IsMetricsFunction(1)) return;
        // Offset 16 holds the status, which is zero when a request was carried out. With 1 there,
        // the rest of the reply must be ignored.
        answer.Set(16, 1);
        answer.Set(6176, 1);
    });
    Open();
    EXPECT_FALSE(DrvMetricsInstance.IsEnabled() || DrvMetricsInstance.HasAccess(kAnyProcess));
}

TEST_F(Metrics, DisablingGivesBothRingsBack) {
    Open();
    std::vector<std::string> requests;
    const auto watch = AfterEscapes([&](PacketView question, PacketView) {
        // The first word of a packet counts the bytes after its 16-byte header.
        EXPECT_EQ(question.At(0), question.Size() - 16);
        if (question.Is(12, 2)) requests.push_back(question.At(20) ? "on" : "off");
        if (question.IsMetricsFunction(13)) requests.push_back(question.At(24) ? "release" : "request");
        if (question.Is(11, 2)) requests.push_back(question.At(24) == 7 ? "map" : "unmap");
    });
    EXPECT_TRUE(OsInterfaceInstance.EnableDrvMetrics() && OsInterfaceInstance.EnableDrvMetrics());
    EXPECT_TRUE(OsInterfaceInstance.DisableDrvMetrics() && OsInterfaceInstance.EnableDrvMetrics());
    // The second enable sends only "on", since the rings are already held. Disabling switches off
    // first, then releases and unmaps, so the last enable has to fetch and map again.
    EXPECT_EQ(requests, (std::vector<std::string>{"on", "request", "map", "on", "off", "release", "unmap", "on",
                                                  "request", "map"}));
    EXPECT_FALSE(DrvMetricsSendEnable({}, true));
}

TEST_F(Metrics, AConfigurationBringsItsModeWords) {
    Open();
    const auto configuration = std::make_unique<PerfConfiguration>();
    for (const uint32_t flag : {0, 1, 2}) {
        const auto answer = AfterEscapes([&](PacketView question, PacketView packet) {
            EXPECT_EQ((std::array{question.At(0), question.At(20), question.At(24)}), (std::array{25952u, 4u, 3u}));
            packet.Set(25928, std::array{77u, flag, 2u});
        });
        // The two uses of the flag differ: only the value 1 turns the returned count of 77 into 0,
        // while any of the nonzero values tried here is stored as true.
        EXPECT_EQ(DrvMetricsReadPerfConfiguration(OsInterfaceInstance.Escapes(), 3, *configuration),
                  flag == 1 ? 0u : 77u);
        EXPECT_EQ(DrvMetricsInstance.GetConfigurationFlag(), flag != 0);
        EXPECT_EQ(DrvMetricsInstance.GetQueryMode(), PerfQueryMode::AllIntervals);
    }
}

TEST_F(Metrics, ACreatorWritesTheHeaders) {
    using Words = std::array<uint32_t, 3>;
    // Filled with 'x', 0x78, so that bytes the header writers leave alone can be told from zeros
    // they write.
    config.Create(1536, 'x');
    stat.Create(3584, 'x');
    Open();
    DrvMetricsMapping configFile, statFile;
    ASSERT_TRUE(DrvMetricsOpenConfigFile(configFile, DrvMetricsInstance.Directory(), /*writeHeader=*/true));
    ASSERT_TRUE(DrvMetricsOpenStatFile(statFile, DrvMetricsInstance.Directory(), self, /*writeHeader=*/true));
    EXPECT_EQ((std::array{config.At<Words>(0), config.At<Words>(512), stat.At<Words>(0), stat.At<Words>(512)}),
              (std::array<Words, 4>{{{0x12344321, 1024, 14}, {0x12344321, 1388, 1}, {0x12344321, 0, 1024}, {1232}}}));
    // One byte, 0xFF, is written here; the other three still hold the fill.
    EXPECT_EQ(stat.At(3440), 0x787878FFu);
}

TEST_F(Metrics, RelayedRequestsKeepTheirPackets) {
    using enum MetricsRequestKind;
    using Words = std::vector<uint32_t>;
    Open();
    const EscapeChannel channel = OsInterfaceInstance.Escapes();
    Words sent;
    KmtStatus status = 0;
    // Never calls proceed, so the packets stop here and the test alone decides status and reply.
    const OnCall<D3DKMT_ESCAPE> echo(sim::driver::Call::Escape, [&](auto& escape, const auto&) {
        auto* const words = static_cast<uint32_t*>(escape.pPrivateDriverData);
        sent.assign(words, words + escape.PrivateDriverDataSize / 4);
        if (words[4] == 8) {
            words[4] = 0;
            words[14] = 56;
            words[17] = 68;
        }
        return status;
    });
    // The packet has one 32-bit word for the entry point, so only the low half of a 64-bit address
    // is compared.
    const uint32_t entry = reinterpret_cast<uintptr_t>(channel.escape);
    EXPECT_EQ(DrvMetricsRelayRequest(channel, Function, 15, Words{77}), (Words{77, 0}));
    // Thirteen words are 52 bytes, less the header of 16 gives the leading 36. A function has its
    // number in word 5 and its payload from word 6; a command has its number in word 4 and its
    // payload from word 8.
    EXPECT_EQ(sent, (Words{36, 0, 12, 0, 0x10000, 15, 77, 0, 0, channel.adapter, channel.device, entry, 0}));
    EXPECT_TRUE(DrvMetricsRelayRequest(channel, Command, 14, Words{77}));
    EXPECT_EQ(sent, (Words{36, 0, 12, 0, 14, 0, 0, 0, 77, channel.adapter, channel.device, entry, 0}));
    EXPECT_FALSE(DrvMetricsRelayRequest(channel, Function, 16)) << "the status was not cleared";

    // Command 8 is answered by every status that is not a failure, plain success included.
    for (const KmtStatus answer : {-1, 0, 1, 0x103}) {
        status = answer;
        EXPECT_EQ(DrvMetricsRelayRequest(channel, Command, 8),
                  answer >= 0 ? std::optional(Words{56, 0, 0, 68}) : std::nullopt)
            << "status " << answer;
    }
    status = 1;
    EXPECT_TRUE(DrvMetricsRelayRequest(channel, Command, 14, Words{77})) << "a positive status is a success";
    status = 0;

    sent.clear();
    EXPECT_FALSE(DrvMetricsRelayRequest(channel, Function, 17, Words(259)) ||
                 DrvMetricsRelayRequest(channel, Command, 9));
    EXPECT_FALSE(DrvMetricsWriteRegisters(channel, Writes(257)));
    // Oversized payloads and the command 9 are turned down before any escape is made.
    EXPECT_TRUE(sent.empty());
}

TEST_F(Metrics, TheDescriptionFileListsWhatThePlatformOffers) {
    Describe("kov7_5");
    Watch();
    Open();
    EXPECT_FALSE(DrvMetricsWriteDescriptionFile()) << "the tool has not made it";
    const ToolFile data("GfxMetrics.dat");
    data.Create(169472);
    ASSERT_TRUE(DrvMetricsWriteDescriptionFile());
    // The tables follow one another: 1024 + 14 * 4624 = 0x100E0, and 0x100E0 + 21 * 4616 = 162696,
    // the offset in the second header. Entries 13 and 20 below are the last of their tables, so a
    // wrong record size would show there.
    EXPECT_EQ((data.At<std::array<uint32_t, 5>>(0)), (std::array<uint32_t, 5>{0x12344321, 1024, 14, 0x100E0, 21}));
    EXPECT_EQ((data.At<std::array<uint32_t, 4>>(512)), (std::array<uint32_t, 4>{0x12344321, 33, 162696, 1}));
    EXPECT_EQ(data.TextAt(1024 + 4624 * 13 + 0x200), "swvp_state");
    EXPECT_EQ(data.At(1024 + 4624 * 13 + 0x1204), 24u);
    EXPECT_EQ(data.TextAt(0x100E0 + 4616 * 4), "drv.ov.cull_at_vf");
    EXPECT_EQ(data.At(0x100E0 + 4616 * 20 + 0x1200), 23u);
    EXPECT_EQ(data.TextAt(162696 + 0x1200), "some_interpretation");
}

enum class Files { Absent, Short, Damaged, PathTooLong };
class BadFiles : public Metrics, public testing::WithParamInterface<Files> {};
INSTANTIATE_TEST_SUITE_P(, BadFiles, testing::Values(Files::Absent, Files::Short, Files::Damaged, Files::PathTooLong));

TEST_P(BadFiles, DoNotStopTheRuntime) {
    const Files files = GetParam();
    if (files == Files::Short) {
        // 1136 bytes end exactly after word 283, so the process can be marked as watched but no
        // override word exists.
        config.Create(1136);
        stat.Create(0);
    } else if (files == Files::Damaged) {
        config.Create(1536, '\xEE');
        stat.Create(3584, '\xEE');
    }
    // Does nothing where the file is absent. In the damaged file it makes the watch valid, so the
    // runtime goes on to use the garbage around it.
    config.SetWord(282, self);
    config.SetWord(283, 2);
    const auto lengthen = AfterEscapes([&](PacketView question, PacketView answer) {
        if (files != Files::PathTooLong || !question.IsMetricsFunction(1)) return;
        // Fills all 1024 UTF-16 units of the path, leaving no terminating zero.
        for (size_t offset = 4120; offset < 6168; offset += 2) answer.Set(offset, u'x');
    });

    const Harness harness;
    DrvMetricsEndFrame(OsInterfaceInstance.Escapes());
    DrvMetricsApplyOverrides(self, 0);
    const bool hasFiles = files == Files::Short || files == Files::Damaged;
    EXPECT_EQ(DrvMetricsPushEvent(1), hasFiles);
    // Where the tool made no files, the runtime must not have made any either.
    EXPECT_EQ(std::filesystem::is_empty(directory.Path()), !hasFiles);
    EXPECT_EQ(harness.ReadBuffer<int>(harness.MakeBuffer(std::vector{1, 2})), (std::vector{1, 2}));
}

TEST(MetricsTime, FrequenciesAndWrappingArithmetic) {
    using enum MetricsPlatform;
    EXPECT_EQ(DrvMetricsDeriveTimestampFrequency(Kov8, 10'000'000), 12'800'000u);
    EXPECT_EQ(DrvMetricsDeriveTimestampFrequency(Kov8LowPower, 3'125'000), 12'500'000u);
    EXPECT_EQ(DrvMetricsDeriveTimestampFrequency(Kov7_5, 0), 0u);
    EXPECT_EQ(DrvMetricsGetTimestampFrequency(Kov9LowPower), 19'200'000u);
    EXPECT_EQ(DrvMetricsGetTimestampFrequency(Kov9), 19'200'000u);
    EXPECT_EQ(DrvMetricsDecodeGpuFrequency(Kov10, 0x0A7FFFFF), 1000u);
    // Compared by wrapped difference: 0x10 is 0x20 ticks after 0xFFFFFFF0, hence later. A distance
    // of exactly half the range, as in the next line, counts as earlier.
    EXPECT_EQ(DrvMetricsCompareTimestamps(0x10, 0xFFFFFFF0), 1);
    EXPECT_EQ(DrvMetricsCompareTimestamps(0x80000000, 0), -1);
    // Under the mask this is 2 - 0xFFFFFFFF, which wraps to 3 ticks of 80 ns, or 240.
    EXPECT_EQ(DrvMetricsMaskedTimestampDelta(0x1'0000'0002, 0xFFFF'FFFF, 0xFFFFFFFF), 240);
    EXPECT_EQ(DrvMetricsMaskedTimestampDelta(5, 7, 0xFFFFFFFF), -160);
    EXPECT_EQ(DrvMetricsMaskedTimestampDelta(9, 0x4'0000'0000, 0xFFFFFFFF), -4'000'000'000);
    EXPECT_EQ(DrvMetricsCompareMaskedTimestamps(0x1'0000'0001, 0xFFFF, 0xFFFF), 1);
    EXPECT_EQ(DrvMetricsCompareMaskedTimestamps(5, 7, 0xFFFFFFFF), -1);
    EXPECT_EQ(DrvMetricsCompareMaskedTimestamps(0x10005, 5, 0xFFFF), 0);
    EXPECT_EQ(DrvMetricsComposeTimestamp(79, 10, 0x31'0000'0005, 0x0F'FFFF'FFFF), 0x7'0000'0005u);
    EXPECT_EQ(DrvMetricsMoveTimestampBack(0x7'0000'0005, 2'000'000'080, 0xFFFFFFFF), 0x6'0000'0004u - 25'000'000);
}

TEST(MetricsTables, FieldsGenerationsAndReportFormats) {
    using enum MetricsPlatform;
    // Each set bit n becomes five ones at bit 5n: bits 0, 2 and 4 give 0x1F, 0x7C00 and 0x1F00000.
    // Bit 7 would start at 35 and drops out.
    EXPECT_EQ(DrvMetricsExpandBitsToFields(0b1001'0101, 5), 0x01F07C1Fu);
    // Bit 10 selects the third byte and bit 11 the fourth; 0x1300 has neither.
    EXPECT_EQ((std::array{DrvMetricsUpperByteMask(0xC00), DrvMetricsUpperByteMask(0x401),
                          DrvMetricsUpperByteMask(0x800), DrvMetricsUpperByteMask(0x1300)}),
              (std::array{0xFFFF0000u, 0x00FF0000u, 0xFF000000u, 0u}));
    EXPECT_TRUE(DrvMetricsGetOverrideAvailability(Kov8, 13) && !DrvMetricsGetOverrideAvailability(Kov9, 13));
    EXPECT_EQ(DrvMetricsGetGenerationName(MetricsPlatform{12}), "");
    EXPECT_EQ(DrvMetricsSelectReportFormat(Kov7LowPower, 3), 7u);
    EXPECT_EQ(DrvMetricsSelectReportFormat(Kov8, 7), 28u);
    EXPECT_FALSE(DrvMetricsSelectReportFormat(Kov8, 2) || DrvMetricsGetReportFormatInfo(89));
}

}  // namespace
}  // namespace quarn_test
