// The packets of the two instrumentation escapes. A "function" request starts with kPendingStatus, which the driver
// clears on success, and its number; a "command" request starts with its number.
#pragma once

#include <array>

#include "instrumentation/metrics_time.h"
#include "windows/headers/escape_channel.h"

namespace QUARN {

inline constexpr uint32_t kPendingStatus = 0x10000;

// A request names the size of its packet in kPacketSize. It lies at offset 16, so the offsets asserted below are 16
// less than those in the packet.
template <typename Request>
struct MetricsPacket {
    static constexpr EscapeCode kCode = EscapeCode::Instrumentation;
    static constexpr size_t kTrailerWords = (Request::kPacketSize - sizeof(KmdEscapeHeader) - sizeof(Request)) / 4;
    static_assert(kTrailerWords == 5 || (kTrailerWords == 6 && Request::kPacketSize % 8 == 0));

    KmdEscapeHeader header{};
    Request request;
    // 0, adapter, device, escape entry point and hardware-access flag; then padding.
    std::array<uint32_t, kTrailerWords> trailer{};
};

// The settings of the counters, which only the driver understands.
struct PerfConfiguration {
    uint32_t leadingWords[100];
    uint32_t setId;
    uint32_t middleWords[1563];
    uint32_t revision;
    uint32_t trailingWords[4811];

    uint32_t Key() const { return setId << 16 | revision; }
};
static_assert(sizeof(PerfConfiguration) == 25904 && offsetof(PerfConfiguration, setId) == 400 &&
              offsetof(PerfConfiguration, revision) == 1664 * 4);

enum class PerfQueryMode : uint32_t { OneInterval = 0, NoSampling = 1, AllIntervals = 2, Unknown = 0xFFFFFFFF };

struct PerfModeWords {
    uint32_t driverMode = 1;
    uint32_t configurationFlag = 0;
    PerfQueryMode queryMode = PerfQueryMode::Unknown;

    // The driver defines its mode for only these two values of the flag.
    bool HasDriverMode() const { return configurationFlag == 0 || configurationFlag == 2; }
};

struct InitializeRequest {
    static constexpr uint32_t kPacketSize = 6200;
    static constexpr uint32_t kNumber = 1;

    uint32_t status = kPendingStatus;
    uint32_t number = kNumber;
    uint32_t processId = 0;
    uint32_t reserved[1023]{};
    WCHAR directory[1024]{};
    uint32_t hasConfigFile = 0;
    uint32_t enableProcess = 0;
    uint32_t enabled = 0;
};
static_assert(offsetof(InitializeRequest, directory) == 4104 && offsetof(InitializeRequest, hasConfigFile) == 6152);

struct MemoryUseRequest {
    static constexpr uint32_t kPacketSize = 72;
    static constexpr uint32_t kNumber = 2;

    uint32_t status = kPendingStatus;
    uint32_t number = kNumber;
    uint32_t reserved0 = 0;
    uint32_t memoryUsed = 0;
    uint32_t reserved1[4]{};
};
static_assert(offsetof(MemoryUseRequest, memoryUsed) == 12);

struct GpuFrequencyAnswer {
    uint32_t changed;
    uint32_t hertz;
    uint32_t reserved;
    uint32_t reportsWritten;  // into the report ring, so far
};

struct FrequencyRequest {
    static constexpr uint32_t kPacketSize = 64;
    static constexpr uint32_t kNumber = 3;

    uint32_t status = kPendingStatus;
    uint32_t number = kNumber;
    union {
        uint32_t interval[4]{};  // begin and end timestamp, low words first
        GpuFrequencyAnswer answer;
    };
};
static_assert(offsetof(FrequencyRequest, answer.hertz) == 12 &&
              offsetof(FrequencyRequest, answer.reportsWritten) == 20);

struct ReadConfigurationRequest {
    static constexpr uint32_t kPacketSize = 25968;
    static constexpr uint32_t kNumber = 4;
    static constexpr uint32_t kSetCount = 4;

    uint32_t status = kPendingStatus;
    uint32_t number = kNumber;
    PerfConfiguration configuration{};  // its first word brings the set's index
    PerfModeWords modes{0, 0, PerfQueryMode{}};
    uint32_t reserved = 0;
};
static_assert(offsetof(ReadConfigurationRequest, modes) == 25912);

struct WriteConfigurationRequest {
    static constexpr uint32_t kPacketSize = 25952;
    static constexpr uint32_t kNumber = 5;

    uint32_t status = kPendingStatus;
    uint32_t number = kNumber;
    PerfConfiguration configuration{};
};

struct PlatformRequest {
    static constexpr uint32_t kPacketSize = 52;
    static constexpr uint32_t kNumber = 6;

    uint32_t status = kPendingStatus;
    uint32_t number = kNumber;
    MetricsPlatform platform{};
    uint32_t variant = 0;
};

struct ReportRingRequest {
    static constexpr uint32_t kPacketSize = 56;
    static constexpr uint32_t kNumber = 13;

    uint32_t status = kPendingStatus;
    uint32_t number = kNumber;
    const void* ring = nullptr;  // null asks for the ring; its address gives it back
    uint32_t reserved = 0;
};

struct SampleRingSizeRequest {
    static constexpr uint32_t kPacketSize = 44;
    static constexpr uint32_t kNumber = 14;

    uint32_t status = kPendingStatus;
    uint32_t numberThenSize = kNumber;
};

struct EnableCommand {
    static constexpr uint32_t kPacketSize = 44;
    static constexpr uint32_t kNumber = 2;

    uint32_t number = kNumber;
    uint32_t enable = 0;
};

// Its last register ends where the trailer begins, so the list has no count: an address of 0 ends it.
struct WriteRegistersCommand {
    static constexpr uint32_t kPacketSize = 2088;
    static constexpr uint32_t kNumber = 13;
    static constexpr size_t kMaxRegisters = 256;

    uint32_t number = kNumber;
    uint32_t addresses[kMaxRegisters]{};
    uint32_t values[kMaxRegisters]{};
};
static_assert(offsetof(WriteRegistersCommand, values) == 1028);

struct InstrumentationModeCommand {
    static constexpr uint32_t kPacketSize = 68;
    static constexpr uint32_t kNumber = 26;

    uint32_t number = kNumber;
    uint32_t indexThenMode = 0;
    uint32_t parameter = 0;
    std::array<uint32_t, 3> values{};
    uint32_t flags = 0;
    uint32_t extra = 0;
};
static_assert(offsetof(InstrumentationModeCommand, flags) == 24);

// What a mapping of the sample ring begins with.
struct SampleRingHeader {
    uint32_t reserved[6];
    uint32_t dataOffset;
};

#pragma pack(push, 4)
struct SampleRingPacket {
    static constexpr EscapeCode kCode = EscapeCode::SampleRing;
    enum class Function : uint32_t { Map = 7, Unmap = 8 };

    KmdEscapeHeader header{};
    uint32_t version = 2;
    uint32_t reserved0 = 0;
    Function function{};
    uint32_t reserved1 = 0;
    uint32_t status = 0;
    uint32_t reserved2[14]{};
    uint64_t mapping = 0;
    uint32_t gpuBase = 0;
    uint32_t reserved3[4]{};
};
#pragma pack(pop)
static_assert(sizeof(SampleRingPacket) == 120 && offsetof(SampleRingPacket, function) == 24 &&
              offsetof(SampleRingPacket, status) == 32 && offsetof(SampleRingPacket, mapping) == 92 &&
              offsetof(SampleRingPacket, gpuBase) == 100);

}  // namespace QUARN
