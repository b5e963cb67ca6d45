/*
 * Shares the storage of an OpenGL buffer with OpenCL. Creation looks up the driver's calls,
 * acquires the buffer once to learn its size, and ends in CloseAfterCreation. Each later acquire
 * goes through OpenSharedResource, which either wraps system memory or opens the driver's shared
 * resource, and ReturnSharedResource gives the buffer back by name.
 */
#include "memory/gl_buffer.h"

#include <utility>

#include "command/command_descriptor.h"
#include "windows/headers/os_interface.h"

namespace QUARN {

COCLGLBuffer::COCLGLBuffer(COCLContext& context) : COCLBuffer(context, SharingKind::OpenGL) { m_nativelyShared = true; }

cl_int COCLGLBuffer::InitFromGLBuffer(cl_mem_flags flags, cl_GLuint name) {
    // Stays in scope for the whole function because Find looks up entry points, which needs a
    // current context. The later acquires and releases reuse the pointers found here.
    const CGLContextSwitch current = SwitchToGLContext(Context());
    if (!m_driver.Find("wglAcquireSharedBufferZORVA", "wglReleaseSharedBufferZORVA")) return CL_INVALID_CONTEXT;

    CGLSharedBufferInfo info{.name = name};
    if (!m_driver.Acquire(Context(), info)) return info.outOfResources ? CL_OUT_OF_RESOURCES : CL_INVALID_GL_OBJECT;
    if (info.size == 0) return CL_INVALID_GL_OBJECT;
    // A buffer in system memory has no resource to open, so creation takes just its size; the
    // wrapping happens in OpenSharedResource.
    if (!info.systemMemory && !OpenResource(info)) {
        return NotifyContext("Open device OGL resource failure.", CL_INVALID_GL_OBJECT);
    }
    m_name = name;
    SetBufferAttributes(flags, info.size);
    return CloseAfterCreation(CL_SUCCESS);
}

void COCLGLBuffer::InheritSharing(const COCLMemObject& parent) { parent.GetGLObjectInfo(nullptr, &m_name); }

cl_int COCLGLBuffer::GetGLObjectInfo(cl_gl_object_type* type, cl_GLuint* name) const {
    if (type) *type = CL_GL_OBJECT_BUFFER;
    if (name) *name = m_name;
    return CL_SUCCESS;
}

cl_int COCLGLBuffer::OpenSharedResource() {
    CGLSharedBufferInfo info{.name = m_name};
    if (!m_driver.Acquire(Context(), info)) return CL_INVALID_GL_OBJECT;
    const bool sameSize = info.size == m_allocationSize;

    // Becomes null when the storage is not in system memory, so no pointer from an earlier cycle
    // survives a move.
    m_hostPtr = static_cast<std::byte*>(info.systemMemory);
    if (info.systemMemory) return sameSize ? WrapSystemMemory(info.systemMemory) : CL_INVALID_GL_OBJECT;
    if (!OpenResource(info) || !sameSize) return OpenResourceFailed(CL_INVALID_GL_OBJECT);
    return MapRes32bitAlias(*Description()) ? CL_SUCCESS : CL_INVALID_GL_OBJECT;
}

cl_int COCLGLBuffer::WrapSystemMemory(void* memory) {
    CDevResource wrapped;
    wrapped.hostPointer = memory;
    if (!OsInterfaceInstance.AllocateDevBufferResource(wrapped, m_allocationSize, kSystemMemoryBuffer,
                                                       LumoUsage::Buffer)) {
        return OutOfDeviceMemory();
    }
    m_previousDescription = std::exchange(m_resource.description, ReplaceAllocation(m_resource, std::move(wrapped)));
    // ReturnSharedResource passes this handle to the driver, where 0 stands for system memory; a
    // handle left from an earlier cycle would name the wrong storage.
    m_sharedHandle = 0;
    m_offset = 0;
    return CL_SUCCESS;
}

bool COCLGLBuffer::OpenResource(const CGLSharedBufferInfo& info) {
    LumoResourcePtr description = OpenSharedAllocation(info.shareHandle);
    if (!description) return false;
    // The replaced description is kept for one more replacement, and the one kept before it is let
    // go here.
    m_previousDescription = std::exchange(m_resource.description, std::move(description));
    m_offset = info.offset;
    return true;
}

cl_int COCLGLBuffer::ReturnSharedResource(const CCommandDescriptor& command) {
    const CGLSharedBufferInfo info{
        .name = m_name, .shareHandle = m_sharedHandle, .syncRecord = command.syncRecord.get()};
    return m_driver.Release(Context(), info) ? CL_SUCCESS : CL_INVALID_GL_OBJECT;
}

}  // namespace QUARN
