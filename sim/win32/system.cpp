// The process, its libraries and the system around it.

#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <process.h>
#include <sched.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include "sim/win32/layer.h"

namespace sim::win32 {
namespace {

struct SystemState {
    std::mutex mutex;
    std::string debuggerOutput;
    int debugBreaks = 0;
    unsigned majorVersion = 6;
    unsigned minorVersion = 3;
    std::string executablePath;
    std::map<std::string, std::string> redirectedLibraries;
    std::map<std::string, FARPROC, std::less<>> overriddenExports;
    // Those that LoadLibraryA and GetModuleHandleExA have given and FreeLibrary has not taken back.
    std::map<HMODULE, int> libraryReferences;
};

// Keeps GetModuleHandleExA from the loader while a test holds it, as a loader lock that another thread holds would.
struct ModuleLookups {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    int waiting = 0;

    void Pass() {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.wait(lock, [&] { return !held; });
        --waiting;
    }
};

template <typename Action>
auto WithState(Action action) {
    auto& state = Immortal<SystemState>();
    const std::lock_guard lock(state.mutex);
    return action(state);
}

Dl_info LibraryAround(const void* address) {
    Dl_info info{};
    dladdr(address, &info);
    return info;
}

// Found at load, because a relative path stops being true when the process changes its directory.
const std::string& g_libraryDirectory = Immortal<std::string>() =
    std::filesystem::absolute(LibraryAround(&g_live).dli_fname).parent_path();

std::string LibraryStem(const std::string& name) {
    const std::string stem = Lowercase(name);
    return stem.ends_with(".dll") ? stem.substr(0, stem.rfind('.')) : stem;
}

// Libraries stay mapped once loaded: the simulator's threads run until the process ends.
HMODULE OpenLibrary(LPCSTR name, int flags) {
    return OrOutOfMemory<HMODULE>(nullptr, [&]() -> HMODULE {
        const std::string stem = WithState([&](SystemState& state) {
            const auto redirected = state.redirectedLibraries.find(LibraryStem(name));
            return redirected == state.redirectedLibraries.end() ? LibraryStem(name) : redirected->second;
        });
        const std::string path = g_libraryDirectory + "/lib" + stem + ".so";
        void* const library = stem.empty() ? nullptr : dlopen(path.c_str(), RTLD_LAZY | RTLD_NODELETE | flags);
        return library ? static_cast<HMODULE>(library) : Fail(ERROR_MOD_NOT_FOUND, nullptr);
    });
}

HMODULE Executable() {
    static void* const executable = dlopen(nullptr, RTLD_LAZY);
    return static_cast<HMODULE>(executable);
}

// The library or executable that holds `address`, with a reference of its own, or null.
HMODULE OpenModuleAround(const void* address) {
    Dl_info info;
    link_map* module = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) || !module) return nullptr;
    // The executable's entry has no name.
    const char* const path = module->l_name[0] != '\0' ? module->l_name : nullptr;
    return static_cast<HMODULE>(dlopen(path, RTLD_LAZY | (path ? RTLD_NOLOAD : 0)));
}

// Counts a reference that the caller is given. Without the memory to count it, the caller gets none.
HMODULE Referenced(HMODULE module) {
    if (!module) return nullptr;
    try {
        WithState([&](SystemState& state) { ++state.libraryReferences[module]; });
    } catch (const std::bad_alloc&) {
        dlclose(module);
        throw;
    }
    return module;
}

std::string ModulePath(HMODULE module) {
    std::string path;
    if (module && module != Executable()) {
        link_map* entry = nullptr;
        if (dlinfo(module, RTLD_DI_LINKMAP, &entry) == 0) path = entry->l_name;
    } else {
        path = WithState([](SystemState& state) { return state.executablePath; });
        std::error_code error;
        if (path.empty()) path = std::filesystem::read_symlink("/proc/self/exe", error).string() + ".exe";
    }
    std::ranges::replace(path, '/', '\\');
    return path;
}

}  // namespace

std::string TakeDebuggerOutput() {
    return WithState([](SystemState& state) { return std::exchange(state.debuggerOutput, {}); });
}

int CountDebugBreaks() {
    return WithState([](SystemState& state) { return state.debugBreaks; });
}

void SetWindowsVersion(unsigned major, unsigned minor) {
    WithState([&](SystemState& state) {
        state.majorVersion = major;
        state.minorVersion = minor;
    });
}

void SetExecutablePath(const std::string& path) {
    WithState([&](SystemState& state) { state.executablePath = path; });
}

void RedirectLibrary(const std::string& name, const std::string& replacement) {
    WithState([&](SystemState& state) { state.redirectedLibraries[LibraryStem(name)] = LibraryStem(replacement); });
}

void OverrideExport(const std::string& name, FARPROC address) {
    WithState([&](SystemState& state) { state.overriddenExports[name] = address; });
}

void RestoreExport(const std::string& name) {
    WithState([&](SystemState& state) { state.overriddenExports.erase(name); });
}

void HoldModuleLookups(bool held) {
    auto& lookups = Immortal<ModuleLookups>();
    {
        const std::lock_guard lock(lookups.mutex);
        lookups.held = held;
    }
    lookups.changed.notify_all();
}

int CountHeldModuleLookups() {
    auto& lookups = Immortal<ModuleLookups>();
    const std::lock_guard lock(lookups.mutex);
    return lookups.waiting;
}

int CountLibraryReferences(const void* address) {
    const HMODULE module = OpenModuleAround(address);
    if (!module) return 0;
    dlclose(module);
    return WithState([&](SystemState& state) {
        const auto held = state.libraryReferences.find(module);
        return held == state.libraryReferences.end() ? 0 : held->second;
    });
}

}  // namespace sim::win32

using namespace sim::win32;

HMODULE WINAPI LoadLibraryA(LPCSTR name) {
    return OrOutOfMemory<HMODULE>(nullptr, [&] { return Referenced(OpenLibrary(name, 0)); });
}

BOOL WINAPI FreeLibrary(HMODULE module) {
    if (!module || dlclose(module) != 0) return FALSE;
    WithState([&](SystemState& state) {
        const auto held = state.libraryReferences.find(module);
        if (held != state.libraryReferences.end() && --held->second == 0) state.libraryReferences.erase(held);
    });
    return TRUE;
}

void WINAPI FreeLibraryAndExitThread(HMODULE module, DWORD) {
    FreeLibrary(module);
    EndThread();
}

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
    const auto namesExecutable = [&] { return Lowercase(ModulePath(nullptr)).ends_with('\\' + Lowercase(name)); };
    if (!name || OrOutOfMemory(false, namesExecutable)) return Executable();
    const HMODULE module = OpenLibrary(name, RTLD_NOLOAD);
    if (module) dlclose(module);
    return module;
}

BOOL WINAPI GetModuleHandleExA(DWORD flags, LPCSTR name, HMODULE* module) {
    if (flags != GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
        fprintf(stderr, "Win32 layer: GetModuleHandleExA with flags 0x%lx\n", flags);
        abort();
    }
    Immortal<ModuleLookups>().Pass();
    *module = OrOutOfMemory<HMODULE>(nullptr, [&] { return Referenced(OpenModuleAround(name)); });
    return *module ? TRUE : Fail(ERROR_MOD_NOT_FOUND, FALSE);
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
    void* symbol = module ? dlsym(module, name) : nullptr;
    // dlsym also searches a library's dependencies, of which this layer is one.
    if (symbol && LibraryAround(symbol).dli_fbase == LibraryAround(&g_live).dli_fbase) symbol = nullptr;
    const FARPROC address = WithState([&](SystemState& state) {
        const auto overridden = state.overriddenExports.find(name);
        return overridden == state.overriddenExports.end() ? reinterpret_cast<FARPROC>(symbol) : overridden->second;
    });
    return address ? address : Fail(ERROR_PROC_NOT_FOUND, nullptr);
}

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    return OrOutOfMemory<DWORD>(0, [&] {
        const std::string path = ModulePath(module);
        if (path.size() < size) return CopyText(path, buffer, size);
        if (size != 0) CopyText(path.substr(0, size - 1), buffer, size);
        return Fail(ERROR_INSUFFICIENT_BUFFER, size);
    });
}

HANDLE WINAPI GetCurrentProcess() { return INVALID_HANDLE_VALUE; }

DWORD WINAPI GetCurrentProcessId() { return getpid(); }

void WINAPI GetSystemInfo(SYSTEM_INFO* info) {
    constexpr uintptr_t kGranularity = 0x10000;
    cpu_set_t processors;
    *info = {};
    info->dwPageSize = sysconf(_SC_PAGESIZE);
    info->lpMinimumApplicationAddress = reinterpret_cast<void*>(kGranularity);
    info->lpMaximumApplicationAddress = reinterpret_cast<void*>(UINTPTR_MAX - kGranularity);
    info->dwNumberOfProcessors =
        sched_getaffinity(0, sizeof(processors), &processors) == 0 ? CPU_COUNT(&processors) : 1;
    info->dwAllocationGranularity = kGranularity;
}

BOOL WINAPI GetVersionExA(OSVERSIONINFOA* info) {
    if (info->dwOSVersionInfoSize != sizeof(*info)) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
    return WithState([&](SystemState& state) {
        *info = {sizeof(*info), state.majorVersion, state.minorVersion};
        return state.majorVersion != 0;
    });
}

void WINAPI GetLocalTime(SYSTEMTIME* time) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm local;
    localtime_r(&now.tv_sec, &local);
    time->wYear = local.tm_year + 1900;
    time->wMonth = local.tm_mon + 1;
    time->wDayOfWeek = local.tm_wday;
    time->wDay = local.tm_mday;
    time->wHour = local.tm_hour;
    time->wMinute = local.tm_min;
    time->wSecond = local.tm_sec;
    time->wMilliseconds = now.tv_nsec / 1'000'000;
}

DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    const char* const value = getenv(name);
    if (!value) return Fail(ERROR_ENVVAR_NOT_FOUND, 0);
    return OrOutOfMemory<DWORD>(0, [&] { return CopyText(value, buffer, size); });
}

BOOL WINAPI SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
    return (value ? setenv(name, value, true) : unsetenv(name)) == 0;
}

void WINAPI OutputDebugStringA(LPCSTR text) {
    constexpr size_t kMaxKept = 16 << 20;  // nobody may ever take it
    if (getenv("QUARN_SIM_DEBUGGER")) fputs(text, stderr);
    OrOutOfMemory(false, [&] {
        return WithState([&](SystemState& state) {
            if (state.debuggerOutput.size() < kMaxKept) state.debuggerOutput += text;
            return true;
        });
    });
}

void WINAPI DebugBreak() {
    WithState([](SystemState& state) { ++state.debugBreaks; });
}

// The system code page is Latin-1.
int WINAPI MultiByteToWideChar(UINT, DWORD, LPCSTR source, int sourceLength, LPWSTR target, int targetLength) {
    const int length = sourceLength < 0 ? strlen(source) + 1 : sourceLength;
    if (targetLength == 0) return length;
    if (length > targetLength) return Fail(ERROR_INSUFFICIENT_BUFFER, 0);
    std::transform(source, source + length, target, [](unsigned char c) { return c; });
    return length;
}

intptr_t _spawnv(int mode, const char* path, const char* const* arguments) {
    constexpr int kKilledBySignal = 128;
    pid_t child;
    if (mode != _P_WAIT || posix_spawn(&child, path, nullptr, nullptr, const_cast<char**>(arguments), environ) != 0) {
        return -1;
    }
    int status;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : kKilledBySignal + WTERMSIG(status);
}
