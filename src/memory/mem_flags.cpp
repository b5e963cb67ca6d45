/*
 * Decides whether the flag words given to memory, SVM and map calls are acceptable, and picks the
 * OpenCL error if not. The checks of creation flags each build a mask of permitted flags and pass
 * it to Validate, which also refuses contradictory combinations. The masks depend on the device's
 * OpenCL level and on an adapter workaround, so the same word can pass on one device and fail on
 * another. The checks against a parent first validate the child's word alone and then compare the
 * two.
 */
#include "memory/mem_flags.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "shared/source/platform.h"
#include "shared/source/status.h"
#include "windows/headers/os_interface.h"

namespace QUARN {
namespace {

// What a child may not ask for when its parent has the flag on the left.
struct ForbiddenInChild {
    cl_mem_flags parent;
    cl_mem_flags child;
};

// A read-write parent has no row and so limits nothing. A child that names no access matches no
// row either, and CL_MEM_HOST_NO_ACCESS is open to a child of any parent.
constexpr ForbiddenInChild kForbiddenInChild[] = {
    {CL_MEM_WRITE_ONLY, CL_MEM_READ_WRITE | CL_MEM_READ_ONLY},
    {CL_MEM_READ_ONLY, CL_MEM_READ_WRITE | CL_MEM_WRITE_ONLY},
    {CL_MEM_HOST_WRITE_ONLY, CL_MEM_HOST_READ_ONLY},
    {CL_MEM_HOST_READ_ONLY, CL_MEM_HOST_WRITE_ONLY},
    {CL_MEM_HOST_NO_ACCESS, CL_MEM_HOST_READ_ONLY | CL_MEM_HOST_WRITE_ONLY},
};

// The flags are checked ahead of the context, so possibly before the platform has started.
bool HasLevel(OpenCLLevel level) {
    // Until the platform has started, every level counts as reached, so the widest set of flags is
    // accepted.
    return !PlatformInstance.IsInitialized() || PlatformInstance.Device().level >= level;
}

cl_mem_flags HostAccessMask() { return HasLevel(OpenCLLevel::V1_2) ? kHostAccessFlags : 0; }

cl_mem_flags SvmMask() { return OsInterfaceInstance.AdapterInfo().Has(Workaround::NoFineGrainedSvm) ? 0 : kSvmFlags; }

cl_mem_flags AllowedSvmFlags() { return HasLevel(OpenCLLevel::V2_0) ? SvmMask() : 0; }

bool HasOnly(cl_bitfield flags, cl_bitfield allowed) { return (static_cast<uint32_t>(flags) & ~allowed) == 0; }

cl_int Validate(cl_mem_flags flags, cl_mem_flags allowed) {
    if (!HasOnly(flags, allowed)) return CL_INVALID_VALUE;
    // No flag of a group is fine, and so is one; CL_MEM_READ_ONLY with CL_MEM_WRITE_ONLY counts
    // two and fails.
    if (std::popcount(flags & kAccessFlags) > 1 || std::popcount(flags & kHostAccessFlags) > 1) return CL_INVALID_VALUE;
    if ((flags & CL_MEM_USE_HOST_PTR) && (flags & (CL_MEM_ALLOC_HOST_PTR | CL_MEM_COPY_HOST_PTR))) {
        return CL_INVALID_VALUE;
    }
    // Equality holds only when atomics are asked for without the fine-grain flag, which they
    // require.
    if ((flags & kSvmFlags) == CL_MEM_SVM_ATOMICS) return CL_INVALID_VALUE;
    return CL_SUCCESS;
}

}  // namespace

cl_int ValidateBufferMemFlags(cl_mem_flags flags) {
    return Validate(flags, kAccessFlags | kHostPtrFlags | HostAccessMask() | AllowedSvmFlags());
}

cl_int ValidateMemFlags(cl_mem_flags flags) { return Validate(flags, kAccessFlags | kHostPtrFlags | HostAccessMask()); }

cl_int ValidateSvmMemFlags(cl_svm_mem_flags flags) { return Validate(flags, kAccessFlags | AllowedSvmFlags()); }

cl_int ValidateSharingMemFlags(cl_mem_flags flags) { return Validate(flags, kAccessFlags); }

cl_int ValidateSubBufferMemFlags(cl_mem_flags flags) {
    return Validate(flags, kAccessFlags | HostAccessMask() | AllowedSvmFlags());
}

cl_int ValidateChildMemFlags(cl_mem_flags flags) { return Validate(flags, kAccessFlags | HostAccessMask()); }

cl_int ValidateHostPtr(cl_mem_flags flags, const void* hostPtr) {
    // CL_MEM_ALLOC_HOST_PTR is not among these flags, so a pointer given with it alone is refused.
    const bool wanted = (flags & kHostDataFlags) != 0;
    return wanted == (hostPtr != nullptr) ? CL_SUCCESS : CL_INVALID_HOST_PTR;
}

cl_int ValidateHostPtrFlags(cl_mem_flags flags, const void* hostPtr) {
    CL_TRY(ValidateMemFlags(flags));
    return ValidateHostPtr(flags, hostPtr);
}

bool WidensAccess(cl_mem_flags parent, cl_mem_flags child) {
    return std::ranges::any_of(kForbiddenInChild, [=](const ForbiddenInChild& rule) {
        return (parent & rule.parent) && (child & rule.child);
    });
}

cl_int ValidateSubBufferFlagsAgainstParent(cl_mem_flags parent, cl_mem_flags child) {
    CL_TRY(ValidateSubBufferMemFlags(child));
    if (WidensAccess(parent, child)) return CL_INVALID_VALUE;
    // Either SVM flag in the parent is enough for the child to ask for SVM flags.
    return (child & SvmMask()) && !(parent & SvmMask()) ? CL_INVALID_VALUE : CL_SUCCESS;
}

cl_int ValidateMemFlagsAgainstParent(cl_mem_flags parent, cl_mem_flags child) {
    CL_TRY(ValidateChildMemFlags(child));
    if (WidensAccess(parent, child)) return CL_INVALID_VALUE;
    // A parent with SVM flags is refused whatever the child asks for.
    return (parent & SvmMask()) ? CL_INVALID_IMAGE_FORMAT_DESCRIPTOR : CL_SUCCESS;
}

cl_int ValidateMapFlags(cl_mem_flags objectFlags, cl_map_flags mapFlags) {
    const cl_map_flags allowed = CL_MAP_READ | (HasLevel(OpenCLLevel::V1_2) ? kMapWriteFlags : CL_MAP_WRITE);
    if (!HasOnly(mapFlags, allowed)) return CL_INVALID_VALUE;
    // Invalidation stands alone: it already implies writing, and reading contents that may be
    // discarded makes no sense.
    if ((mapFlags & CL_MAP_WRITE_INVALIDATE_REGION) && (mapFlags & (CL_MAP_READ | CL_MAP_WRITE))) {
        return CL_INVALID_VALUE;
    }

    // Malformed flags have been refused by now, so these errors concern the object. Mapping a
    // CL_MEM_HOST_READ_ONLY object for reading and writing passes this line and fails the next.
    if ((mapFlags & CL_MAP_READ) && !HostMayRead(objectFlags)) return CL_INVALID_OPERATION;
    if (MapsForWriting(mapFlags) && !HostMayWrite(objectFlags)) return CL_INVALID_OPERATION;
    return CL_SUCCESS;
}

}  // namespace QUARN
