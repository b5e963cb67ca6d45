#pragma once

#include <CL/cl_gl.h>
#include <windows.h>

#include <memory>

namespace QUARN {

// The OpenGL sync object behind an event, which owns this. The application owns the sync object itself. Any thread
// may ask; each question borrows one of the two OpenGL contexts.
class CGLFence {
public:
    // With the OpenGL context current. Null when the driver has no sync objects or `sync` is none.
    static std::unique_ptr<CGLFence> Create(cl_GLsync sync, HDC deviceContext, HGLRC context, HGLRC alternateContext);

    bool IsValid() const;
    // Also true once the application has deleted the sync object: nothing could end a wait for it then.
    bool IsSignaled() const;

private:
    using IsSyncFunction = unsigned char(WINAPI*)(cl_GLsync sync);
    using GetSyncivFunction = void(WINAPI*)(cl_GLsync sync, cl_GLenum name, int count, int* length, int* values);

    cl_GLsync m_sync = nullptr;
    IsSyncFunction m_glIsSync = nullptr;
    GetSyncivFunction m_glGetSynciv = nullptr;
    HDC m_deviceContext = nullptr;
    HGLRC m_context = nullptr;
    HGLRC m_alternateContext = nullptr;
};

}  // namespace QUARN
