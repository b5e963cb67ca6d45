// The simulated OpenGL driver, as tests see it. The runtime finds it as "opengl32.dll". All contexts that a test makes
// have one set of object names. Any thread may call anything here.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "memory/gl_driver_interface.h"
#include "sim/graphics/subresource.h"

#pragma GCC visibility push(default)
namespace sim::graphics {

// What a context says about its driver.
struct GLDriverTraits {
    std::string vendor = "Zorva";
    std::string version = "4.0";
    std::string extensions = "GL_ARB_sync GL_ARB_texture_rectangle";
    std::string missingFunction;
    bool sharesLists = true;
};

// An application's window and context. It is not current at first.
class GLWindow {
public:
    explicit GLWindow(const GLDriverTraits& traits = {});
    ~GLWindow();
    GLWindow(const GLWindow&) = delete;
    GLWindow& operator=(const GLWindow&) = delete;

    HDC DeviceContext() const { return m_deviceContext; }
    HGLRC Context() const { return m_context; }
    bool IsSharedWithOpenCL() const;
    // The window's own context included.
    int CountContexts() const;
    QUARN::CGLDriverHandles DriverHandles() const;

private:
    HDC m_deviceContext;
    HGLRC m_context;
};

struct GLBufferShape {
    uint32_t size = 0;
    uint32_t offset = 0;  // inside its allocation
    bool inSystemMemory = false;
};

// Of a texture of any target, or of a renderbuffer.
struct GLImageShape {
    QUARN::GLTarget target = QUARN::GLTarget::Texture2D;
    QUARN::GLFormat format = QUARN::GLFormat::Rgba8Uint;
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 1;
    uint32_t layers = 1;
    uint32_t levels = 1;
    uint32_t samples = 1;
    bool hasControlSurface = false;
};

// A buffer, texture or renderbuffer.
class GLObject {
public:
    explicit GLObject(const GLBufferShape& shape);
    explicit GLObject(const GLImageShape& shape);
    ~GLObject();

    cl_GLuint Name() const;

    // OpenGL work, which waits for OpenCL's last release and for nothing else.
    Contents Read(Subresource part = {}) const;
    void Write(const Contents& contents, Subresource part = {});
    // Moves the contents of a buffer to new storage, as a driver may while OpenCL has not acquired it.
    void MoveBuffer(const GLBufferShape& shape);

    int CountAcquires() const;
    int CountReleases() const;
    // `change` may alter the answer of each acquire from now on, and makes it fail by returning false.
    void ChangeBufferAnswers(std::function<bool(QUARN::CGLSharedBufferInfo&)> change);
    void ChangeImageAnswers(std::function<bool(QUARN::CGLSharedTextureInfo&)> change);

    struct State;

private:
    std::unique_ptr<State> m_state;
};

class GLFence {
public:
    GLFence();
    ~GLFence();
    GLFence(const GLFence&) = delete;
    GLFence& operator=(const GLFence&) = delete;

    cl_GLsync Handle() { return reinterpret_cast<cl_GLsync>(this); }
    void Signal() { m_signaled = true; }
    // The driver's answer to a query of the status.
    bool Look() {
        ++m_looks;
        return m_signaled;
    }
    int CountLooks() const { return m_looks; }

private:
    std::atomic<bool> m_signaled = false;
    std::atomic<int> m_looks = 0;
};

}  // namespace sim::graphics
#pragma GCC visibility pop
