// The process-wide objects that have constructors, in one file to fix their order. They die in reverse at unload, so
// the platform, and every context with it, goes while all that it may use is still there.
//
// No other file may have a static object with a destructor: on Linux only this one is built to be destroyed after the
// application's own static objects, which may still call into the runtime.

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
