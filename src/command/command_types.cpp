/*
 * Sorts command types by looking them up in fixed tables. The tables share no entry, so a type is
 * at most one of acquire, release, ordering and transfer. A type in none of them, such as
 * CL_COMMAND_NDRANGE_KERNEL, gets false from each function here, and so does a new type until a
 * table lists it.
 */
#include "command/command_types.h"

#include <CL/cl_d3d10.h>
#include <CL/cl_d3d11.h>
#include <CL/cl_dx9_media_sharing.h>
#include <CL/cl_ext_zorva.h>
#include <CL/cl_gl.h>

#include <algorithm>
#include <span>

namespace QUARN {
namespace {

constexpr cl_command_type kAcquireCommands[] = {
    CL_COMMAND_ACQUIRE_GL_OBJECTS,        CL_COMMAND_ACQUIRE_DX9_MEDIA_SURFACES_KHR,
    CL_COMMAND_ACQUIRE_DX9_OBJECTS_ZORVA, CL_COMMAND_ACQUIRE_D3D10_OBJECTS_KHR,
    CL_COMMAND_ACQUIRE_D3D11_OBJECTS_KHR,
};

constexpr cl_command_type kReleaseCommands[] = {
    CL_COMMAND_RELEASE_GL_OBJECTS,        CL_COMMAND_RELEASE_DX9_MEDIA_SURFACES_KHR,
    CL_COMMAND_RELEASE_DX9_OBJECTS_ZORVA, CL_COMMAND_RELEASE_D3D10_OBJECTS_KHR,
    CL_COMMAND_RELEASE_D3D11_OBJECTS_KHR,
};

// Acquires and releases are left out because IsCommandWithoutGpuWork adds them itself.
// CL_COMMAND_SVM_FREE belongs here, while the SVM copies, fills, maps and unmaps are transfers.
constexpr cl_command_type kOrderingCommands[] = {
    CL_COMMAND_MARKER, CL_COMMAND_BARRIER, CL_COMMAND_MIGRATE_MEM_OBJECTS, CL_COMMAND_SVM_FREE, kCommandWaitForEvents,
};

constexpr cl_command_type kTransferCommands[] = {
    CL_COMMAND_READ_BUFFER,
    CL_COMMAND_WRITE_BUFFER,
    CL_COMMAND_COPY_BUFFER,
    CL_COMMAND_READ_BUFFER_RECT,
    CL_COMMAND_WRITE_BUFFER_RECT,
    CL_COMMAND_COPY_BUFFER_RECT,
    CL_COMMAND_READ_IMAGE,
    CL_COMMAND_WRITE_IMAGE,
    CL_COMMAND_COPY_IMAGE,
    CL_COMMAND_COPY_IMAGE_TO_BUFFER,
    CL_COMMAND_COPY_BUFFER_TO_IMAGE,
    CL_COMMAND_MAP_BUFFER,
    CL_COMMAND_MAP_IMAGE,
    CL_COMMAND_UNMAP_MEM_OBJECT,
    CL_COMMAND_FILL_BUFFER,
    CL_COMMAND_FILL_IMAGE,
    CL_COMMAND_SVM_MEMCPY,
    CL_COMMAND_SVM_MEMFILL,
    CL_COMMAND_SVM_MAP,
    CL_COMMAND_SVM_UNMAP,
};

bool IsOneOf(cl_command_type type, std::span<const cl_command_type> types) {
    return std::ranges::find(types, type) != types.end();
}

}  // namespace

bool IsAcquireCommand(cl_command_type type) { return IsOneOf(type, kAcquireCommands); }

bool IsReleaseCommand(cl_command_type type) { return IsOneOf(type, kReleaseCommands); }

// For 0x120E the first table answers; for CL_COMMAND_ACQUIRE_GL_OBJECTS the second lookup does.
bool IsCommandWithoutGpuWork(cl_command_type type) {
    return IsOneOf(type, kOrderingCommands) || IsAcquireCommand(type) || IsReleaseCommand(type);
}

bool IsMemTransferCommand(cl_command_type type) { return IsOneOf(type, kTransferCommands); }

}  // namespace QUARN
