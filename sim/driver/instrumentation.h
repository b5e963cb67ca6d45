// The driver's side of the two instrumentation escapes. The driver owns it, and its mutex guards it.
#pragma once

#include <memory>
#include <vector>

#include "instrumentation/metrics_packets.h"
#include "sim/driver/control.h"
#include "sim/driver/escape_request.h"
#include "sim/gpu/gpu.h"

namespace sim::driver {

class Instrumentation {
public:
    QUARN::KmtStatus Answer(const EscapeRequest& request, const AdapterDescription& adapter);
    QUARN::KmtStatus AnswerSampleRing(QUARN::SampleRingPacket& packet, gpu::Gpu& gpu);

private:
    struct SampleRing {
        static constexpr size_t kReportCount = 64;

        QUARN::SampleRingHeader header{.dataOffset = offsetof(SampleRing, reports)};
        alignas(64) uint32_t reports[kReportCount * 64]{};
    };

    QUARN::KmtStatus AnswerFunction(const EscapeRequest& request, const AdapterDescription& adapter);

    bool m_enabledByProcess = false;
    std::unique_ptr<SampleRing> m_sampleRing;
    std::vector<uint32_t> m_reportRing;
};

}  // namespace sim::driver
