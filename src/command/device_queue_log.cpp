// Renders the log that a scheduler kernel built for debugging leaves in a device queue's debug buffer.

#include "command/device_queue.h"
#include "instrumentation/metrics_time.h"
#include "shared/source/byte_reader.h"
#include "shared/source/file.h"
#include "shared/source/text.h"

namespace QUARN {
namespace {

constexpr std::string_view kSeparator = "\n--------------------------------------------------------------";
// Handled apart from the table below, because its data is a series of whole commands and not a
// single word.
constexpr uint32_t kCommandEntriesKind = 1;

// A record that is a text and, for most, the first word of its data.
struct RecordText {
    uint32_t kind;
    bool separated;
    // Gets exactly one 32-bit argument, so it may hold at most one conversion. Texts without one,
    // such as that of kind 5, ignore the argument.
    const char* format;
};

constexpr RecordText kRecordTexts[] = {
    {2, true, "\nUpdate Events\n\tEvent Update passed info: %d"},
    {3, true, "\n\tNumber Of Events To Update: %d"},
    {4, false, "\nStack Update. \nStack Size: %d"},
    {5, true, "\n Before PatchDSH."},
    {6, false, "\n\t Kernel ID: %d"},
    {7, false, "\n\t DSH Offset: %d"},
    {8, false, "\n\t ID Offset: %d"},
    {9, true, "\n After PatchDSH."},
    {10, true, "\nUnspecified data: %u"},
    {11, false, "\nNumber Of Enqueues: %d"},
    {32000, false, "\nLOCAL ID: %d"},
    {32001, true, "\nGROUP ID: %d"},
    {32002, false, "\n---------------- END OF SCHEDULER ---------------------\n"},
};

// `words` is taken by reference, so a second call goes on where the first stopped. With 2 events
// and 1 scalar, words 0 and 1 print as events and word 2 as the scalar. The count comes from the
// log itself, so the loop also ends when the words run out.
void PrintWords(std::string& text, CByteReader& words, uint32_t count, const char* name) {
    if (count != 0) text += FormatText("\n %ss Detected", name);
    for (uint32_t index = 0; index < count; ++index) {
        const auto word = words.Read<uint32_t>();
        if (!word) return;
        text += FormatText("\n%s %d = %d", name, index, *word);
    }
}

void PrintCommandEntries(std::string& text, ByteSpan data) {
    CByteReader entries(data);
    // This only looks at the fixed part of the entry. The Take below moves on by the whole
    // command, including the words that follow the fixed part.
    for (int number = 0; const auto entry = ReadRecord<DeviceCommandEntry>(entries.Rest()); ++number) {
        const auto bytes = entries.Take(entry->m_commandSize);
        // A size below that of the fixed part ends the listing: the subspan below would start past
        // the end, and a size of 0 would never move the loop on.
        if (!bytes || bytes->size() < sizeof(*entry)) return;
        const auto size = [](const SplitQword& value) -> unsigned long long { return value.Value(); };
        text.append(kSeparator).append("\nCommand Queue Entry");
        text += FormatText(
            "\ncmd id %d\nm_commandSize %d\nm_kernelId %d\nm_event %d\nm_numScalarArguments %d\n"
            "m_numDependencies %d\nm_commandState %d\nm_dispatchDimensions %d\n"
            "dimx %llu, dimy %llu dimz %llu\nlocx = %llu ,locy = %llu locz = %llu\n",
            number, entry->m_commandSize, entry->m_kernelId, entry->m_event, entry->m_numScalarArguments,
            entry->m_numDependencies, entry->m_commandState, entry->m_dispatchDimensions, size(entry->globalSize[0]),
            size(entry->globalSize[1]), size(entry->globalSize[2]), size(entry->localSize[0]),
            size(entry->localSize[1]), size(entry->localSize[2]));
        CByteReader words(bytes->subspan(sizeof(*entry)));
        PrintWords(text, words, entry->m_numDependencies, "Event");
        PrintWords(text, words, entry->m_numScalarArguments, "Scalar");
    }
}

void PrintRecord(std::string& text, uint32_t kind, ByteSpan data) {
    if (kind == kCommandEntriesKind) return PrintCommandEntries(text, data);

    // Data shorter than a word counts as 0, so a record that is only a text still prints.
    const uint32_t value = ReadRecord<uint32_t>(data).value_or(0);
    const auto known = std::ranges::find(kRecordTexts, kind, &RecordText::kind);
    // A kind without a text is still shown, with its number and first word, so that nothing in the
    // log goes unnoticed.
    if (known == std::end(kRecordTexts)) {
        text.append(kSeparator).append(FormatText("\n DATA %d : %d", kind, value));
        return;
    }
    if (known->separated) text += kSeparator;
    text += FormatText(known->format, value);
}

// The descriptors grow downwards, their data upwards.
void PrintDescriptorLog(std::string& text, ByteSpan buffer, const DeviceDebugHeader& header) {
    uint64_t dataOffset = header.dataOffset;
    // The signed 64-bit offset may drop below zero and end the loop instead of wrapping. From 40
    // with a lowest offset of 0 and a stride of 16 it visits 40, 24 and 8, then stops at -8. A
    // stride of 0 would never get there, so the loop does not start.
    for (int64_t offset = header.currentDescriptorOffset;
         offset > header.lowestDescriptorOffset && header.descriptorStride != 0; offset -= header.descriptorStride) {
        const auto descriptor = ReadRecord<DeviceDebugDescriptor>(buffer, offset);
        const auto data = descriptor ? Slice(buffer, dataOffset, descriptor->dataSize) : std::nullopt;
        // Each record's data begins where the previous one's ended, so after one that cannot be
        // read the rest cannot be placed either.
        if (!data) return;
        PrintRecord(text, descriptor->kind, *data);
        dataOffset += data->size();
    }
}

void PrintTimestamps(std::string& text, CByteReader values, uint32_t wordCount) {
    struct Interval {
        // The log stores the end before the start. The members must keep this order, since the
        // bytes are read straight into them.
        uint64_t end;
        uint64_t start;
    };
    constexpr uint32_t kLeadingWords = 2;
    constexpr uint32_t kIntervalWords = sizeof(Interval) / sizeof(uint32_t);
    values.Take(kLeadingWords * sizeof(uint32_t));
    // `wordCount` includes the leading words. With 10 words and 4 to an interval, the tests are 2,
    // 6 and 10 < 10, which gives two intervals.
    for (uint32_t number = 0; kLeadingWords + number * kIntervalWords < wordCount; ++number) {
        const auto interval = values.Read<Interval>();
        if (!interval) return;
        const unsigned long long start = interval->start, end = interval->end;
        // Start and end are printed in ticks; only the difference is converted to nanoseconds.
        text += FormatText("\n%d. \tStart: %llu \tEnd: %llu \tDelta(ns): %llu", number, start, end,
                           (end - start) * kNanosecondsPerTick);
    }
}

void PrintValues(std::string& text, CByteReader values, uint32_t wordCount) {
    for (uint32_t index = 0; index < wordCount; ++index) {
        const auto value = values.Read<uint32_t>();
        if (!value) return;
        // The offset counts 32-bit words from the end of the header, not bytes from the start of
        // the buffer.
        text += FormatText("\nOffset %u :\t %u", index, *value);
    }
}

}  // namespace

std::string FormatDeviceQueueLog(std::span<const std::byte> debugBuffer, std::string_view title) {
    const ByteSpan buffer = AsBytes(debugBuffer.data(), debugBuffer.size());
    std::string text = std::string("\n").append(title).append("\n");
    CByteReader values(buffer);
    const DeviceDebugHeader header = values.Read<DeviceDebugHeader>().value_or(DeviceDebugHeader{});
    // The descriptor log wins if both flags are set. It gets the whole buffer, because its offsets
    // count from the buffer's start, while the other two go on reading behind the header.
    if (header.modeFlags & DeviceDebugHeader::kDescriptorLog) {
        PrintDescriptorLog(text, buffer, header);
    } else if (header.modeFlags & DeviceDebugHeader::kTimestamps) {
        PrintTimestamps(text, values, header.wordCount);
    } else {
        PrintValues(text, values, header.wordCount);
    }
    return text + "\n--------------------------------------------------------\n";
}

// Reads the buffer as it is now, so it has to run before a ResetHeader that clears or replaces the
// Debug buffer. Dumps add up in the file, and the title tells them apart.
void DumpDeviceQueueLog(const COCLDeviceQueue& queue, std::string_view title) {
    const std::string text = FormatDeviceQueueLog(
        {queue.Buffer(DeviceQueueBuffer::Debug).Bytes(), queue.SizeOf(DeviceQueueBuffer::Debug)}, title);
    WriteContentToFile("DebugLogs.txt", "a", text);
}

}  // namespace QUARN
