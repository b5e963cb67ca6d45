/*
 * Binds an OpenGL context in the constructor and puts the thread's former one back in the
 * destructor, which makes no call when the target was current from the start.
 */
#include "memory/gl_context_switch.h"

namespace QUARN {

CGLContextSwitch::CGLContextSwitch(HDC deviceContext, HGLRC context, HGLRC alternate)
    : m_savedContext(wglGetCurrentContext()), m_savedDeviceContext(wglGetCurrentDC()), m_targetContext(context) {
    if (!deviceContext || !context) return;
    // The alternate shares its objects with `context`, so a thread that has either one current
    // needs no switch.
    if (m_savedContext && (m_savedContext == context || m_savedContext == alternate)) return;
    if (wglMakeCurrent(deviceContext, context) || !alternate) return;
    while (!wglMakeCurrent(deviceContext, alternate)) Sleep(0);
}

CGLContextSwitch::~CGLContextSwitch() {
    if (m_savedContext != m_targetContext) wglMakeCurrent(m_savedDeviceContext, m_savedContext);
}

}  // namespace QUARN
