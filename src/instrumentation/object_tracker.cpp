/*
 * Keeps a locked map of live reference counts and, apart from it, a list of count changes that
 * forms a history for each object. A new change is linked to its predecessor by address, which
 * gives it an object id and a sequence number. The later checks walk back through the list by that
 * id. Only the two counting functions take the lock.
 */
#include "instrumentation/object_tracker.h"

#include <algorithm>
#include <atomic>

#include "instrumentation/debug_settings.h"
#include "shared/source/text.h"

namespace QUARN {
namespace {

// Incremented before use, so ids start at 1. An id of 0 could not be marked as closed, since that
// is done by negation.
std::atomic<int32_t> LastObjectId = 0;

// Visits the records of the same object before record `index`, newest first.
template <typename Visit>
void ForEachEarlierRecord(size_t index, Visit&& visit) {
    const int32_t objectId = ObjectTrackerRecords[index].objectId;
    while (index-- > 0) {
        ObjectTrackerRecord& record = ObjectTrackerRecords[index];
        if (record.objectId != objectId) continue;
        visit(record);
        if (record.sequence == 1) break;
    }
}

}  // namespace

void ObjectTrackerAddRef(const void* address) {
    const CScopedLock lock(ObjectTrackerLock);
    if (const auto entry = ObjectTrackerMap.find(address); entry != ObjectTrackerMap.end()) ++entry->second;
}

void ObjectTrackerRelease(const void* address) {
    const CScopedLock lock(ObjectTrackerLock);
    const auto entry = ObjectTrackerMap.find(address);
    if (entry == ObjectTrackerMap.end()) return;
    // Without the flag the entry stays at 0, and a later ObjectTrackerAddRef counts up from there.
    if (--entry->second == 0 && (DebugSettingsInstance.ObjectTrackingFlags & kTrackingDropsUnreferenced)) {
        ObjectTrackerMap.erase(entry);
    }
}

void ObjectTrackerFindRecord(ObjectTrackerRecord& record, int32_t delta) {
    // Searching from the back finds the newest change. The record must not be in the list yet, or
    // it would be found as its own predecessor.
    const auto latest = std::ranges::find(ObjectTrackerRecords.rbegin(), ObjectTrackerRecords.rend(), record.address,
                                          &ObjectTrackerRecord::address);
    // A first reference on an address whose count had fallen to 0 belongs to a new object.
    if (latest == ObjectTrackerRecords.rend() || (latest->referenceCount <= 0 && delta == 1)) {
        // Count and sequence stay as the caller set them.
        record.objectId = ++LastObjectId;
        return;
    }
    record.referenceCount = latest->referenceCount + delta;
    record.objectId = latest->objectId;
    record.sequence = latest->sequence + 1;
}

void ObjectTrackerDump(FILE* file) {
    if (!(DebugSettingsInstance.ObjectTrackingFlags & kTrackingDumps) || ObjectTrackerRecords.empty()) return;

    const ObjectTrackerRecord& record = ObjectTrackerRecords.back();
    std::fputs("\n\n**** **** **** **** **** **** **** **** **** **** **** **** **** **** **** ****\n ", file);
    std::fprintf(file, "%2d. %s adress: 0x%p type: %d RefCount: %d ProcessId: %p ThreadId: %lu\n    %s [%d]\n",
                 record.sequence, record.typeName, record.address, record.objectType, record.referenceCount,
                 reinterpret_cast<void*>(record.processId), DWORD{record.threadId}, record.sourceFile,
                 record.sourceLine);
    if (const auto description = ObjectDescriptionMap.find(record.key); description != ObjectDescriptionMap.end()) {
        std::fprintf(file, "%s\n", ReplaceAll(description->second, "\n", "\n        ").c_str());
    }
    std::fflush(file);
}

bool ObjectTrackerTypeChanged(size_t index) {
    const int32_t type = ObjectTrackerRecords[index].objectType;
    bool changed = false;
    ForEachEarlierRecord(index, [&](const ObjectTrackerRecord& record) { changed |= record.objectType != type; });
    return changed;
}

bool ObjectTrackerTypesDiffer(std::span<const ObjectTrackerRecord> records) {
    // Comparing neighbours is enough: if any two types differ, some adjacent pair does too. Fewer
    // than two records give false.
    return std::ranges::adjacent_find(records, std::not_equal_to{}, &ObjectTrackerRecord::objectType) != records.end();
}

void ObjectTrackerMarkEarlierRecords(size_t index) {
    // The record at `index` keeps its positive id, so a second call with the same index finds
    // nothing to flip back.
    ForEachEarlierRecord(index, [](ObjectTrackerRecord& record) { record.objectId = -record.objectId; });
}

}  // namespace QUARN
