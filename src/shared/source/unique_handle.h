#pragma once

#include <windows.h>

#include <memory>

namespace QUARN {

struct CloseWin32Handle {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};

// Owns a Win32 event, thread, file or mapping. Null means none; never store INVALID_HANDLE_VALUE.
using UniqueHandle = std::unique_ptr<void, CloseWin32Handle>;

}  // namespace QUARN
