// The process-wide objects that have constructors, in one file to fix their order. They die in reverse at unload, so
// the platform, and every context with it, goes while all that it may use is still there.

#include <windows.h>

#include <fstream>

#include "instrumentation/counters.h"
#include "instrumentation/debug_print.h"
#include "instrumentation/debug_settings.h"
#include "instrumentation/object_tracker.h"
#include "shared/source/platform.h"

namespace QUARN {

COCLDebugSettings DebugSettingsInstance;
void (*DebugSettingsHook)(COCLDebugSettings&) = nullptr;
COCLCounters CountersInstance;
std::ofstream LogFileStream;

CCriticalSection ObjectTrackerLock;
std::map<const void*, int32_t> ObjectTrackerMap;
std::vector<ObjectTrackerRecord> ObjectTrackerRecords;
std::map<uint32_t, std::string> ObjectDescriptionMap;

CCriticalSection ApiLock;
COCLPlatform PlatformInstance;

}  // namespace QUARN

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
