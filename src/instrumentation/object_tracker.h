// The reference history of objects, for a build that hunts leaks. The runtime as shipped records nothing here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "shared/source/critical_section.h"

namespace QUARN {

// Bits of the setting ObjectTrackingFlags.
inline constexpr uint32_t kTrackingDropsUnreferenced = 2;
inline constexpr uint32_t kTrackingDumps = 4;

// One change of one object's reference count.
struct ObjectTrackerRecord {
    uint32_t key = 0;
    const void* address = nullptr;
    // Tells apart objects that had the same address; negative once the object's history is closed.
    int32_t objectId = 0;
    // From 1, within the object's history.
    int32_t sequence = 1;
    const char* sourceFile = "";
    int32_t sourceLine = 0;
    int32_t objectType = 0;
    int32_t referenceCount = 0;
    const char* typeName = "";
    uint32_t processId = 0;
    uint32_t threadId = 0;
};

// Guards ObjectTrackerMap. The records and descriptions are for their user to guard.
extern CCriticalSection ObjectTrackerLock;
// The tracked reference count, by address.
extern std::map<const void*, int32_t> ObjectTrackerMap;
extern std::vector<ObjectTrackerRecord> ObjectTrackerRecords;
// By record key.
extern std::map<uint32_t, std::string> ObjectDescriptionMap;

// An address that is not tracked is ignored.
void ObjectTrackerAddRef(const void* address);
void ObjectTrackerRelease(const void* address);

// Continues the history of the object at the record's address, or starts a new one.
void ObjectTrackerFindRecord(ObjectTrackerRecord& record, int32_t delta);
// Prints the newest record.
void ObjectTrackerDump(FILE* file);

// Whether the object was recorded with another type before record `index`.
bool ObjectTrackerTypeChanged(size_t index);
bool ObjectTrackerTypesDiffer(std::span<const ObjectTrackerRecord> records);
// Closes the object's history before record `index`.
void ObjectTrackerMarkEarlierRecords(size_t index);

}  // namespace QUARN
