// The thread of a context's worker, with the event that it sets once it has done the last of its work in the library's
// code: after that it only returns. The worker owns it, except once the worker has destroyed its own context: then the
// thread ends by itself, and the platform keeps these until it has ended, so that unload can still wait for it.
#pragma once

#include "shared/source/unique_handle.h"

namespace QUARN {

struct WorkerThread {
    UniqueHandle thread;
    UniqueHandle finished;

    bool HasEnded() const;
    // False when the thread has not finished its work after two minutes. At process exit the system has ended it.
    bool AwaitEnd() const;
};

}  // namespace QUARN
