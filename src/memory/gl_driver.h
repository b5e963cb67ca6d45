// The runtime's calls into the OpenGL driver.
#pragma once

#include <string_view>

#include "memory/gl_context_switch.h"
#include "memory/gl_driver_interface.h"
#include "shared/source/context.h"

namespace QUARN {

// These need a current OpenGL context.
template <typename Function>
Function FindGLFunction(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(wglGetProcAddress(name)));
}
bool IsZorvaGLDriver();
bool HasGLExtension(std::string_view name);

bool GLSupportsTextureRectangle(const ContextPropertyRecord& properties);

// Makes the application's OpenGL context current or, while another thread holds that, the context's private one.
inline CGLContextSwitch SwitchToGLContext(const COCLContext& context) {
    return CGLContextSwitch(context.Properties().glDeviceContext, context.Properties().glContext,
                            context.PrivateGLContext());
}

// The driver's acquire and release for one kind of object. Once found, they work without a current context.
template <typename Info>
class CGLSharingCalls {
public:
    bool Find(const char* acquireName, const char* releaseName) {
        m_acquire = FindGLFunction<GLSharingFunction<Info>>(acquireName);
        m_release = FindGLFunction<GLSharingFunction<Info>>(releaseName);
        return m_acquire && m_release;
    }

    bool Acquire(const COCLContext& context, Info& info) const { return Call(m_acquire, context, info); }
    bool Release(const COCLContext& context, Info info) const { return Call(m_release, context, info); }

private:
    static bool Call(GLSharingFunction<Info> function, const COCLContext& context, Info& info) {
        const ContextPropertyRecord& properties = context.Properties();
        return function(properties.glDeviceContext, properties.glContext, context.PrivateGLContext(), &info) == 1;
    }

    GLSharingFunction<Info> m_acquire = nullptr;
    GLSharingFunction<Info> m_release = nullptr;
};

}  // namespace QUARN
