// The objects through which another API learns that a command is done. The command owns the record; an OpenGL
// driver that is handed an object back waits on its event.
#pragma once

#include <string>

#include "windows/headers/kmt.h"

namespace QUARN {

struct CSyncObjectRecord {
    CSyncObjectRecord() = default;
    CSyncObjectRecord(const CSyncObjectRecord&) = delete;
    CSyncObjectRecord& operator=(const CSyncObjectRecord&) = delete;
    ~CSyncObjectRecord();

    std::string eventName;
    HANDLE event = nullptr;
    D3DKMT_HANDLE cpuNotification = 0;
    D3DKMT_HANDLE semaphore = 0;
    D3DKMT_HANDLE context = 0;  // set by the stream that submits the command
    bool waited = false;
};

}  // namespace QUARN
