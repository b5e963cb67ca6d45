/*
 * Identifies the OpenGL driver by its strings and switches its sharing state for an application's
 * context on and off. EnableGLSharing and WithdrawGLSharing are counterparts that both go through
 * SetSharedState, and each makes the context current first because the lookups depend on it.
 */
#include "memory/gl_driver.h"

#include "shared/source/text.h"

namespace QUARN {
namespace {

// Null when the driver does not answer.
const char* GetGLString(GLStringName name) {
    const auto getString = FindGLFunction<GLGetStringFunction>("glGetString");
    return getString ? getString(name) : nullptr;
}

// Framebuffer objects are part of OpenGL from version 3 on.
bool HasFramebufferObjects() {
    const char* version = GetGLString(GLStringName::Version);
    // A version such as "4.6" passes on its first character, while "2.1" needs the extension.
    return version && (version[0] >= '3' || HasGLExtension("GL_EXT_framebuffer_object"));
}

bool SetSharedState(const ContextPropertyRecord& record, bool enable, CGLDriverHandles* handles) {
    const auto set = FindGLFunction<GLSetSharedStateFunction>("wglSetSharedOCLContextStateZORVA");
    // A driver without this entry point counts as a refusal, which makes EnableGLSharing return
    // false.
    return set && set(record.glDeviceContext, record.glContext, enable, handles);
}

}  // namespace

bool IsZorvaGLDriver() {
    const char* vendor = GetGLString(GLStringName::Vendor);
    return vendor && std::string_view(vendor) == "Zorva";
}

bool HasGLExtension(std::string_view name) {
    const char* extensions = GetGLString(GLStringName::Extensions);
    return extensions && Contains(extensions, name);
}

bool GLSupportsTextureRectangle(const ContextPropertyRecord& properties) {
    const CGLContextSwitch current(properties.glDeviceContext, properties.glContext, nullptr);
    return HasGLExtension("GL_ARB_texture_rectangle");
}

bool EnableGLSharing(ContextPropertyRecord& record) {
    const CGLContextSwitch current(record.glDeviceContext, record.glContext, nullptr);
    // Checked before the private entry point is looked up, so another vendor's driver is turned
    // down without that call.
    if (!IsZorvaGLDriver() || !HasFramebufferObjects()) return false;

    CGLDriverHandles handles{};
    // The handles are requested only if the record wants them; otherwise the driver gets null and
    // the record receives the zeros from the initialization above.
    if (!SetSharedState(record, true, record.wantsGLSharingData ? &handles : nullptr)) return false;
    record.glDriverDevice = handles.device;
    record.glDriverContext = handles.context;
    return true;
}

// The entry point cannot be looked up without a current context.
void WithdrawGLSharing(const ContextPropertyRecord& record) {
    const CGLContextSwitch current(record.glDeviceContext, record.glContext, nullptr);
    SetSharedState(record, false, nullptr);
}

}  // namespace QUARN
