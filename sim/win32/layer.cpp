#include "sim/win32/layer.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace sim::win32 {
namespace {

struct HandleTable {
    std::mutex mutex;
    std::unordered_map<HANDLE, std::shared_ptr<Object>> objects;
    uintptr_t lastValue = 0x100;
};

thread_local DWORD t_lastError = ERROR_SUCCESS;

std::atomic<unsigned>& CallsUntilFailure(Fallible call) {
    static constinit std::atomic<unsigned> counts[static_cast<int>(Fallible::CounterFrequency) + 1]{};
    return counts[static_cast<int>(call)];
}

}  // namespace

HANDLE AddHandle(std::shared_ptr<Object> object) {
    auto& table = Immortal<HandleTable>();
    const std::lock_guard lock(table.mutex);
    const auto handle = reinterpret_cast<HANDLE>(table.lastValue += 4);
    table.objects.emplace(handle, std::move(object));
    ++g_live.handles;
    return handle;
}

std::shared_ptr<Object> FindObject(HANDLE handle) {
    auto& table = Immortal<HandleTable>();
    const std::lock_guard lock(table.mutex);
    const auto found = table.objects.find(handle);
    return found == table.objects.end() ? nullptr : found->second;
}

bool IsCallToFail(Fallible call) {
    auto& remaining = CallsUntilFailure(call);
    unsigned count = remaining;
    while (count != 0 && !remaining.compare_exchange_weak(count, count - 1)) {
    }
    return count == 1;
}

void FailCall(Fallible call, unsigned n) { CallsUntilFailure(call) = n; }

LiveCounts CountLive() { return {g_live.handles, g_live.threads, g_live.criticalSections, g_live.virtualRanges}; }

DWORD CopyText(const std::string& text, LPSTR buffer, DWORD size) {
    if (text.size() >= size) return text.size() + 1;
    memcpy(buffer, text.c_str(), text.size() + 1);
    return text.size();
}

std::string Lowercase(std::string text) {
    std::ranges::transform(text, text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
    return text;
}

}  // namespace sim::win32

using namespace sim::win32;

DWORD WINAPI GetLastError() { return t_lastError; }

void WINAPI SetLastError(DWORD error) { t_lastError = error; }

BOOL WINAPI CloseHandle(HANDLE handle) {
    auto& table = Immortal<HandleTable>();
    const std::lock_guard lock(table.mutex);
    if (table.objects.erase(handle) == 0) return Fail(ERROR_INVALID_HANDLE, FALSE);
    --g_live.handles;
    return TRUE;
}
