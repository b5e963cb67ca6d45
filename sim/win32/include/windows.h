// The subset of the Win32 API that the runtime and the simulator use, for Linux. Code written against this header also
// compiles against the platform's own. The one visible difference: WCHAR is char16_t here, so portable code spells wide
// text as WCHAR and never as wchar_t or L"".
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

static_assert(sizeof(void*) == 4, "the Win32 layer is 32-bit only");

// The calling convention is the real one, so that a missing WINAPI is an error on both targets.
#define __stdcall __attribute__((stdcall))
#define WINAPI __stdcall
#define APIENTRY __stdcall
#define WINBASEAPI extern "C" __attribute__((visibility("default")))
#define DECLSPEC_NORETURN __attribute__((noreturn))

// ---- Types ----

using VOID = void;
using BOOL = int;
using BOOLEAN = unsigned char;
using BYTE = unsigned char;
using UCHAR = unsigned char;
using CHAR = char;
using WCHAR = char16_t;
using SHORT = short;
using USHORT = unsigned short;
using WORD = unsigned short;
using INT = int;
using UINT = unsigned int;
using LONG = long;
using ULONG = unsigned long;
using DWORD = unsigned long;
using FLOAT = float;
using LONGLONG = long long;
using ULONGLONG = unsigned long long;
using UINT8 = uint8_t;
using UINT16 = uint16_t;
using UINT32 = uint32_t;
using UINT64 = uint64_t;
using INT_PTR = int;
using UINT_PTR = unsigned int;
using LONG_PTR = long;
using ULONG_PTR = unsigned long;
using DWORD_PTR = ULONG_PTR;
using SIZE_T = ULONG_PTR;
using HRESULT = LONG;
using LSTATUS = LONG;
using REGSAM = DWORD;

using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPBYTE = BYTE*;
using PDWORD = DWORD*;
using LPDWORD = DWORD*;
using LPSTR = CHAR*;
using LPCSTR = const CHAR*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;

using HANDLE = void*;
using LPHANDLE = HANDLE*;
using HINSTANCE = struct HINSTANCE__*;
using HMODULE = HINSTANCE;
using HKEY = struct HKEY__*;
using PHKEY = HKEY*;
using HDC = struct HDC__*;
using HGLRC = struct HGLRC__*;
using HWND = struct HWND__*;
using FARPROC = int(WINAPI*)();
using PROC = FARPROC;
using LPSECURITY_ATTRIBUTES = struct SECURITY_ATTRIBUTES*;
using LPOVERLAPPED = struct OVERLAPPED*;

union alignas(8) LARGE_INTEGER {
    LONGLONG QuadPart;
};

struct LUID {
    DWORD LowPart;
    LONG HighPart;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];

    friend bool operator==(const GUID&, const GUID&) = default;
};
using IID = GUID;
#define REFGUID const GUID&
#define REFIID const IID&

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

// ---- Results ----

#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_ENVVAR_NOT_FOUND 203L
#define ERROR_MORE_DATA 234L

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_FAIL ((HRESULT)0x80004005)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define SUCCEEDED(result) ((HRESULT)(result) >= 0)
#define FAILED(result) ((HRESULT)(result) < 0)

WINBASEAPI DWORD WINAPI GetLastError();
WINBASEAPI void WINAPI SetLastError(DWORD error);

// ---- Critical sections ----

struct CRITICAL_SECTION {
    uint32_t storage[6];
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

WINBASEAPI BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
WINBASEAPI void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section);
WINBASEAPI void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section);
WINBASEAPI void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section);

// ---- Handles, events and waits ----

#define INFINITE 0xFFFFFFFF
#define MAXIMUM_WAIT_OBJECTS 64
#define WAIT_OBJECT_0 ((DWORD)0)
#define WAIT_TIMEOUT 258L
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)
#define DUPLICATE_SAME_ACCESS 0x00000002

WINBASEAPI BOOL WINAPI CloseHandle(HANDLE handle);
WINBASEAPI BOOL WINAPI DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                                       DWORD access, BOOL inherit, DWORD options);
WINBASEAPI HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                                      LPCSTR name);
WINBASEAPI BOOL WINAPI SetEvent(HANDLE event);
WINBASEAPI DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
WINBASEAPI DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// ---- Threads and fibers (threads are started through <process.h>) ----

using LPFIBER_START_ROUTINE = void(WINAPI*)(LPVOID parameter);

WINBASEAPI DWORD WINAPI GetCurrentThreadId();
WINBASEAPI void WINAPI Sleep(DWORD milliseconds);
WINBASEAPI LPVOID WINAPI ConvertThreadToFiber(LPVOID parameter);
WINBASEAPI BOOL WINAPI ConvertFiberToThread();
WINBASEAPI LPVOID WINAPI CreateFiberEx(SIZE_T commitSize, SIZE_T reserveSize, DWORD flags, LPFIBER_START_ROUTINE start,
                                       LPVOID parameter);
WINBASEAPI void WINAPI SwitchToFiber(LPVOID fiber);
WINBASEAPI void WINAPI DeleteFiber(LPVOID fiber);

// ---- Time ----

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

WINBASEAPI BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count);
WINBASEAPI BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency);
WINBASEAPI ULONGLONG WINAPI GetTickCount64();
WINBASEAPI void WINAPI GetLocalTime(SYSTEMTIME* time);

// ---- The process and the system ----

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};

#define CP_ACP 0

WINBASEAPI HANDLE WINAPI GetCurrentProcess();
WINBASEAPI DWORD WINAPI GetCurrentProcessId();
WINBASEAPI void WINAPI GetSystemInfo(SYSTEM_INFO* info);
WINBASEAPI BOOL WINAPI GetVersionExA(OSVERSIONINFOA* info);
WINBASEAPI DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
WINBASEAPI BOOL WINAPI SetEnvironmentVariableA(LPCSTR name, LPCSTR value);
WINBASEAPI void WINAPI OutputDebugStringA(LPCSTR text);
WINBASEAPI void WINAPI DebugBreak();
WINBASEAPI int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR target,
                                          int targetLength);

// ---- Libraries: "Name.dll" is the file libname.so beside this layer's own library ----

WINBASEAPI HMODULE WINAPI LoadLibraryA(LPCSTR name);
WINBASEAPI BOOL WINAPI FreeLibrary(HMODULE module);
WINBASEAPI FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
WINBASEAPI HMODULE WINAPI GetModuleHandleA(LPCSTR name);
// The flag is the only one there is here: `name` is an address inside the module, which gains a reference.
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x4
WINBASEAPI BOOL WINAPI GetModuleHandleExA(DWORD flags, LPCSTR name, HMODULE* module);
// Only for a thread that _beginthreadex started. As with ExitThread, none of the thread's frames returns.
WINBASEAPI DECLSPEC_NORETURN void WINAPI FreeLibraryAndExitThread(HMODULE module, DWORD exitCode);
// The path has "\" separators; that of the executable ends in ".exe".
WINBASEAPI DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

// ---- Virtual memory ----

#define PAGE_NOACCESS 0x01
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define PAGE_EXECUTE_READ 0x20
#define PAGE_EXECUTE_READWRITE 0x40
#define MEM_COMMIT 0x1000
#define MEM_RESERVE 0x2000
#define MEM_RELEASE 0x8000

WINBASEAPI LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protection);
WINBASEAPI BOOL WINAPI VirtualFree(LPVOID address, SIZE_T size, DWORD type);
WINBASEAPI BOOL WINAPI VirtualProtect(LPVOID address, SIZE_T size, DWORD protection, PDWORD previousProtection);
WINBASEAPI BOOL WINAPI FlushInstructionCache(HANDLE process, LPCVOID address, SIZE_T size);

// ---- Files: a path may use either separator and may begin with "\??\" ----

#define GENERIC_READ 0x80000000UL
#define GENERIC_WRITE 0x40000000UL
#define FILE_APPEND_DATA 0x0004
#define FILE_SHARE_READ 0x1
#define FILE_SHARE_WRITE 0x2
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define FILE_ATTRIBUTE_NORMAL 0x80
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define FILE_MAP_ALL_ACCESS 0xF001F
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)

WINBASEAPI HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES attributes,
                                     DWORD disposition, DWORD flags, HANDLE templateFile);
WINBASEAPI HANDLE WINAPI CreateFileW(LPCWSTR path, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES attributes,
                                     DWORD disposition, DWORD flags, HANDLE templateFile);
WINBASEAPI BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD bytesRead, LPOVERLAPPED overlapped);
WINBASEAPI BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED overlapped);
WINBASEAPI DWORD WINAPI GetFileSize(HANDLE file, LPDWORD sizeHigh);
WINBASEAPI HANDLE WINAPI GetStdHandle(DWORD which);
WINBASEAPI BOOL WINAPI DeleteFileA(LPCSTR path);
WINBASEAPI BOOL WINAPI DeleteFileW(LPCWSTR path);
WINBASEAPI BOOL WINAPI CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES attributes);
WINBASEAPI HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protection,
                                            DWORD sizeHigh, DWORD sizeLow, LPCSTR name);
WINBASEAPI LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T size);
WINBASEAPI BOOL WINAPI UnmapViewOfFile(LPCVOID view);

// ---- Registry: HKEY_LOCAL_MACHINE only, kept in memory ----

#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002)
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define REG_OPTION_VOLATILE 0x1
#define REG_SZ 1
#define REG_BINARY 3
#define REG_DWORD 4

WINBASEAPI LSTATUS WINAPI RegOpenKeyExA(HKEY parent, LPCSTR path, DWORD options, REGSAM access, PHKEY key);
WINBASEAPI LSTATUS WINAPI RegCreateKeyExA(HKEY parent, LPCSTR path, DWORD reserved, LPSTR keyClass, DWORD options,
                                          REGSAM access, LPSECURITY_ATTRIBUTES attributes, PHKEY key,
                                          LPDWORD disposition);
WINBASEAPI LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                           LPDWORD size);
WINBASEAPI LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                                         DWORD size);
WINBASEAPI LSTATUS WINAPI RegCloseKey(HKEY key);

// ---- Display devices ----

struct DISPLAY_DEVICEA {
    DWORD cb;
    CHAR DeviceName[32];
    CHAR DeviceString[128];
    DWORD StateFlags;
    CHAR DeviceID[128];
    CHAR DeviceKey[128];
};
struct DEVMODEA;

WINBASEAPI BOOL WINAPI EnumDisplayDevicesA(LPCSTR device, DWORD index, DISPLAY_DEVICEA* display, DWORD flags);
WINBASEAPI HDC WINAPI CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR port, const DEVMODEA* mode);
WINBASEAPI BOOL WINAPI DeleteDC(HDC context);

// ---- OpenGL contexts: forwarded to the functions of the same names in "opengl32.dll", failing when it is absent ----

WINBASEAPI HGLRC WINAPI wglCreateContext(HDC deviceContext);
WINBASEAPI BOOL WINAPI wglDeleteContext(HGLRC context);
WINBASEAPI HGLRC WINAPI wglGetCurrentContext();
WINBASEAPI HDC WINAPI wglGetCurrentDC();
WINBASEAPI PROC WINAPI wglGetProcAddress(LPCSTR name);
WINBASEAPI BOOL WINAPI wglMakeCurrent(HDC deviceContext, HGLRC context);
WINBASEAPI BOOL WINAPI wglShareLists(HGLRC source, HGLRC target);
