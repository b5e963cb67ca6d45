// What tests can see and change of the Win32 layer. Any thread may call these at any time.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#pragma GCC visibility push(default)
namespace sim::win32 {

// Moves the performance counter and the tick count forward. Timed waits and sleeps that are due by then end at once.
void AdvanceClock(uint64_t milliseconds);
// While held, the performance counter and the tick count stand still but for AdvanceClock, so that no timed wait or
// sleep ends by itself and whatever is due by the clock is due only when a test moves it. Released, the clock goes on
// from where it stands.
void HoldClock(bool held);
// While held, each thread that is in a timed wait or sleep when the hold begins stays in it until the hold ends, also
// once what it waits for has come or its time is up: it sees that only when the hold ends. CountHeldTimedWaiters tells
// how many have come so far and wait only for the hold.
void HoldTimedWaiters(bool held);
int CountHeldTimedWaiters();

struct LiveCounts {
    int handles = 0;  // events, threads, files, mappings, registry keys, device contexts and DXGI objects
    int threads = 0;  // started through _beginthreadex and still running
    int criticalSections = 0;
    int virtualRanges = 0;  // of VirtualAlloc and MapViewOfFile

    friend bool operator==(const LiveCounts&, const LiveCounts&) = default;
};
LiveCounts CountLive();

// Threads that are blocked in a wait or a sleep that has a time limit.
int CountTimedWaiters();

// What OutputDebugStringA received since the last call. With QUARN_SIM_DEBUGGER set it also goes to standard error.
std::string TakeDebuggerOutput();
int CountDebugBreaks();

// The default is 6.3. Major version 0 makes GetVersionExA fail.
void SetWindowsVersion(unsigned major, unsigned minor);

// Replaces what GetModuleFileNameA answers for the executable.
void SetExecutablePath(const std::string& path);

// Keys lie under HKEY_LOCAL_MACHINE and are created as needed.
void SetRegistryValue(const std::string& key, const std::string& name, DWORD type, std::span<const BYTE> data);
void SetRegistryDword(const std::string& key, const std::string& name, DWORD value);

// The adapters that DXGI and GDI enumerate, by description. Adapter n has the LUID {n + 1, 0}. The default is one
// "Zorva Prism Graphics".
void SetDisplayAdapters(const std::vector<std::string>& descriptions);

// Makes LoadLibraryA(name) load `replacement` ("Other.dll") instead, or fail when that is empty. A library redirected
// to its own name is back to normal.
void RedirectLibrary(const std::string& name, const std::string& replacement);
// Makes GetProcAddress answer `address` (null: missing) for this name in every library, until RestoreExport.
void OverrideExport(const std::string& name, FARPROC address);
void RestoreExport(const std::string& name);
// The references to the library, or the executable, that holds `address` which LoadLibraryA and GetModuleHandleExA
// have given and FreeLibrary has not yet taken back.
int CountLibraryReferences(const void* address);
// While held, GetModuleHandleExA waits before it asks the loader, as it does while another thread holds the loader's
// lock; CountHeldModuleLookups tells how many calls wait so.
void HoldModuleLookups(bool held);
int CountHeldModuleLookups();

// From now on VirtualAlloc and MapViewOfFile fail, as they do once the address space is full, where their ranges would
// come to more than `moreBytes` beyond what they hold now. SIZE_MAX lifts the limit.
void LimitAddressSpace(size_t moreBytes);
// While held, VirtualFree waits before it gives its range back, as a thread that the system has not yet run again
// would. CountHeldVirtualFrees tells how many wait.
void HoldVirtualFree(bool held);
int CountHeldVirtualFrees();

// VirtualAllocation stands for VirtualAlloc and MapViewOfFile.
enum class Fallible { DxgiEnumeration, EventCreation, ThreadStart, VirtualAllocation, CounterFrequency };
// The n-th call from now (1 is the next) fails, once. 0 cancels.
void FailCall(Fallible call, unsigned n);

}  // namespace sim::win32
#pragma GCC visibility pop
