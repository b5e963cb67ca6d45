// Buffers, textures and renderbuffers, and the private entry points through which OpenCL borrows them.

#include <algorithm>
#include <map>
#include <optional>

#include "shared/source/aligned_block.h"
#include "shared/source/unique_handle.h"
#include "sim/graphics/gl_driver.h"
#include "sim/graphics/surface.h"
#include "windows/headers/sync_object_record.h"

namespace sim::graphics {

using namespace QUARN;

// Keeps buffers and images under OpenGL names and lends their storage to OpenCL. A GLObject builds
// its State, with system memory or a Surface behind it, and then enters it in the table. An
// acquire finds it there under GLMutex, checks the contexts and fills in handles and layout; a
// release leaves a duplicate of the caller's event. Read and Write wait for that event before they
// touch the storage.
struct GLObject::State {
    cl_GLuint name = 0;
    // Empty for a plain buffer. A buffer texture has both this and `buffer`, and AcquireBuffer
    // refuses it for that reason.
    std::optional<GLImageShape> image;

    // Of a buffer, and of the buffer behind a buffer texture.
    std::optional<GLBufferShape> buffer;
    // AllocateBuffer sets either this or `surface`, not both.
    AlignedBlock systemMemory;

    std::optional<Surface> surface;
    // Only its share handle is lent out; Read and Write do not touch it.
    std::optional<Surface> controlSurface;

    // Both hooks run while GLMutex is held, so they must not call anything that takes it, such as
    // CountAcquires.
    std::function<bool(CGLSharedBufferInfo&)> changeBufferAnswer;
    std::function<bool(CGLSharedTextureInfo&)> changeImageAnswer;
    int acquires = 0;
    int releases = 0;
    // Set when the GPU has passed OpenCL's last release.
    std::shared_ptr<void> releaseEvent;

    // For system memory this is 0, and a release of such a buffer must pass 0 back.
    uint32_t ShareHandle() const { return surface ? surface->ShareHandle() : 0; }
    void AllocateBuffer(const GLBufferShape& shape);
    void WaitForRelease() const;
};

namespace {

// Zeroed and page-aligned, as a graphics driver's system memory is.
AlignedBlock AllocateZeroedPages(size_t size) {
    // The block keeps the alignment too, since memory from an aligned new has to go back through
    // the matching delete. A failed allocation gives an empty block, not an exception.
    const std::align_val_t alignment{kPageSize};
    AlignedBlock block(static_cast<std::byte*>(::operator new(size, alignment, std::nothrow)), {alignment});
    if (block) std::memset(block.get(), 0, size);
    return block;
}

// `bytes` is the size of a stored pixel, so Rgb8 takes 4. `surfaceFormat` is only reported to
// OpenCL; the Surface is made from the size.
struct FormatRow {
    GLFormat format;
    uint32_t bytes;
    uint32_t surfaceFormat;
};

constexpr FormatRow kFormats[] = {
    {GLFormat::Rgba, 4, 0x0C7},
    {GLFormat::Rgb8, 4, 0x0C7},
    {GLFormat::Rgba8, 4, 0x0C7},
    {GLFormat::Bgra, 4, 0x0C0},
    {GLFormat::Srgb8Alpha8, 4, 0x0C8},
    {GLFormat::Rgba16, 8, 0x080},
    {GLFormat::Rgba16Float, 8, 0x084},
    {GLFormat::Rgba32Float, 16, 0x000},
    {GLFormat::R32Float, 4, 0x0D8},
    {GLFormat::Rgba8Uint, 4, 0x0CB},
    {GLFormat::Rgba16Uint, 8, 0x083},
    {GLFormat::Rgba32Uint, 16, 0x002},
    {GLFormat::Rgba8Int, 4, 0x0CA},
    {GLFormat::Rgba16Int, 8, 0x082},
    {GLFormat::Rgba32Int, 16, 0x001},
    {GLFormat::Depth16, 2, 0x10A},
    {GLFormat::Depth32Float, 4, 0x0D8},
    {GLFormat::Depth24Stencil8, 4, 0x0D9},
    // The stencil has a surface of its own, which OpenCL never sees.
    {GLFormat::Depth32FloatStencil8, 4, 0x0D8},
};

// A buffer texture does not start its buffer.
constexpr uint32_t kBufferTextureOffset = 256;

// The states belong to their GLObjects, which remove the entries before they free them.
std::map<cl_GLuint, GLObject::State*> objects;
// Counted up before use, so the first name is 1, and a destroyed object's name is not handed out
// again.
cl_GLuint lastName = 0;

// There is no test for a missing row: a format must be in kFormats before an image can use it.
const FormatRow& RowOf(GLFormat format) { return *std::ranges::find(kFormats, format, &FormatRow::format); }

LumoResourceType ResourceTypeOf(GLTarget target) {
    switch (target) {
    case GLTarget::Texture1D: return LumoResourceType::Texture1D;
    case GLTarget::Texture3D: return LumoResourceType::Texture3D;
    case GLTarget::CubeMap: return LumoResourceType::Cube;
    default: return LumoResourceType::Texture2D;  // 1D arrays too
    }
}

// Called last in the constructors, because from here on another thread may acquire the object.
void Register(GLObject::State& state) {
    const std::lock_guard lock(GLMutex);
    state.name = ++lastName;
    objects.emplace(state.name, &state);
}

// Runs `body` on the object that `info` names, if there is one and the contexts are right.
template <typename Body>
BOOLEAN WithObject(HDC window, HGLRC context, HGLRC privateContext, cl_GLuint name, Body&& body) {
    // Held while `body` runs, so that neither the object nor the contexts can go away under it.
    const std::lock_guard lock(GLMutex);
    const auto found = objects.find(name);
    return IsSharingContext(window, context, privateContext) && found != objects.end() && body(*found->second);
}

BOOLEAN AcquireImage(HDC window, HGLRC context, HGLRC privateContext, CGLSharedTextureInfo& info, bool isRenderbuffer) {
    return WithObject(window, context, privateContext, info.name, [&](GLObject::State& object) {
        if (!object.image || (object.image->target == GLTarget::Renderbuffer) != isRenderbuffer) return false;
        const GLImageShape& shape = *object.image;
        // None accepts whatever target the object has; another value must match exactly.
        if (info.target != GLTarget::None && info.target != shape.target) return false;

        // Counted before the hook is asked, so an acquire that the hook refuses counts too.
        ++object.acquires;
        info.shareHandle = object.ShareHandle();
        info.format = shape.format;
        // In OpenGL, Bgra is an order of channels in pixel data and not a sized internal format,
        // so Rgba8 stands here while `format` keeps the order.
        info.internalFormat = shape.format == GLFormat::Bgra ? GLFormat::Rgba8 : shape.format;
        info.surfaceFormat = RowOf(shape.format).surfaceFormat;
        info.isCubeMap = shape.target == GLTarget::CubeMap;
        info.sampleCount = shape.samples;
        // Without a control surface the field stays as the caller set it, and so do the buffer
        // fields below for an image without a buffer.
        if (object.controlSurface) info.mcsShareHandle = object.controlSurface->ShareHandle();
        if (object.buffer) {
            info.bufferWidth = shape.width;
            // A buffer texture is a single row, so its pitch is the buffer's whole size in bytes.
            info.bufferRowPitch = object.buffer->size;
            info.bufferOffset = object.buffer->offset;
        }
        // The hook comes last, so it sees the finished answer and may change all of it.
        return !object.changeImageAnswer || object.changeImageAnswer(info);
    });
}

// It runs before the runtime submits the release, so it must not wait.
template <typename Info>
BOOLEAN Release(HDC window, HGLRC context, HGLRC privateContext, const Info& info) {
    return WithObject(window, context, privateContext, info.name, [&](GLObject::State& object) {
        // It must be the handle that the object has now, so a release has to come before
        // MoveBuffer replaces the storage.
        if (info.shareHandle != object.ShareHandle()) return false;
        HANDLE event = nullptr;
        // The object needs a handle of its own, since the caller may close the one in the record.
        // If this fails, the earlier event and the count stay as they were.
        if (!info.syncRecord || !DuplicateHandle(GetCurrentProcess(), info.syncRecord->event, GetCurrentProcess(),
                                                 &event, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
            return false;
        }
        object.releaseEvent = UniqueHandle(event);
        ++object.releases;
        return true;
    });
}

}  // namespace

// The old contents are lost. Once the object is registered, the caller must hold GLMutex.
void GLObject::State::AllocateBuffer(const GLBufferShape& shape) {
    buffer = shape;
    systemMemory = shape.inSystemMemory ? AllocateZeroedPages(shape.size) : nullptr;
    // A buffer that moves to system memory must not keep a surface, or it would still give out a
    // share handle.
    surface.reset();
    // Also reached when system memory was wanted but could not be had: the buffer then gets a
    // surface.
    if (!systemMemory) {
        surface.emplace(SurfaceShape{.type = LumoResourceType::Buffer, .width = shape.offset + shape.size});
    }
}

void GLObject::State::WaitForRelease() const {
    std::unique_lock lock(GLMutex);
    // The copy keeps the event open if another release replaces it during the wait. The lock is
    // dropped first, since an endless wait under GLMutex would stop the whole driver, further
    // releases included.
    const std::shared_ptr<void> event = releaseEvent;
    lock.unlock();
    if (event) WaitForSingleObject(event.get(), INFINITE);
}

GLObject::GLObject(const GLBufferShape& shape) : m_state(std::make_unique<State>()) {
    m_state->AllocateBuffer(shape);
    Register(*m_state);
}

GLObject::GLObject(const GLImageShape& shape) : m_state(std::make_unique<State>()) {
    const uint32_t bytes = RowOf(shape.format).bytes;
    m_state->image = shape;
    if (shape.target == GLTarget::TextureBuffer) {
        // A width of 100 in Rgba8Uint gives a size of 400 at offset 256, and so a surface of 656
        // bytes.
        m_state->AllocateBuffer({.size = shape.width * bytes, .offset = kBufferTextureOffset});
    } else {
        // The surface knows only the size of a pixel and whether it is depth: Rgba8 and R32Float
        // both become Generic32.
        m_state->surface.emplace(SurfaceShape{ResourceTypeOf(shape.target), FormatOfSize(bytes), shape.width,
                                              shape.height, shape.depth, shape.layers, shape.levels, shape.samples,
                                              IsGLDepthFormat(shape.format)});
    }
    // The rest keeps the defaults of SurfaceShape: one byte a pixel, one level, one sample.
    if (shape.hasControlSurface) {
        m_state->controlSurface.emplace(
            SurfaceShape{.width = shape.width, .height = shape.height, .layers = shape.layers});
    }
    Register(*m_state);
}

GLObject::~GLObject() {
    const std::lock_guard lock(GLMutex);
    objects.erase(m_state->name);
}

cl_GLuint GLObject::Name() const { return m_state->name; }

Contents GLObject::Read(Subresource part) const {
    m_state->WaitForRelease();
    // System memory holds the buffer alone, so `part` plays no role.
    if (const auto* bytes = reinterpret_cast<const uint8_t*>(m_state->systemMemory.get())) {
        return {bytes, bytes + m_state->buffer->size};
    }
    Contents contents = m_state->surface->Read(part);
    // The surface also holds what lies ahead of the buffer: of 656 bytes read, the first 256 are
    // dropped and 400 remain.
    if (m_state->buffer) contents.erase(contents.begin(), contents.begin() + m_state->buffer->offset);
    return contents;
}

void GLObject::Write(const Contents& contents, Subresource part) {
    m_state->WaitForRelease();
    if (m_state->systemMemory) {
        // `contents` must have at least the buffer's size. For a surface, Surface::Write demands
        // the exact size.
        std::memcpy(m_state->systemMemory.get(), contents.data(), m_state->buffer->size);
        return;
    }
    // The bytes ahead of the buffer are overwritten with zeros.
    Contents padded(m_state->buffer ? m_state->buffer->offset : 0);
    padded.insert(padded.end(), contents.begin(), contents.end());
    m_state->surface->Write(part, padded);
}

void GLObject::MoveBuffer(const GLBufferShape& shape) {
    // Read first, as AllocateBuffer frees the old storage. A larger buffer gets zeros at its end,
    // a smaller one loses the rest.
    Contents contents = Read();
    contents.resize(shape.size);
    {
        // The lock ends with this block, because Write takes it again in WaitForRelease.
        const std::lock_guard lock(GLMutex);
        m_state->AllocateBuffer(shape);
    }
    Write(contents);
}

int GLObject::CountAcquires() const {
    const std::lock_guard lock(GLMutex);
    return m_state->acquires;
}

int GLObject::CountReleases() const {
    const std::lock_guard lock(GLMutex);
    return m_state->releases;
}

// An empty function brings back the unchanged answers.
void GLObject::ChangeBufferAnswers(std::function<bool(CGLSharedBufferInfo&)> change) {
    const std::lock_guard lock(GLMutex);
    m_state->changeBufferAnswer = std::move(change);
}

void GLObject::ChangeImageAnswers(std::function<bool(CGLSharedTextureInfo&)> change) {
    const std::lock_guard lock(GLMutex);
    m_state->changeImageAnswer = std::move(change);
}

BOOLEAN WINAPI AcquireBuffer(HDC window, HGLRC context, HGLRC privateContext, CGLSharedBufferInfo* info) {
    return WithObject(window, context, privateContext, info->name, [&](GLObject::State& object) {
        if (object.image) return false;
        ++object.acquires;
        // One of the next two fields tells where the buffer is: the handle is 0 for system memory,
        // and the pointer is null for a surface.
        info->shareHandle = object.ShareHandle();
        info->systemMemory = object.systemMemory.get();
        info->size = object.buffer->size;
        info->offset = object.buffer->offset;
        return !object.changeBufferAnswer || object.changeBufferAnswer(*info);
    });
}

BOOLEAN WINAPI AcquireTexture(HDC window, HGLRC context, HGLRC privateContext, CGLSharedTextureInfo* info) {
    return AcquireImage(window, context, privateContext, *info, /*isRenderbuffer=*/false);
}

BOOLEAN WINAPI AcquireRenderbuffer(HDC window, HGLRC context, HGLRC privateContext, CGLSharedTextureInfo* info) {
    return AcquireImage(window, context, privateContext, *info, /*isRenderbuffer=*/true);
}

BOOLEAN WINAPI ReleaseBuffer(HDC window, HGLRC context, HGLRC privateContext, CGLSharedBufferInfo* info) {
    return Release(window, context, privateContext, *info);
}

// Release compares share handles and does not ask what kind of object it has, so textures and
// renderbuffers can share this.
BOOLEAN WINAPI ReleaseImage(HDC window, HGLRC context, HGLRC privateContext, CGLSharedTextureInfo* info) {
    return Release(window, context, privateContext, *info);
}

}  // namespace sim::graphics
