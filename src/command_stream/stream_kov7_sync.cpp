// What a Kov7 batch has the GPU report: stamps, timestamps and performance counters.
#include "command/command_types.h"
#include "command/event.h"
#include "command_stream/stream_kov7.h"
#include "kernel/kernel.h"
#include "memory/gpu_sub_allocator.h"

namespace QUARN {
namespace {

using namespace kov7;

// Within a report
constexpr uint32_t kReportTimestampOffset = 4;
constexpr uint32_t kReportCountersOffset = 12;
// This lies right behind the last counter: register 0x28F0 has its slot at 12 + 0xF0 = 252, and
// four bytes more make 256.
constexpr uint32_t kReportClockCountersOffset = 256;
constexpr uint32_t kClockCounterCount = 4;

// Behind the two reports in the event's timestamp block
constexpr uint32_t kContextIdsOffset = 648;
// The begin and the end of a query share this slot, which works because each restores the register
// before the other saves it again.
constexpr uint32_t kSavedSampleControlOffset = 664;
constexpr uint32_t kScratchOffset = 668;
constexpr uint32_t kFrequenciesOffset = 676;

// A report holds the counters in the order of their registers, from this one on.
constexpr uint32_t kFirstCounterRegister = 0x2800;
// The order of this list is only the order of the stores. A slot follows from the register's
// number, so 0x28B4, though first, goes to 12 + 0xB4 = 192. Registers left out, such as 0x280C,
// leave their slots unwritten.
constexpr uint32_t kCounterRegisters[] = {
    0x28B4, 0x28B8, 0x28BC, 0x28C0, 0x28C4, 0x28C8, 0x28CC, 0x28D0, 0x28D4, 0x28D8, 0x28DC, 0x28E0,
    0x28E4, 0x28E8, 0x28EC, 0x28F0, 0x2800, 0x2804, 0x2808, 0x2810, 0x2814, 0x281C, 0x2824, 0x2828,
    0x2830, 0x2838, 0x283C, 0x2844, 0x284C, 0x2850, 0x2858, 0x285C, 0x2860, 0x2864, 0x2868, 0x286C,
    0x2874, 0x2878, 0x2884, 0x288C, 0x2890, 0x2894, 0x2898, 0x289C, 0x28A0, 0x28A4, 0x28A8, 0x28AC,
};

constexpr RegisterWrite kFreezeCounters{Register::PerfReportControl, 3};
constexpr RegisterWrite kResumeCounters{Register::PerfReportControl, 2};

}  // namespace

// Closes a command after its last dispatch. A command without GPU work has no dispatch to open it,
// so its batch header, marker and start measurements may have to come from here.
bool COCLCommandStreamKov7::SubmitSyncBatch(const CDispatchRecord& record) {
    const bool hasGpuWork = !IsCommandWithoutGpuWork(record.commandType);
    if (IsBatchFresh()) WriteBatchHeader();
    if (!hasGpuWork) WriteCommandMarker();
    // Results must have left the caches before a stamp tells anyone that they are ready.
    m_out.Emit(PipeControl{kFlushWrites});
    if (!hasGpuWork && !WriteStartOfCommand(record)) return false;

    if (hasGpuWork && record.kernel->EnqueuesOnDevice()) {
        // The scheduler's dispatch follows, and ends the command.
        m_out.Emit(PipeControl{kInvalidateReads});
    } else {
        if (record.isLast && record.event) {
            // The query ends before the end time is taken, and both come before the tag, so
            // whoever sees the event complete finds its measurements written.
            if (record.extendedProfiling) EndPerfQuery(record);
            if (TakesTimestamps(record) && !TakesTimestampsAroundWalker(record)) {
                WriteTimestamp(record, offsetof(TimestampRecord, end));
            }
            WriteImmediateData(record.event->CompletionTag(), record.stamp);
        }
        // This stamp is written even if the record is not the last one or has no event.
        WriteImmediateData(*record.stampSlot, record.stamp);
    }
    WriteCommandMarker();
    return true;
}

bool COCLCommandStreamKov7::WriteStartOfCommand(const CDispatchRecord& record) {
    if (TakesTimestamps(record)) WriteTimestamp(record, offsetof(TimestampRecord, start));
    if (!record.extendedProfiling) return true;
    BeginPerfQuery(record);
    // Failure here makes SubmitSyncBatch fail too, although the start of the query has already
    // been emitted.
    return WritePerfConfiguration();
}

void COCLCommandStreamKov7::WriteImmediateData(const CGpuSubAllocation& target, uint64_t value) {
    m_out.Emit(PipeControl{kInvalidateReads, PostSync::WriteImmediate, ReferenceTo(target), value});
    NotePostSyncWrite(sizeof(uint32_t));
}

void COCLCommandStreamKov7::WriteTimestamp(const CDispatchRecord& record, uint32_t offset) {
    m_out.Emit(PipeControl{.postSync = PostSync::WriteTimestamp, .address = InTimestampBlock(record, offset)});
}

// The begin and the end mirror each other, so that as little as possible lies between the two counter reports.
void COCLCommandStreamKov7::BeginPerfQuery(const CDispatchRecord& record) {
    WriteSegmentMarker(true);
    SaveAndSetSampleControl(record);
    StoreRegister2094(record, QueryEdge::Begin);
    StoreRegisterA01C(record, QueryEdge::Begin);
    StoreRegister91B8Block(record, kBeginReportOffset);
    WriteCounterReport(record, kBeginReportOffset);
    WriteTimestamp(record, kBeginTicksOffset);
    // The old setting goes back before the measured work runs. EndPerfQuery therefore has to save
    // and set it again.
    RestoreSampleControl(record);
    WriteSegmentMarker(false);
}

void COCLCommandStreamKov7::EndPerfQuery(const CDispatchRecord& record) {
    WriteSegmentMarker(true);
    SaveAndSetSampleControl(record);
    StoreRegister91B8Block(record, kEndReportOffset);
    WriteTimestamp(record, kEndTicksOffset);
    WriteCounterReport(record, kEndReportOffset);
    StoreRegister2094(record, QueryEdge::End);
    StoreRegisterA01C(record, QueryEdge::End);
    RestoreSampleControl(record);
    WriteSegmentMarker(false);
    NotePerfQueryEnd();
}

void COCLCommandStreamKov7::SaveAndSetSampleControl(const CDispatchRecord& record) {
    constexpr uint32_t kSampleAllContexts = 0x15;
    constexpr uint32_t kSampleOneContext = 0x17;
    // The context word fills bits 31 to 12 and the mode lies below them, so the two never overlap.
    // With the workaround no context is named.
    const uint32_t control = m_adapter.Has(Workaround::PerfControlWithoutContext)
                                 ? kSampleAllContexts
                                 : BitField<31, 12>::Encode(m_batch.KmdContext().contextWord) | kSampleOneContext;
    // Saving must come before the write below, or RestoreSampleControl would bring back the new
    // setting.
    StoreRegister(record, Register::PerfSampleControl, kSavedSampleControlOffset);
    m_out.Emit(RegisterWrite{Register::PerfSampleControl, control});

    // Round trips through memory give the new setting time to take effect.
    constexpr int kRoundTrips = 4;
    // The loads fetch what the stores have just written, so the scratch register keeps its value.
    for (int i = 0; i < kRoundTrips; ++i) StoreRegister(record, Register::PerfScratch, kScratchOffset);
    for (int i = 0; i < kRoundTrips; ++i) {
        m_out.Emit(RegisterLoadFromMemory{Register::PerfScratch, InTimestampBlock(record, kScratchOffset)});
    }
}

void COCLCommandStreamKov7::RestoreSampleControl(const CDispatchRecord& record) {
    m_out.Emit(
        RegisterLoadFromMemory{Register::PerfSampleControl, InTimestampBlock(record, kSavedSampleControlOffset)});
}

// The edge picks the slot, so the value at the end does not overwrite the one from the beginning.
void COCLCommandStreamKov7::StoreRegister2094(const CDispatchRecord& record, QueryEdge edge) {
    StoreRegister(record, Register::PerfContextId, OffsetOf(kContextIdsOffset, edge));
}

void COCLCommandStreamKov7::StoreRegisterA01C(const CDispatchRecord& record, QueryEdge edge) {
    StoreRegister(record, Register::GpuFrequency, OffsetOf(kFrequenciesOffset, edge));
}

// The clock counters, which the GPU's own report lacks.
void COCLCommandStreamKov7::StoreRegister91B8Block(const CDispatchRecord& record, uint32_t reportOffset) {
    // The slots of these counters then stay unwritten in both reports.
    if (m_adapter.Has(Workaround::SkipPerfClockCounters)) return;
    for (uint32_t at = 0; at < kClockCounterCount * sizeof(uint32_t); at += sizeof(uint32_t)) {
        // The four stores land at 256, 260, 264 and 268 within the report.
        StoreRegister(record, Register::PerfClockCounters + at, reportOffset + kReportClockCountersOffset + at);
    }
}

void COCLCommandStreamKov7::WriteCounterReport(const CDispatchRecord& record, uint32_t offset) {
    if (!m_adapter.Has(Workaround::LongPerfQuery)) {
        // Each path takes exactly one report number, so numbering does not depend on the adapter.
        m_out.Emit(CounterReport{InTimestampBlock(record, offset), NextReportId()});
        return;
    }
    // Where the report command does not work, the same report is put together register by register.
    m_out.Emit(MemoryWrite{InTimestampBlock(record, offset), NextReportId()});
    StoreRegister(record, Register::Timestamp, offset + kReportTimestampOffset);
    // The counters are read one after another, so they stand still meanwhile to give values of one
    // moment. Each freeze needs its resume, or later work would go uncounted.
    m_out.Emit(kFreezeCounters);
    for (const uint32_t counter : kCounterRegisters) {
        StoreRegister(record, Register{counter}, offset + kReportCountersOffset + (counter - kFirstCounterRegister));
    }
    m_out.Emit(kResumeCounters);
}

void COCLCommandStreamKov7::StoreRegister(const CDispatchRecord& record, Register source, uint32_t offset) {
    m_out.Emit(RegisterStoreToMemory{source, InTimestampBlock(record, offset)});
}

}  // namespace QUARN
