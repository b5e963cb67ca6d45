// A registry in memory. Names compare without regard to case.

#include <map>
#include <mutex>

#include "sim/win32/layer.h"

namespace sim::win32 {
namespace {

struct Value {
    DWORD type;
    std::vector<BYTE> data;
};
using Values = std::map<std::string, Value>;

struct Registry {
    std::mutex mutex;
    std::map<std::string, Values> keys;
};

struct OpenKey : Object {
    Values* values = nullptr;  // keys are never deleted
};

template <typename Action>
LSTATUS WithRegistry(Action action) {
    auto& registry = Immortal<Registry>();
    const std::lock_guard lock(registry.mutex);
    return OrOutOfMemory(ERROR_NOT_ENOUGH_MEMORY, [&] { return action(registry); });
}

LSTATUS Open(HKEY parent, LPCSTR path, bool create, PHKEY key) {
    if (parent != HKEY_LOCAL_MACHINE) return ERROR_INVALID_HANDLE;
    return WithRegistry([&](Registry& registry) {
        if (!create && !registry.keys.contains(Lowercase(path))) return ERROR_FILE_NOT_FOUND;
        const auto opened = std::make_shared<OpenKey>();
        opened->values = &registry.keys[Lowercase(path)];
        *key = static_cast<HKEY>(AddHandle(opened));
        return ERROR_SUCCESS;
    });
}

}  // namespace

void SetRegistryValue(const std::string& key, const std::string& name, DWORD type, std::span<const BYTE> data) {
    auto& registry = Immortal<Registry>();
    const std::lock_guard lock(registry.mutex);
    registry.keys[Lowercase(key)][Lowercase(name)] = {type, {data.begin(), data.end()}};
}

void SetRegistryDword(const std::string& key, const std::string& name, DWORD value) {
    SetRegistryValue(key, name, REG_DWORD, {reinterpret_cast<const BYTE*>(&value), sizeof(value)});
}

}  // namespace sim::win32

using namespace sim::win32;

LSTATUS WINAPI RegOpenKeyExA(HKEY parent, LPCSTR path, DWORD, REGSAM, PHKEY key) {
    return Open(parent, path, false, key);
}

LSTATUS WINAPI RegCreateKeyExA(HKEY parent, LPCSTR path, DWORD, LPSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY key,
                               LPDWORD) {
    return Open(parent, path, true, key);
}

LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    const auto opened = Find<OpenKey>(key);
    if (!opened) return ERROR_INVALID_HANDLE;
    return WithRegistry([&](Registry&) {
        const auto found = opened->values->find(Lowercase(name));
        if (found == opened->values->end()) return ERROR_FILE_NOT_FOUND;
        const Value& value = found->second;
        const bool fits = !data || (size && value.data.size() <= *size);
        if (type) *type = value.type;
        if (size) *size = value.data.size();
        if (!fits) return ERROR_MORE_DATA;
        if (data) std::copy(value.data.begin(), value.data.end(), data);
        return ERROR_SUCCESS;
    });
}

LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    const auto opened = Find<OpenKey>(key);
    if (!opened) return ERROR_INVALID_HANDLE;
    return WithRegistry([&](Registry&) {
        opened->values->insert_or_assign(Lowercase(name), Value{type, {data, data + size}});
        return ERROR_SUCCESS;
    });
}

LSTATUS WINAPI RegCloseKey(HKEY key) { return CloseHandle(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE; }
