// Windows, contexts and fences, and the functions that the library exports or hands out by name.

#include <algorithm>
#include <bit>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "sim/graphics/gl_driver.h"
#include "sim/graphics/kernel_device.h"

// Keeps the live contexts and fences in tables behind one mutex, with a current context for each
// thread, and answers WGL and GL calls from them. A GLWindow makes a kernel context, then the
// HDC__ that carries the driver's answers, then a context on it. With a context current, a caller
// fetches functions by name, marks a context as shared through SetSharedState and ties a private
// context to it with wglShareLists. IsSharingContext checks that mark and that tie before a buffer
// or image changes hands.
struct HDC__ {
    sim::graphics::GLDriverTraits traits;
    QUARN::CGLDriverHandles handles;
};

struct HGLRC__ {
    HDC window = nullptr;
    HGLRC sharesListsWith = nullptr;
    bool isCurrent = false;
    bool sharedWithOpenCL = false;
};

namespace sim::graphics {

using namespace QUARN;

// It is not recursive, so a function that holds it must not call another that takes it.
std::mutex GLMutex;

namespace {

// A context that the runtime leaves for the end of the process is deleted after the static objects here.
auto& contexts = *new std::map<HGLRC, std::unique_ptr<HGLRC__>>;
// Holds bare addresses and owns nothing: a GLFence enters and removes itself. A handle is looked
// up here before it is used as a pointer.
auto& fences = *new std::set<const void*>;
thread_local HGLRC currentContext = nullptr;

// Needs no lock: the context is this thread's own, and its window's traits do not change once
// made. The strings live as long as the HDC__.
const char* WINAPI GetString(GLStringName name) {
    if (!currentContext) return nullptr;
    const GLDriverTraits& traits = currentContext->window->traits;
    switch (name) {
    case GLStringName::Vendor: return traits.vendor.c_str();
    case GLStringName::Version: return traits.version.c_str();
    default: return traits.extensions.c_str();
    }
}

BOOLEAN WINAPI IsSync(cl_GLsync sync) {
    const std::lock_guard lock(GLMutex);
    return currentContext && fences.contains(sync);
}

// A query that is refused leaves `values` and `length` as they were. The lock is held during Look,
// so the fence cannot finish its destructor meanwhile.
void WINAPI GetSynciv(cl_GLsync sync, cl_GLenum name, int count, int* length, int* values) {
    constexpr cl_GLenum kSyncStatus = 0x9114;
    constexpr int kUnsignaled = 0x9118;
    constexpr int kSignaled = 0x9119;
    const std::lock_guard lock(GLMutex);
    if (!currentContext || !fences.contains(sync) || name != kSyncStatus || count < 1) return;
    *values = reinterpret_cast<GLFence*>(sync)->Look() ? kSignaled : kUnsignaled;
    if (length) *length = 1;
}

BOOLEAN WINAPI SetSharedState(HDC window, HGLRC context, BOOL enable, CGLDriverHandles* handles) {
    const std::lock_guard lock(GLMutex);
    // The lookup comes first, so a null or deleted handle is not dereferenced.
    if (!contexts.contains(context) || context->window != window) return FALSE;
    context->sharedWithOpenCL = enable;
    // Filled in when sharing is switched off as well.
    if (handles) *handles = window->handles;
    return TRUE;
}

}  // namespace

// The tie has a direction: `privateContext` must have been the target of wglShareLists and
// `context` its source. Swapped handles fail.
bool IsSharingContext(HDC window, HGLRC context, HGLRC privateContext) {
    return contexts.contains(context) && contexts.contains(privateContext) && context->window == window &&
           context->sharedWithOpenCL && privateContext->sharesListsWith == context;
}

GLWindow::GLWindow(const GLDriverTraits& traits) {
    const KernelDevice& device = KernelDevice::Get();
    D3DKMT_CREATECONTEXT create{.hDevice = device.Handle(), .ClientHint = D3DKMT_CLIENTHINT_OPENGL};
    // Comes before the HDC__ because it fills in create.hContext. It throws on failure, when
    // nothing has been allocated yet that would need freeing.
    device.Call("D3DKMTCreateContext", create);
    m_deviceContext = new HDC__{traits, {device.Handle(), create.hContext}};
    m_context = wglCreateContext(m_deviceContext);
}

GLWindow::~GLWindow() {
    wglDeleteContext(m_context);
    D3DKMT_DESTROYCONTEXT destroy{m_deviceContext->handles.context};
    // Call would throw out of a destructor, so a failure is ignored here.
    KernelDevice::Get().TryCall("D3DKMTDestroyContext", &destroy);
    delete m_deviceContext;
}

bool GLWindow::IsSharedWithOpenCL() const {
    const std::lock_guard lock(GLMutex);
    return m_context->sharedWithOpenCL;
}

int GLWindow::CountContexts() const {
    const std::lock_guard lock(GLMutex);
    return std::ranges::count_if(contexts, [&](const auto& entry) { return entry.first->window == m_deviceContext; });
}

CGLDriverHandles GLWindow::DriverHandles() const { return m_deviceContext->handles; }

GLFence::GLFence() {
    const std::lock_guard lock(GLMutex);
    fences.insert(this);
}

GLFence::~GLFence() {
    const std::lock_guard lock(GLMutex);
    fences.erase(this);
}

}  // namespace sim::graphics

using namespace sim::graphics;

// The handler around the whole body turns a failed allocation into a null handle, so no exception
// crosses the WINAPI boundary.
HGLRC WINAPI wglCreateContext(HDC window) try {
    if (!window) return nullptr;
    const std::lock_guard lock(GLMutex);
    auto context = std::make_unique<HGLRC__>(window);
    // The key is the object's own address. std::move is only a cast, so context.get() still gives
    // that address, whichever argument is evaluated first.
    return contexts.emplace(context.get(), std::move(context)).first->first;
} catch (const std::bad_alloc&) {
    return nullptr;
}

BOOL WINAPI wglDeleteContext(HGLRC context) {
    // Must come before the lock, which wglMakeCurrent takes itself. If `isCurrent` is still set
    // afterwards, another thread has the context, and the call fails and keeps it.
    if (context == currentContext) wglMakeCurrent(nullptr, nullptr);
    const std::lock_guard lock(GLMutex);
    return contexts.contains(context) && !context->isCurrent && contexts.erase(context);
}

BOOL WINAPI wglShareLists(HGLRC source, HGLRC target) {
    const std::lock_guard lock(GLMutex);
    // Only the source's window decides whether its driver shares lists.
    if (!contexts.contains(source) || !contexts.contains(target) || !source->window->traits.sharesLists) return FALSE;
    target->sharesListsWith = source;
    return TRUE;
}

HGLRC WINAPI wglGetCurrentContext() { return currentContext; }

HDC WINAPI wglGetCurrentDC() { return currentContext ? currentContext->window : nullptr; }

// A context is current on at most one thread. A failed call leaves this thread without one.
BOOL WINAPI wglMakeCurrent(HDC window, HGLRC context) {
    const std::lock_guard lock(GLMutex);
    // Let go before the checks, so that making the same context current again finds `isCurrent`
    // false and succeeds. After this, a set flag means another thread.
    if (currentContext) std::exchange(currentContext, nullptr)->isCurrent = false;
    if (!context) return TRUE;
    if (!contexts.contains(context) || context->window != window || context->isCurrent) return FALSE;
    context->isCurrent = true;
    currentContext = context;
    return TRUE;
}

PROC WINAPI wglGetProcAddress(LPCSTR name) {
    // The casts drop the signatures, so a caller must cast each pointer back to the right one.
    // ReleaseImage serves both textures and renderbuffers.
    static const std::pair<std::string_view, PROC> kFunctions[] = {
        {"glGetString", std::bit_cast<PROC>(&GetString)},
        {"glIsSync", std::bit_cast<PROC>(&IsSync)},
        {"glGetSynciv", std::bit_cast<PROC>(&GetSynciv)},
        {"wglSetSharedOCLContextStateZORVA", std::bit_cast<PROC>(&SetSharedState)},
        {"wglAcquireSharedBufferZORVA", std::bit_cast<PROC>(&AcquireBuffer)},
        {"wglReleaseSharedBufferZORVA", std::bit_cast<PROC>(&ReleaseBuffer)},
        {"wglAcquireSharedTextureZORVA", std::bit_cast<PROC>(&AcquireTexture)},
        {"wglReleaseSharedTextureZORVA", std::bit_cast<PROC>(&ReleaseImage)},
        {"wglAcquireSharedRenderBufferZORVA", std::bit_cast<PROC>(&AcquireRenderbuffer)},
        {"wglReleaseSharedRenderBufferZORVA", std::bit_cast<PROC>(&ReleaseImage)},
    };
    // Without a current context no name is found. `missingFunction` hides one function, as if the
    // driver lacked it.
    if (!currentContext || currentContext->window->traits.missingFunction == name) return nullptr;
    for (const auto& [functionName, function] : kFunctions) {
        if (functionName == name) return function;
    }
    return nullptr;
}
