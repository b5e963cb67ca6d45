#pragma once

#include <span>
#include <vector>

#include "command/enqueue_call.h"

namespace QUARN {

// What the acquire and release methods of all graphics APIs do alike. The objects' application acquire counts change
// before the command is made, so that two threads cannot both release what was acquired once; the destructor changes
// them back unless the queue accepted the call's command.
class CSharingCommand {
public:
    CSharingCommand(CEnqueueCall& call, cl_command_type type);
    ~CSharingCommand();
    CSharingCommand(const CSharingCommand&) = delete;
    CSharingCommand& operator=(const CSharingCommand&) = delete;

    // An acquire raises the count of each object; a release lowers it and leaves out the objects that are not
    // acquired. The handles must have been validated.
    void ChangeAcquireCounts(std::span<const cl_mem> handles);
    // Makes the call's command and its event, for the objects whose counts changed.
    cl_int Create();

    const std::vector<COCLMemObject*>& Objects() const { return m_objects; }

private:
    CEnqueueCall& m_call;
    const cl_command_type m_type;
    std::vector<COCLMemObject*> m_objects;
};

}  // namespace QUARN
