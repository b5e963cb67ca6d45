/*
 * Asks the driver about an OpenGL sync object through entry points looked up at run time. Create
 * stores both, and each later question first makes a context current for its own scope.
 */
#include "command/gl_fence.h"

#include "memory/gl_driver.h"

namespace QUARN {
namespace {

constexpr cl_GLenum kGLSyncStatus = 0x9114;
constexpr int kGLSignaled = 0x9119;

}  // namespace

std::unique_ptr<CGLFence> CGLFence::Create(cl_GLsync sync, HDC deviceContext, HGLRC context, HGLRC alternateContext) {
    auto fence = std::make_unique<CGLFence>();
    fence->m_glIsSync = FindGLFunction<IsSyncFunction>("glIsSync");
    if (!fence->m_glIsSync || !fence->m_glIsSync(sync)) return nullptr;
    fence->m_glGetSynciv = FindGLFunction<GetSyncivFunction>("glGetSynciv");
    if (!fence->m_glGetSynciv) return nullptr;

    fence->m_sync = sync;
    fence->m_deviceContext = deviceContext;
    fence->m_context = context;
    fence->m_alternateContext = alternateContext;
    return fence;
}

bool CGLFence::IsValid() const {
    const CGLContextSwitch current(m_deviceContext, m_context, m_alternateContext);
    return m_glIsSync(m_sync) != 0;
}

bool CGLFence::IsSignaled() const {
    const CGLContextSwitch current(m_deviceContext, m_context, m_alternateContext);
    // Asked first because glGetSynciv on a deleted sync object only raises an OpenGL error and
    // writes nothing: status would stay 0, and a wait for the fence would never end.
    if (!m_glIsSync(m_sync)) return true;
    int length = 0;
    int status = 0;
    m_glGetSynciv(m_sync, kGLSyncStatus, 1, &length, &status);
    return status == kGLSignaled;
}

}  // namespace QUARN
