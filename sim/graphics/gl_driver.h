// What the two halves of the OpenGL driver share.
#pragma once

#include <mutex>

#include "sim/graphics/opengl.h"

namespace sim::graphics {

// Guards all of the driver's tables.
extern std::mutex GLMutex;

// Whether the three handles are those that the runtime must pass for a shared context. The caller holds GLMutex.
bool IsSharingContext(HDC deviceContext, HGLRC context, HGLRC privateContext);

BOOLEAN WINAPI AcquireBuffer(HDC, HGLRC, HGLRC, QUARN::CGLSharedBufferInfo* info);
BOOLEAN WINAPI ReleaseBuffer(HDC, HGLRC, HGLRC, QUARN::CGLSharedBufferInfo* info);
BOOLEAN WINAPI AcquireTexture(HDC, HGLRC, HGLRC, QUARN::CGLSharedTextureInfo* info);
BOOLEAN WINAPI AcquireRenderbuffer(HDC, HGLRC, HGLRC, QUARN::CGLSharedTextureInfo* info);
BOOLEAN WINAPI ReleaseImage(HDC, HGLRC, HGLRC, QUARN::CGLSharedTextureInfo* info);

}  // namespace sim::graphics
