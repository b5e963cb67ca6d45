// The rules for `cl_mem_flags` and `cl_map_flags`. Only the low 32 bits of a flag word are looked at.
#pragma once

#include <CL/cl.h>

namespace QUARN {

inline constexpr cl_mem_flags kAccessFlags = CL_MEM_READ_WRITE | CL_MEM_WRITE_ONLY | CL_MEM_READ_ONLY;
inline constexpr cl_mem_flags kHostPtrFlags = CL_MEM_USE_HOST_PTR | CL_MEM_ALLOC_HOST_PTR | CL_MEM_COPY_HOST_PTR;
inline constexpr cl_mem_flags kHostAccessFlags = CL_MEM_HOST_WRITE_ONLY | CL_MEM_HOST_READ_ONLY | CL_MEM_HOST_NO_ACCESS;
inline constexpr cl_mem_flags kSvmFlags = CL_MEM_SVM_FINE_GRAIN_BUFFER | CL_MEM_SVM_ATOMICS;

// The flags that make a creation read the application's memory.
inline constexpr cl_mem_flags kHostDataFlags = CL_MEM_USE_HOST_PTR | CL_MEM_COPY_HOST_PTR;

inline constexpr cl_map_flags kMapWriteFlags = CL_MAP_WRITE | CL_MAP_WRITE_INVALIDATE_REGION;

cl_int ValidateBufferMemFlags(cl_mem_flags flags);
cl_int ValidateMemFlags(cl_mem_flags flags);
cl_int ValidateSvmMemFlags(cl_svm_mem_flags flags);
cl_int ValidateSharingMemFlags(cl_mem_flags flags);
cl_int ValidateSubBufferMemFlags(cl_mem_flags flags);
cl_int ValidateChildMemFlags(cl_mem_flags flags);

// A host pointer must be given exactly when the flags ask for one.
cl_int ValidateHostPtr(cl_mem_flags flags, const void* hostPtr);
cl_int ValidateHostPtrFlags(cl_mem_flags flags, const void* hostPtr);

// Whether a child asks for an access, of kernels or of the host, that its parent does not have.
bool WidensAccess(cl_mem_flags parent, cl_mem_flags child);
cl_int ValidateSubBufferFlagsAgainstParent(cl_mem_flags parent, cl_mem_flags child);
cl_int ValidateMemFlagsAgainstParent(cl_mem_flags parent, cl_mem_flags child);

cl_int ValidateMapFlags(cl_mem_flags objectFlags, cl_map_flags mapFlags);

constexpr bool MapsForWriting(cl_map_flags flags) { return (flags & kMapWriteFlags) != 0; }

constexpr bool HostMayRead(cl_mem_flags flags) { return !(flags & (CL_MEM_HOST_WRITE_ONLY | CL_MEM_HOST_NO_ACCESS)); }

constexpr bool HostMayWrite(cl_mem_flags flags) { return !(flags & (CL_MEM_HOST_READ_ONLY | CL_MEM_HOST_NO_ACCESS)); }

constexpr bool IsReadOnly(cl_mem_flags flags) { return (flags & kAccessFlags) == CL_MEM_READ_ONLY; }

constexpr cl_mem_flags ApplyDefaultAccessFlag(cl_mem_flags flags) {
    return (flags & kAccessFlags) ? flags : flags | CL_MEM_READ_WRITE;
}

constexpr cl_mem_flags InheritMemFlags(cl_mem_flags parent, cl_mem_flags child) {
    const auto ownOrInherited = [=](cl_mem_flags group) { return (child & group) ? child & group : parent & group; };
    return (parent & (kHostPtrFlags | kSvmFlags)) | ownOrInherited(kAccessFlags) | ownOrInherited(kHostAccessFlags);
}

}  // namespace QUARN
