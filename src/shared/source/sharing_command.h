#pragma once

#include <span>
#include <vector>

#include "command/enqueue_call.h"

namespace QUARN {

// What the acquire and release methods of all graphics APIs do alike. It changes the objects' application acquire
// counts at once, so that two threads cannot both release what was acquired once, and changes them back unless the
// queue accepts the call's command.
class CSharingCommand {
public:
    // A release leaves out the objects that are not acquired. The handles must have been validated.
    CSharingCommand(CEnqueueCall& call, cl_command_type type, std::span<const cl_mem> handles);
    ~CSharingCommand();
    CSharingCommand(const CSharingCommand&) = delete;
    CSharingCommand& operator=(const CSharingCommand&) = delete;

    // Makes the call's command and its event.
    cl_int Create();

    const std::vector<COCLMemObject*>& Objects() const { return m_objects; }

private:
    CEnqueueCall& m_call;
    const cl_command_type m_type;
    std::vector<COCLMemObject*> m_objects;
};

}  // namespace QUARN
