// Performance-counter queries: through a queue on the simulated GPU, and on query memory written by hand.

#include <CL/cl_ext_zorva.h>

#include <array>

#include "instrumentation/metrics_packets.h"
#include "instrumentation/metrics_rings.h"
#include "instrumentation/perf_sampler.h"
#include "sim/win32/control.h"
#include "support/driver_calls.h"
#include "support/events.h"
#include "windows/headers/os_interface.h"

namespace quarn_test {
namespace {

using QUARN::OsInterfaceInstance;
using sim::driver::Call;

// Checks performance-counter results in two ways. First a kernel runs on a counting queue of the
// simulated GPU, and the 536 bytes read from its event are compared with the work submitted. Then
// queries are written by hand, begin and end report word by word, and the runtime turns them into
// results, with values chosen to hit wrapping, context switches and samples. In both parts the
// adapter has to be described before a context is made or the entry points are loaded. Replies to
// escapes are altered to supply rings and modes or to make a request fail.
struct Result {
    template <typename T = uint64_t>
    T At(size_t offset) const {
        return PacketView(const_cast<uint64_t*>(words.data()), sizeof(words)).At<T>(offset);
    }

    std::array<uint64_t, 536 / 8> words{};
};

// ---- Through the API. The simulated GPU's first counters are threads, work items, groups and walkers. ----

class CountedKernel : public Harness {
public:
    // Kernel and buffer are initialised before this body runs, so SetArgs can use them. The
    // assignment replaces the queue that Harness made, and Run enqueues on the new one.
    CountedKernel() {
        cl_int code;
        queue = Owned(clCreatePerfCountersCommandQueueZORVA(context, device, CL_QUEUE_PROFILING_ENABLE, 1, &code));
        Check(code);
        SetArgs(m_kernel, m_buffer);
    }

    // Returns only after the event has completed, so its counters can be read at once.
    Owned<cl_event> Run(const NDRange& range) const {
        Owned<cl_event> event;
        Check(EnqueueKernel(queue, m_kernel, range, {}, event.Out()));
        Check(WaitFor(event));
        return event;
    }

    static Result Read(cl_event event) {
        return Info<Result>(clGetEventProfilingInfo, event, CL_PROFILING_COMMAND_PERFCOUNTERS_ZORVA);
    }

private:
    // Long enough for the GPU's clock to move on between two walkers.
    Owned<cl_kernel> m_kernel = BuildKernel(
        "kernel void count(global uint* n) { for (int i = 0; i < 100; ++i) atomic_inc(n); }", "count", Options());
    Owned<cl_mem> m_buffer = MakeBuffer(4);

    // Called while the members are still being initialised, so it is static and uses none of them.
    static const char* Options() { return SupportsOpenCL20() ? "-cl-std=CL2.0" : ""; }
};

struct Adapter {
    const char* name;
    bool longQueries;
    // Byte offset of the first counter in the result. The others follow in steps of 8, so work
    // items are at + 8 and groups at + 16.
    size_t firstCounter;
};

class PerfCounterQueue : public testing::TestWithParam<Adapter> {};
INSTANTIATE_TEST_SUITE_P(, PerfCounterQueue,
                         testing::Values(Adapter{"kov8", false, 16}, Adapter{"kov8-lp", false, 16},
                                         Adapter{"kov7_5", false, 8}, Adapter{"kov7_5", true, 8}));

TEST_P(PerfCounterQueue, CountsFollowTheWorkDone) {
    auto adapter = sim::driver::NamedAdapter(GetParam().name);
    if (GetParam().longQueries) adapter.info.workarounds.Set(QUARN::Workaround::LongPerfQuery);
    sim::driver::SetAdapter(adapter);
    const CountedKernel counted;

    int configurationWrites = 0;
    const auto watch =
        AfterEscapes([&](PacketView question, PacketView) { configurationWrites += question.IsMetricsFunction(5); });
    for (const size_t groups : {3, 40}) {
        const Owned<cl_event> event = counted.Run({{groups * 64}, {64}});
        const Result result = counted.Read(event);
        // With a local size of 64, three groups are 192 work items.
        EXPECT_EQ(result.At(GetParam().firstCounter + 8), groups * 64);
        EXPECT_EQ(result.At(GetParam().firstCounter + 16), groups);
        EXPECT_GT(result.At(0), 0u);
        EXPECT_GT(result.At(496), 0u);
        EXPECT_EQ(result.At(520), 1000u);
        EXPECT_EQ(result.At(528), 0x1'0000'0001u) << "interval 1 of 1";
    }
    // Two kernels ran but the configuration went out once, so it is not written again for each
    // kernel.
    EXPECT_EQ(configurationWrites, 1);

    const Owned<cl_event> marker = Marker(counted.queue);
    ASSERT_CL(WaitFor(marker));
    // A marker does no work, so its work items are zero, yet the result is otherwise filled in.
    EXPECT_EQ(counted.Read(marker).At(GetParam().firstCounter + 8), 0u);
    EXPECT_EQ(counted.Read(marker).At(520), 1000u);

    const Owned<cl_event> event = counted.Run({{64}});
    Result result;
    const auto read = [&](size_t size) { return clGetEventProfilingInfo(event, 0x407F, size, &result, nullptr); };
    // One byte less than the result is refused.
    EXPECT_EQ(read(535), CL_PROFILING_INFO_NOT_AVAILABLE);
    // Reading needs an escape. Its failure fails this read alone, and the same event can be read
    // afterwards.
    sim::driver::FailCall(Call::Escape, 1);
    EXPECT_EQ(read(536), CL_PROFILING_INFO_NOT_AVAILABLE);
    EXPECT_EQ(read(536), CL_SUCCESS);
}

TEST(PerfCounterQueues, NeedOneOfTheFourConfigurations) {
    const Harness harness;
    cl_int code;
    // Configurations are numbered from 0, so 4 is the first one past the end.
    const Owned queue(
        clCreatePerfCountersCommandQueueZORVA(harness.context, harness.device, CL_QUEUE_PROFILING_ENABLE, 4, &code));
    EXPECT_EQ(code, CL_OUT_OF_RESOURCES);
}

TEST(PerfCounterQueues, AFailedConfigurationWriteIsMadeAgain) {
    const CountedKernel counted;
    int writes = 0;
    const auto refuseFirst = AfterEscapes([&](PacketView question, PacketView answer) {
        // Counts each configuration write but refuses just the first, by setting the status at
        // offset 16.
        if (question.IsMetricsFunction(5) && ++writes == 1) answer.Set(16, 1);
    });
    EXPECT_THROW(counted.Run({{64}}), std::exception);
    // The failed write must not be remembered as done: this run sends it again and succeeds.
    counted.Run({{64}});
    EXPECT_EQ(writes, 2);
}

// Has to run before the harness is made, which takes its adapter from here.
void UseSampling(uint32_t queryMode) {
    auto adapter = sim::driver::NamedAdapter("kov8");
    adapter.metrics = {.enabled = true, .queryMode = queryMode};
    sim::driver::SetAdapter(adapter);
}

// A range that is not uniform takes two walkers, and the simulated GPU takes a sample after each.
TEST(Sampling, EachQueryStepsThroughIntervalsOfItsOwn) {
    UseSampling(0);
    const CountedKernel counted;
    // The 74 work items split into a walker of 64 and a remainder of 10, which become intervals 1
    // and 2.
    const Owned<cl_event> first = counted.Run({{64 + 10}, {64}});
    const Owned<cl_event> second = counted.Run({{128 + 20}, {64}});
    const auto expectInterval = [&](cl_event event, uint32_t number, uint64_t workItems) {
        const Result result = counted.Read(event);
        EXPECT_EQ(result.At<uint32_t>(528), number);
        EXPECT_GE(result.At<uint32_t>(532), 2u);
        EXPECT_EQ(result.At(24), workItems);
    };
    expectInterval(first, 1, 64);
    expectInterval(first, 2, 10);
    expectInterval(second, 1, 128);
    expectInterval(second, 2, 20);
    // After both of its intervals, the first query begins again at 1, although the other query was
    // read in between.
    expectInterval(first, 1, 64);
}

TEST(Sampling, IntervalsAddUpAlsoWhereTheRingWraps) {
    UseSampling(2);
    const CountedKernel counted;
    counted.Run({{1}});
    // Each run adds samples to the same ring, so later queries begin and end at ever new positions
    // in it. For rest = 10 the two intervals of 64 and 10 must come back as one of 74.
    for (size_t rest = 1; rest < 40; ++rest) {
        const Result result = counted.Read(counted.Run({{64 + rest}, {64}}));
        ASSERT_EQ(result.At(24), 64 + rest);
        ASSERT_EQ(result.At(528), 0x1'0000'0001u);
    }
    const Owned<cl_event> event = counted.Run({{64}});
    // The query has finished, but its samples are given up with the ring, so the result can no
    // longer be had.
    OsInterfaceInstance.DisableDrvMetrics();
    Result result;
    EXPECT_EQ(clGetEventProfilingInfo(event, 0x407F, 536, &result, nullptr), CL_PROFILING_INFO_NOT_AVAILABLE);
}

// ---- Query memory by hand. The clock ticks every 80 ns. ----

constexpr size_t kEnd = 80;

// Query memory as the GPU would leave it: the begin report from word 0, the end report from word
// 80, and ring pointers and other single words behind them.
struct Query {
    std::optional<Result> Read() const {
        Result result;
        // Prefilled with a nonzero value, so a field that the runtime leaves unwritten cannot pass
        // for a zero.
        result.words.fill(0xAA);
        size_t size = 0;
        const bool succeeded = OsInterfaceInstance.GetPerfQueryReport(536, &result, &size, words.data());
        // The size is reported even when the read fails.
        EXPECT_EQ(size, 536u);
        return succeeded ? std::optional(result) : std::nullopt;
    }

    void Set(size_t word, uint32_t atBegin, uint32_t atEnd) {
        words[word] = atBegin;
        words[kEnd + word] = atEnd;
    }

    std::array<uint32_t, 256> words{};
};

// To be called before Query::Read, which goes through the entry points loaded here.
void Open(const char* name, bool longQueries = false) {
    auto adapter = sim::driver::NamedAdapter(name);
    if (longQueries) adapter.info.workarounds.words[10] = 1 << 27;
    sim::driver::SetAdapter(adapter);
    ASSERT_TRUE(OsInterfaceInstance.LoadKmtEntryPoints());
}

TEST(QueryMemory, Kov7DeltasSurviveWrapping) {
    Open("kov7");
    Query query;
    // The context tag sits above the low twelve bits of word 0. 4095 has none, so the result is
    // all zero; 4096 is context 1.
    query.Set(0, 4095, 4096);
    query.Set(1, 0xFFFFFFFE, 3);
    EXPECT_EQ(query.Read()->words, Result{}.words) << "a report without a context tag";

    query.Set(0, 4096, 4096);
    // Deltas are taken modulo 2^32: from 0xFFFFFFFE to 5 is 7. Word 3 + n goes to byte 8 + 8n, so
    // word 35 lands at 264 and word 63 at 488.
    query.Set(3, 0xFFFFFFFE, 5);
    query.Set(3 + 32, 1, 2);
    query.Set(3 + 60, 10, 30);
    query.Set(66, 0xFFFFFFFF, 1);
    // The low twelve bits go from 0xFFF to 0x000, a step of 1; nothing of the upper digits 0xAB
    // and 0xCD reaches the result.
    query.Set(67, 0xABFFF, 0xCD000);
    query.words[162] = 1;
    query.words[169] = 0x1100;
    query.words[170] = 0x1200;
    Result expected;
    // The first entry is the elapsed time: from 0xFFFFFFFE to 3 is 5 ticks of 80 ns. The one at
    // 360 is the begin time in nanoseconds, which no longer fits 32 bits.
    for (const auto& [offset, value] : std::initializer_list<std::pair<size_t, uint64_t>>{{0, 400},
                                                                                          {8, 7},
                                                                                          {264, 1},
                                                                                          {360, 0xFFFFFFFEull * 80},
                                                                                          {488, 20},
                                                                                          {504, 2},
                                                                                          {512, 0x1'0000'0001},
                                                                                          {520, 900},
                                                                                          {528, 0x1'0000'0001}}) {
        expected.words[offset / 8] = value;
    }
    EXPECT_EQ(query.Read()->words, expected.words);
}

TEST(QueryMemory, Kov8CountersHaveFortyBits) {
    for (const bool longQueries : {false, true}) {
        Open("kov8", longQueries);
        Query query;
        query.Set(0, 0xFFFFFFFF, 0xFFFFFFFF);
        query.Set(1, 10, 11);
        EXPECT_EQ(query.Read()->words, Result{}.words) << "the context comes from word 2 alone";

        query.Set(2, 7, 7);
        query.Set(3, 100, 150);
        query.Set(4 + 1, 0xFFFFFFFE, 5);
        // The begin value is 0xFF'FFFFFFFE and the end value 0x01'00000005, so the delta modulo
        // 2^40 is 0x1'00000007.
        query.Set(40, 0xFF00, 0x0100);  // the fifth bytes of counter 1
        // With long queries the fifth bytes come from here instead, the low byte of each word:
        // 0x07 - 0x03, less the borrow from the lower half, gives 3. The bytes 0x12 and 0x34 must
        // not leak in.
        query.words[160 + 1] = 0x1203;
        query.words[192 + 1] = 0x3407;
        // This counter has only 32 bits, so going from 9 to 8 gives 0xFFFFFFFF and nothing above
        // it.
        query.Set(39, 9, 8);
        query.Set(63, 1, 4);
        query.words[227] = 1;
        const Result result = query.Read().value();
        EXPECT_EQ(result.At(8), 50u);
        EXPECT_EQ(result.At(24), longQueries ? 0x3'0000'0007u : 0x1'0000'0007u);
        EXPECT_EQ(result.At(296), 0xFFFFFFFFu);
        EXPECT_EQ(result.At(424), 3u);
        EXPECT_EQ(result.At(432), 800u);
        EXPECT_EQ(result.At<uint32_t>(512), 1u);
    }
}

TEST(QueryMemory, Kov7_5CountsOnlyWhileItsContextRan) {
    // The driver's reports, as context, time and first counter. The query runs from time 100 to 200, in context 5.
    const std::array<uint32_t, 3> reports[] = {{5, 50, 0},     {5, 90, 400},   {6, 120, 1030}, {5, 150, 2000},
                                               {6, 160, 2005}, {5, 190, 3000}, {6, 210, 3900}, {5, 220, 5000}};
    // Room for 2000 reports of 80 words. The runtime gets the address of this storage, so the
    // vector must not be resized while the test runs.
    std::vector<uint32_t> ring(2000 * 80, 0xFFFFFFFF);
    uint32_t written = 0;
    // Installed before Open, so that requests made while loading already get this ring. Function 3
    // reports how many reports have been written in total, not a position in the ring.
    const auto answer = AfterEscapes([&](PacketView question, PacketView packet) {
        if (question.IsMetricsFunction(13)) packet.Set(24, ring.data());
        if (question.IsMetricsFunction(3)) packet.Set(36, written);
    });
    Open("kov7_5");
    Query query;
    // The context is in the bits above the twelfth; 0x17 below them must be ignored.
    query.words[166] = 5 << 12 | 0x17;
    query.Set(1, 100, 200);
    query.Set(3, 1000, 3100);
    query.Set(3 + 32, 0, 9);
    EXPECT_EQ(query.Read()->At(8), 2100u) << "without reports, the whole query";

    // 3997 is slot 1997, so the eight reports take slots 1997 to 1999 and 0 to 4 and cross the end
    // of the ring.
    for (const uint32_t before : {0, 3997}) {
        // Wipes the reports of the round before, which would otherwise still look valid.
        std::ranges::fill(ring, 0xFFFFFFFF);
        written = before;
        for (const auto& [context, time, counter] : reports) {
            uint32_t* const record = &ring[written++ % 2000 * 80];
            std::fill_n(record, 80, 0);
            std::ranges::copy(std::array{context << 12, time, 0u, counter}, record);
        }
        const Result result = query.Read().value();
        // Context 5 ran from 100 to 120, from 150 to 160 and from 190 to 200, when the query
        // ended.
        EXPECT_EQ(result.At(0), (20 + 10 + 10) * 80u);
        // Over the same stretches the counter rose from 1000 to 1030, 2000 to 2005 and 3000 to
        // 3100. The rest of the 2100 belongs to context 6.
        EXPECT_EQ(result.At(8), 30 + 5 + 100u);
        EXPECT_EQ(result.At(264), 0u);
    }
}

// From the start of the sample ring. A report's first counter is ten times its time.
void PlantSamples(std::initializer_list<uint32_t> times) {
    // The ring is exposed as read-only because the GPU is its writer; here the test stands in for
    // the GPU.
    auto* report = reinterpret_cast<uint32_t*>(const_cast<std::byte*>(QUARN::PerfQuerySampleRing().data));
    for (const uint32_t time : times)
        report = std::ranges::copy(std::array<uint32_t, 64>{4096, time, 0, 10 * time}, report).out;
}

TEST(QueryMemory, Kov7SamplesCutAQueryAsTheModeSays) {
    auto adapter = sim::driver::NamedAdapter("kov7");
    adapter.info.platform.productFamily = QUARN::ProductFamily::Kov7LowPower;
    adapter.metrics.enabled = true;
    sim::driver::SetAdapter(adapter);
    ASSERT_TRUE(OsInterfaceInstance.LoadKmtEntryPoints());
    PlantSamples({90, 120, 170, 200});

    const uint32_t ring = QUARN::PerfQuerySampleRing().gpuBase;
    Query query;
    query.Set(0, 4096, 4096);
    query.Set(1, 100, 200);
    query.Set(3, 1000, 2000);
    query.Set(64, 0, 900);
    // The pointers span the four planted reports of 256 bytes. The 2 added to the end pointer does
    // not disturb the count, so low bits are no part of the position.
    query.words[164] = ring + 4 * 256 + 2;
    query.words[165] = ring;

    using Interval = std::array<uint64_t, 5>;  // first counter, begin time, first clock, number, count
    const auto read = [&](uint32_t mode) {
        const auto setMode = AfterEscapes([&](PacketView question, PacketView answer) {
            // The mode takes effect through the configuration read below, where this reply
            // supplies it.
            if (question.IsMetricsFunction(4)) answer.Set(25936, mode);
        });
        EXPECT_TRUE(OsInterfaceInstance.ReadPerfConfiguration(0));
        // A failed read becomes an all-zero result and so compares equal to Interval{}.
        const Result result = query.Read().value_or(Result{});
        return Interval{result.At(8), result.At(360) / 80, result.At(496), result.At<uint32_t>(528),
                        result.At<uint32_t>(532)};
    };
    // The sample at 90 lies before the query and the one at 200 on its end, so only 120 and 170
    // cut it. The first part counts 1200 - 1000 = 200. The samples hold no value for the clock,
    // and its 900 are shared out as 300 for each of three parts.
    EXPECT_EQ(read(0), (Interval{200, 100, 300, 1, 3}));
    EXPECT_EQ(read(0), (Interval{500, 120, 300, 2, 3}));
    EXPECT_EQ(read(0), (Interval{300, 170, 300, 3, 3}));
    // After the last interval the next read starts over. Loading the configuration before each
    // read does not reset the stepping.
    EXPECT_EQ(read(0), (Interval{200, 100, 300, 1, 3}));
    EXPECT_EQ(read(2), (Interval{1000, 100, 900, 1, 1}));

    // The pointer matters only where samples are used: mode 2 fails on it, mode 1 gives the whole
    // query.
    query.words[165] = ring - 64;
    EXPECT_EQ(read(2), Interval{}) << "a pointer outside the ring";
    EXPECT_EQ(read(1), (Interval{1000, 100, 900, 1, 1})) << "the sampler is not asked";

    // A ring of 520 bytes leaves 8 for report 2. Its first two words, with time 170, come from
    // byte 512, and the rest continues at the start, so its fourth word is the second word of the
    // first report, 90.
    const QUARN::PerfReportRecord straddling = QUARN::PerfQuerySampler(2 * 256 + 8).PerfQueryReadSampleReport(2);
    EXPECT_EQ(std::pair(straddling.timestamp, straddling.kov7[0]), std::pair(170u, 90u));
}

TEST(QueryMemory, WithoutATimestampFrequencyTheQueryFails) {
    Open("kov8");
    Query query;
    query.Set(2, 7, 7);
    // Only the first request for the frequency fails. The second read asks again, so the failure
    // is not kept.
    sim::win32::FailCall(sim::win32::Fallible::CounterFrequency, 1);
    EXPECT_FALSE(query.Read());
    EXPECT_TRUE(query.Read());
}

}  // namespace
}  // namespace quarn_test
