// What the files of the Win32 layer share: the handle table, the live counts and the failures that tests ask for.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <new>
#include <string>

#include "sim/win32/control.h"

#pragma GCC visibility push(hidden)
namespace sim::win32 {

// The one instance of T. It is never destroyed, because the runtime calls into this layer while the process exits.
template <typename T>
T& Immortal() {
    alignas(T) static std::byte storage[sizeof(T)];
    static T* const instance = new (storage) T;
    return *instance;
}

struct Counters {
    std::atomic<int> handles;
    std::atomic<int> threads;
    std::atomic<int> criticalSections;
    std::atomic<int> virtualRanges;
};
inline constinit Counters g_live{};

struct Object {
    virtual ~Object() = default;
};

// Handle values are never used twice, so a stale handle is always refused.
HANDLE AddHandle(std::shared_ptr<Object> object);
std::shared_ptr<Object> FindObject(HANDLE handle);

// Null, with the last error set, when the handle names nothing of that type.
template <typename T>
std::shared_ptr<T> Find(HANDLE handle) {
    auto object = std::dynamic_pointer_cast<T>(FindObject(handle));
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

template <typename Result>
Result Fail(DWORD error, Result result) {
    SetLastError(error);
    return result;
}

// Runs the body of a call that allocates: no exception leaves a Win32 function.
template <typename Result, typename Body>
Result OrOutOfMemory(Result failure, Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY, failure);
    }
}

bool IsCallToFail(Fallible call);

// Ends the calling thread, which _beginthreadex started, as ExitThread does: none of its frames returns, and no
// destructor of theirs runs.
[[noreturn]] void EndThread();

// The rule of the calls that answer with text: its length, or the room it needs with its terminator.
DWORD CopyText(const std::string& text, LPSTR buffer, DWORD size);
std::string Lowercase(std::string text);

}  // namespace sim::win32
#pragma GCC visibility pop
