#pragma once

#include <windows.h>

namespace QUARN {

// Makes an OpenGL context current on this thread until the end of the scope. `alternate`, if any, shares its objects
// and stands in while another thread has `context`.
class [[nodiscard]] CGLContextSwitch {
public:
    CGLContextSwitch(HDC deviceContext, HGLRC context, HGLRC alternate);
    ~CGLContextSwitch();
    CGLContextSwitch(const CGLContextSwitch&) = delete;
    CGLContextSwitch& operator=(const CGLContextSwitch&) = delete;

private:
    const HGLRC m_savedContext;
    const HDC m_savedDeviceContext;
    const HGLRC m_targetContext;
};

}  // namespace QUARN
