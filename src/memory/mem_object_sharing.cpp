// The acquire cycle that all objects shared with a graphics API go through.

#include <utility>

#include "memory/mem_object.h"
#include "shared/source/context.h"
#include "windows/headers/os_interface.h"

namespace QUARN {

// A failed opening still counts, because the application's release will follow all the same; the next acquire tries
// again.
cl_int COCLMemObject::AcquireResource() {
    if (!IsShared()) return CL_INVALID_MEM_OBJECT;
    if (m_parent) {
        const cl_int code = m_parent->AcquireResource();
        return code != CL_SUCCESS && m_sharing == SharingKind::OpenGL ? CL_INVALID_GL_OBJECT : code;
    }

    const CScopedLock lock(m_lock);
    ++m_sharedAcquireCount;
    if (m_sharedResourceOpen) return CL_SUCCESS;
    CL_TRY(OpenSharedResource());
    m_sharedResourceOpen = true;
    return CL_SUCCESS;
}

cl_int COCLMemObject::ReleaseResource(const CCommandDescriptor& command) {
    if (!IsShared()) return CL_INVALID_MEM_OBJECT;
    if (m_parent) return m_parent->ReleaseResource(command);

    const CScopedLock lock(m_lock);
    return ReturnSharedResource(command);
}

void COCLMemObject::RetireRelease() {
    if (m_parent) return m_parent->RetireRelease();

    const CScopedLock lock(m_lock);
    if (m_sharedAcquireCount == 0 || --m_sharedAcquireCount != 0) return;
    m_sharedResourceOpen = false;
    CloseSharedResource();
}

void COCLMemObject::AddPendingRelease(const PendingRelease& release) {
    const CScopedLock lock(m_lock);
    m_pendingReleases.push_back(release);
}

void COCLMemObject::RemovePendingRelease(const CSyncObjectRecord& record) {
    const CScopedLock lock(m_lock);
    std::erase_if(m_pendingReleases, [&](const PendingRelease& release) { return release.record.get() == &record; });
}

std::optional<COCLMemObject::PendingRelease> COCLMemObject::OldestPendingRelease() const {
    const CScopedLock lock(m_lock);
    if (m_pendingReleases.empty()) return std::nullopt;
    return m_pendingReleases.front();
}

LumoResourcePtr COCLMemObject::ReplaceAllocation(CDevResource& record, CDevResource fresh) {
    std::swap<CDevResourceState>(record, fresh);
    return std::move(fresh.description);
}

LumoResourcePtr COCLMemObject::OpenAllocation(CDevResource& record, uint32_t shareHandle) {
    CDevResource opened;
    opened.globalShareHandle = shareHandle;
    return OsInterfaceInstance.OpenDevResource(opened) ? ReplaceAllocation(record, std::move(opened)) : nullptr;
}

LumoResourcePtr COCLMemObject::OpenSharedAllocation(uint32_t shareHandle) {
    m_sharedHandle = shareHandle;
    return OpenAllocation(m_resource, shareHandle);
}

void COCLMemObject::CloseSharedResource() {
    UnmapRes32bitAlias();
    FreeAllocation();
}

bool COCLMemObject::FreeAllocation() {
    if (m_resource.lockState == LockState::Locked) OsInterfaceInstance.UnlockDevResource(m_resource);
    return OsInterfaceInstance.FreeDevResource(m_resource);
}

bool COCLMemObject::MapRes32bitAlias(const LumoResourceInfo& description) {
    return !Context().Device().SupportsSvm() ||
           OsInterfaceInstance.OCLRes32bitAlias(m_resource, LumoResGetAllocationSize(description), nullptr);
}

void COCLMemObject::UnmapRes32bitAlias() {
    const bool mayHaveAlias = m_type == CL_MEM_OBJECT_BUFFER && Context().Device().SupportsSvm();
    if (mayHaveAlias && m_resource.IsAllocated()) OsInterfaceInstance.OCLRes32bitAlias(m_resource, 0, nullptr);
}

}  // namespace QUARN
