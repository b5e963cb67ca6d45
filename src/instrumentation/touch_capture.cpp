/*
 * Records batches into a binary file for replay and, when asked, into a text file for reading.
 * Resources are copied into per-kind lists of one shared state, with the post-sync offsets beside
 * them; a binary write appends the submission with those lists and then empties them. The text
 * dump leaves the state alone, so it has to come before the binary write of the same batch to show
 * its records. The entry points, except the copying of the state info, go through one wrapper that
 * checks the setting, takes the lock and remembers a failure.
 */
#include "instrumentation/touch_capture.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "instrumentation/debug_settings.h"
#include "shared/source/critical_section.h"
#include "shared/source/file.h"
#include "shared/source/immortal.h"
#include "shared/source/status.h"
#include "windows/headers/kmd_packets.h"
#include "windows/headers/os_interface.h"

namespace QUARN {
namespace {

constexpr const char* kFileName = "Touch.bin";
constexpr const char* kTextFileName = "Touch_bin_text.txt";
constexpr const char* kNewStateInfoFileName = "TempStateInfo.h";
constexpr const char* kStateInfoFileName = "OCLStateInfo.h";

// A standalone batch is replayed without the kernel-mode driver, and so without that driver's header.
constexpr uint32_t kBatchHeaderSize = 32;

// Goes out as raw bytes, so the order and sizes of its fields are the file format.
struct FileHeader {
    char magic[4] = {'Z', 'O', 'C', 'L'};
    uint32_t version = 2;
    RenderCoreFamily family;
    uint32_t revision;
};
static_assert(sizeof(FileHeader) == 16);

// Five 32-bit words, 20 bytes, written straight before the record's data.
struct RecordHeader {
    uint32_t handle;
    CaptureKind kind;
    uint32_t initialize;
    uint32_t alignedSize;
    uint32_t size;
};
static_assert(sizeof(RecordHeader) == 20);

// Tells a replay where in the work item to put the batch address. The two 32-bit words in front
// leave 16 of the 24 bytes for the item, which keeps its default values.
struct WorkItemRecord {
    uint32_t addressOffset = offsetof(CWorkItem, batchAddressLow);
    uint32_t size = sizeof(CWorkItem);
    CWorkItem item;
};
static_assert(sizeof(WorkItemRecord) == 24);

// A row's position in kKinds is also the index of that kind's list in Capture::records. A new kind
// needs a row here, or adding such a record ends the capture.
struct KindInfo {
    CaptureKind kind;
    const char* label;
    const char* countFormat;
};

// In the order of the file.
constexpr KindInfo kKinds[] = {
    {CaptureKind::Tag, "Tag", "\nTag Count: %d\n"},
    {CaptureKind::Kernel, "Kernel", "\nKernel Count: %d\n"},
    {CaptureKind::DynamicStateHeap, "DSH", "\nDSH Count: %d\n"},
    {CaptureKind::ReadOnlyBuffer, "ReadOnlyBuffer", "\tRead-only count:%d\n"},
    {CaptureKind::ReadWriteBuffer, "ReadWriteBuffer", "\tRead-write count:%d\n"},
};

// The data is empty for a resource that came without any, while the header still carries its size.
struct Record {
    RecordHeader header;
    std::vector<std::byte> data;
};

struct Capture {
    CCriticalSection lock;
    // Once set it stays set, so even TouchDumpBegin returns early afterwards.
    bool failed = false;
    std::array<std::vector<Record>, std::size(kKinds)> records;
    // Both offsets keep the last value set until a binary write shifts them.
    uint32_t postSyncData = 0;
    uint32_t postSyncAddress = 0;

    uint32_t RecordCount() const {
        uint32_t count = 0;
        for (const auto& list : records) count += list.size();
        return count;
    }
};

Capture& TheCapture() {
    static Immortal<Capture> capture;  // queues still submit while the library unloads
    return *capture;
}

// `step` answers whether the capture can go on.
template <typename Step>
void WithCapture(Step step) {
    // Tested ahead of the lock, so that a disabled capture costs its callers no locking.
    if (!DebugSettingsInstance.EnableTouchCapture) return;
    Capture& capture = TheCapture();
    const CScopedLock lock(capture.lock);
    if (capture.failed) return;
    capture.failed = !Succeeds([&] { return step(capture); });
    // Nothing will write these records any more, so their memory goes back at once.
    if (capture.failed) capture.records = {};
}

template <typename T>
void Put(FILE* file, const T& value) {
    std::fwrite(&value, sizeof(value), 1, file);
}

template <typename T>
void PutAll(FILE* file, std::span<const T> values) {
    // An empty span may have a null pointer, which fwrite should not be given.
    if (!values.empty()) std::fwrite(values.data(), sizeof(T), values.size(), file);
}

// The count is in elements, not bytes: a list of three patches starts with the 32-bit number 3.
template <typename T>
void PutCounted(FILE* file, std::span<const T> values) {
    Put<uint32_t>(file, values.size());
    PutAll(file, values);
}

// A copy: the driver still needs the list as it is.
std::vector<D3DDDI_PATCHLOCATIONLIST> TouchRebasePatchList(std::span<const D3DDDI_PATCHLOCATIONLIST> patches,
                                                           uint32_t skipped) {
    std::vector rebased(patches.begin(), patches.end());
    // Patch offsets count from the start of the command buffer, so they move back with the cut:
    // with 32 bytes skipped, 96 becomes 64.
    for (D3DDDI_PATCHLOCATIONLIST& patch : rebased) patch.PatchOffset -= skipped;
    return rebased;
}

// A reader finds each part by the counts before it, so this order is the format. The two offsets
// at the end must already be shifted by `skipped`; TouchDumpWrite sees to that.
void PutSubmission(FILE* file, const Capture& capture, const CapturedSubmission& submission, uint32_t skipped) {
    PutCounted(file, submission.allocations);
    PutCounted(file, submission.commandBuffer.subspan(skipped));
    Put(file, capture.RecordCount());
    for (const auto& list : capture.records) {
        for (const Record& record : list) {
            Put(file, record.header);
            PutAll<std::byte>(file, record.data);
        }
    }
    PutCounted<D3DDDI_PATCHLOCATIONLIST>(file, TouchRebasePatchList(submission.patches, skipped));
    Put(file, WorkItemRecord{});
    Put(file, capture.postSyncData);
    Put(file, capture.postSyncAddress);
}

void PrintWords(FILE* file, std::span<const std::byte> data) {
    for (size_t offset = 0; offset < data.size(); offset += sizeof(uint32_t)) {
        uint32_t word = 0;
        // The last word may be short; its missing bytes stay zero. The six bytes 01 to 06 print as
        // 0x04030201 0x00000605 on a little-endian machine.
        std::memcpy(&word, &data[offset], std::min(sizeof(word), data.size() - offset));
        std::fprintf(file, "0x%8.8x ", word);
    }
    std::fputs("}\n};", file);
}

// The heading must take two numbers, an index that is 0 here and the element count. PrintWords
// closes the braces that the heading and the data line open.
template <typename T>
void PrintList(FILE* file, const char* heading, std::span<const T> list) {
    std::fprintf(file, heading, 0, list.size());
    std::fputs("\tData: {\n", file);
    PrintWords(file, std::as_bytes(list));
}

void PrintRecords(FILE* file, const KindInfo& kind, const std::vector<Record>& records) {
    std::fprintf(file, kind.countFormat, records.size());
    for (int index = 0; const auto& [header, data] : records) {
        std::fprintf(file, "\n%s%d\n{ ", kind.label, index++);
        std::fprintf(file, "\tHandle: 0x%08X\n\tType: %u\n\tInitialize: %u\n\tAligned size: %u\n\tBuffer size: %u\n",
                     header.handle, static_cast<uint32_t>(header.kind), header.initialize, header.alignedSize,
                     header.size);
        // Only a tag's heading prints the byte count; fprintf ignores the spare argument for the
        // other kinds.
        std::fprintf(file, header.kind == CaptureKind::Tag ? "\tData: %d {\n" : "\tData: {\n", data.size());
        PrintWords(file, data);
    }
}

// Shows the whole command buffer and the patch offsets as they came, whatever StandaloneBatchMode
// says.
void PrintSubmission(FILE* file, const Capture& capture, const CapturedSubmission& submission) {
    PrintList(file, "\nAllocationList%d\n{ \n\t%d", submission.allocations);
    PrintList(file, "\nCommandBuffer%d\n{ \tBuffer size: %d\n", submission.commandBuffer);
    std::fprintf(file, "Total num of buffers: %u", capture.RecordCount());
    for (size_t i = 0; i < std::size(kKinds); ++i) PrintRecords(file, kKinds[i], capture.records[i]);
    PrintList(file, "\nPatchLocationList%d\n{ \tCount: %d", submission.patches);

    constexpr WorkItemRecord work;
    std::fprintf(file, "Batch Buffer Address offset = %u\n ", work.addressOffset);
    std::fprintf(file, "Size of Work Queue Item     = %u\n ", work.size);
    // The item goes out as text, as far as its first zero byte; the terminator keeps that within the item.
    std::array<char, sizeof(work.item) + 1> itemText{};
    std::memcpy(itemText.data(), &work.item, sizeof(work.item));
    std::fprintf(file, "VRXWorkQueueItem            = %s\n ", itemText.data());
    std::fprintf(file, "PipeControl DWORD offset = %u\n ", capture.postSyncData);
    std::fprintf(file, "PipeControl Address      = 0x%8.8x \n", capture.postSyncAddress);
}

}  // namespace

void TouchDumpBegin() {
    WithCapture([](Capture& capture) {
        capture.records = {};
        // "wb+" empties the file, and the later writes use "ab+", so this header stays in front of
        // all submissions.
        const CPlatformInfo& platform = OsInterfaceInstance.AdapterInfo().platform;
        const FileHeader header{.family = platform.renderCoreFamily, .revision = platform.revisionId};
        return WriteToFile(kFileName, "wb+", [&](FILE* file) { Put(file, header); });
    });
}

void TouchDumpAddRecord(const CapturedResource& resource) {
    WithCapture([&](Capture& capture) {
        const KindInfo* const kind = std::ranges::find(kKinds, resource.kind, &KindInfo::kind);
        if (kind == std::end(kKinds)) return false;
        const auto* const data = static_cast<const std::byte*>(resource.data);
        // The list is chosen by row, not by the value of the kind: ReadOnlyBuffer has the value 1
        // but goes into list 3. Null data gives an empty range and so no bytes.
        capture.records[kind - kKinds].push_back(
            {{resource.handle, resource.kind, resource.initialize, resource.alignedSize, resource.size},
             {data, data ? data + resource.size : nullptr}});
        return true;
    });
}

void TouchSetPipeControlOffset(uint32_t offset) {
    WithCapture([&](Capture& capture) {
        capture.postSyncData = offset;
        return true;
    });
}

void TouchSetPipeControlAddress(uint32_t offset) {
    WithCapture([&](Capture& capture) {
        capture.postSyncAddress = offset;
        return true;
    });
}

void TouchDumpWrite(const CapturedSubmission& submission) {
    WithCapture([&](Capture& capture) {
        const uint32_t skipped = DebugSettingsInstance.StandaloneBatchMode ? kBatchHeaderSize : 0;
        // Cutting more than the buffer holds would be undefined in subspan, so a buffer under 32
        // bytes ends the capture in standalone mode.
        if (submission.commandBuffer.size() < skipped) return false;
        // The same shift as for the patches: 0x120 becomes 0x100. It changes the shared state, so
        // the next batch has to set its own offsets first.
        capture.postSyncData -= skipped;
        capture.postSyncAddress -= skipped;
        const bool written =
            WriteToFile(kFileName, "ab+", [&](FILE* file) { PutSubmission(file, capture, submission, skipped); });
        // Dropped whether or not the write worked, since the records belong to this one
        // submission.
        capture.records = {};
        return written;
    });
}

void TouchDumpWriteText(const CapturedSubmission& submission) {
    WithCapture([&](const Capture& capture) {
        return WriteToFile(kTextFileName, "a", [&](FILE* file) { PrintSubmission(file, capture, submission); });
    });
}

bool TouchCopyStateInfo() {
    const File source = OpenStream(kNewStateInfoFileName, "r");
    // Without a source file the answer is false and the target is not even opened.
    return source && WriteToFile(kStateInfoFileName, "a", [&](FILE* file) {
               // An int, so that EOF stays distinct from the byte 0xFF.
               for (int character; (character = std::fgetc(source.get())) != EOF;) std::fputc(character, file);
           });
}

}  // namespace QUARN
