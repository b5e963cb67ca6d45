// The objects through which another API learns that a command is done. The command owns the record; the OpenGL
// driver is handed it with a release and waits on it, so its bytes are the driver's as well.
#pragma once

#include <memory>

#include "windows/headers/kmt.h"

namespace QUARN {

struct CSyncObjectRecord {
    CSyncObjectRecord() = default;
    CSyncObjectRecord(const CSyncObjectRecord&) = delete;
    CSyncObjectRecord& operator=(const CSyncObjectRecord&) = delete;
    ~CSyncObjectRecord();

    std::unique_ptr<char[]> eventName;  // to the driver, a plain pointer to the text
    HANDLE event = nullptr;
    D3DKMT_HANDLE cpuNotification = 0;
    D3DKMT_HANDLE semaphore = 0;
    D3DKMT_HANDLE context = 0;  // set by the stream that submits the command
    bool waited = false;
};
static_assert(sizeof(CSyncObjectRecord) == 24);

}  // namespace QUARN
