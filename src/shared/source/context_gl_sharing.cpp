// Sharing with OpenGL.

#include <algorithm>

#include "command/event.h"
#include "command/gl_fence.h"
#include "command/host_queue.h"
#include "memory/gl_buffer.h"
#include "memory/gl_image.h"
#include "shared/source/context.h"
#include "shared/source/scope_guard.h"
#include "shared/source/sharing_command.h"
#include "windows/headers/os_interface.h"

namespace QUARN {
namespace {

bool Is2DTarget(const ContextPropertyRecord& properties, GLTarget target) {
    switch (target) {
    case GLTarget::Texture2D:
    case GLTarget::Texture2DArray:
    case GLTarget::Texture2DMultisample:
    case GLTarget::Texture2DMultisampleArray: return true;
    case GLTarget::TextureRectangle: return GLSupportsTextureRectangle(properties);
    default: return IsCubeFace(target);
    }
}

cl_int ValidateGLCommand(const COCLContext& context, const CEnqueueCall& call, std::span<const cl_mem> objects,
                         const EnqueueEvents& events, WaitListRules rules) {
    CL_TRY(call.ValidateQueue());
    if (context.ValidateEventWaitList(events, rules) != CL_SUCCESS) return CL_INVALID_EVENT_WAIT_LIST;
    CL_TRY(context.ValidateMemObjects(objects));
    for (const cl_mem handle : objects) {
        if (handle->object->Sharing() != SharingKind::OpenGL) return CL_INVALID_GL_OBJECT;
    }
    return context.Properties().SharesWithGL() ? CL_SUCCESS : CL_INVALID_CONTEXT;
}

// The driver may name a control surface only at the acquire, and a kernel argument needs to know of it.
bool LacksControlSurface(COCLMemObject* object) {
    const COCLImage* image = AsImage(object);
    return image && image->GetSampleCount() > 1 && !image->IsDepthFormat() && image->GetMcsResourceHandle() == 0;
}

// In polling mode a release's event is set only when somebody retires it, hence the short waits.
void WaitForPendingReleases(const COCLMemObject& object) {
    constexpr DWORD kPollIntervalMs = 1;
    for (;;) {
        std::optional<COCLMemObject::PendingRelease> release;
        {
            // A queue lives as long as it has a release pending, and cannot retire that while this lock is held.
            const CScopedLock lock(PlatformInstance.EventMapLock());
            release = object.OldestPendingRelease();
            if (!release) return;
            if (release->queue->UpdateCompleted()) continue;
        }
        WaitForSingleObject(release->record->event, kPollIntervalMs);
    }
}

}  // namespace

cl_int COCLContext::InitGLSharing() {
    const CGLContextSwitch current(m_properties.glDeviceContext, m_properties.glContext, nullptr);
    m_privateGLContext = COCLOSInterface::CreateSharedGLContext(m_properties.glDeviceContext, m_properties.glContext);
    return m_privateGLContext ? CL_SUCCESS : CL_OUT_OF_RESOURCES;
}

cl_int COCLContext::CreateFromGLBuffer(cl_mem_flags flags, cl_GLuint name, cl_mem& buffer) {
    return Report([&] {
        if (!m_properties.SharesWithGL()) return CL_INVALID_CONTEXT;
        const auto create = [&] {
            return CreateMemObject(std::make_unique<COCLGLBuffer>(*this), buffer,
                                   [&](COCLGLBuffer& object) { return object.InitFromGLBuffer(flags, name); });
        };
        return CatchOutOfMemory(create, CL_MEM_OBJECT_ALLOCATION_FAILURE);
    });
}

cl_int COCLContext::CreateFromGLTexture(cl_mem_flags flags, const GLImageSource& source, cl_mem& image) {
    return Report([&] {
        if (!m_properties.SharesWithGL()) return CL_INVALID_CONTEXT;
        const cl_gl_object_type type = source.objectType;
        const bool is2D = type == CL_GL_OBJECT_TEXTURE2D || type == CL_GL_OBJECT_TEXTURE2D_ARRAY;
        if (is2D && !Is2DTarget(m_properties, source.target)) return CL_INVALID_VALUE;

        const auto create = [&] {
            return CreateMemObject(std::make_unique<COCLGLImage>(*this), image,
                                   [&](COCLGLImage& object) { return object.InitFromGLTexture(flags, source); });
        };
        const bool hasRows = is2D || type == CL_GL_OBJECT_TEXTURE3D || type == CL_GL_OBJECT_RENDERBUFFER;
        CL_TRY(CatchOutOfMemory(create, hasRows ? CL_MEM_OBJECT_ALLOCATION_FAILURE : CL_OUT_OF_HOST_MEMORY));
        // clCreateFromGLTexture3D takes this target too.
        if (source.target == GLTarget::Texture2DArray) image->type = CL_MEM_OBJECT_IMAGE2D_ARRAY;
        return CL_SUCCESS;
    });
}

cl_int COCLContext::GetGLObjectInfo(cl_mem handle, cl_gl_object_type* type, cl_GLuint* name) {
    return Report([&] {
        CL_TRY(ValidateMemObjects({&handle, 1}));
        return m_properties.SharesWithGL() ? handle->object->GetGLObjectInfo(type, name) : CL_INVALID_CONTEXT;
    });
}

cl_int COCLContext::GetGLTextureInfo(cl_mem handle, cl_gl_texture_info param, const CInfoWriter& info) {
    return Report([&] {
        const COCLMemObject* object = FindMemObject(handle);
        return object ? object->GetGLTextureInfo(param, info) : CL_INVALID_MEM_OBJECT;
    });
}

cl_int COCLContext::EnqueueAcquireGLObjects(cl_command_queue queue, std::span<const cl_mem> objects,
                                            const EnqueueEvents& events) {
    return RunEnqueue(*this, queue, events, [&](CEnqueueCall& call) {
        {
            // Let go before any queue is locked: a thread that has that lock may be waiting for the OpenGL context.
            const CGLContextSwitch current = SwitchToGLContext(*this);
            CL_TRY(ValidateGLCommand(*this, call, objects, events, {.allowGLSync = true}));
        }
        CSharingCommand acquire(call, CL_COMMAND_ACQUIRE_GL_OBJECTS, objects);
        const bool mustFinish = std::ranges::any_of(acquire.Objects(), LacksControlSurface);
        CL_TRY(acquire.Create());

        for (const COCLMemObject* object : acquire.Objects()) WaitForPendingReleases(*object);
        CL_TRY(call.Submit());
        return mustFinish ? Finish(queue) : CL_SUCCESS;
    });
}

cl_int COCLContext::EnqueueReleaseGLObjects(cl_command_queue queue, std::span<const cl_mem> objects,
                                            const EnqueueEvents& events) {
    return RunEnqueue(*this, queue, events, [&](CEnqueueCall& call) {
        CL_TRY(ValidateGLCommand(*this, call, objects, events, {}));
        CSharingCommand release(call, CL_COMMAND_RELEASE_GL_OBJECTS, objects);
        CL_TRY(release.Create());
        if (!CreateCommandSyncObject(call.Command())) return CL_OUT_OF_HOST_MEMORY;

        const COCLMemObject::PendingRelease pending{&call.Queue(), call.Command().syncRecord};
        const ScopeGuard withdrawIfRefused([&] {
            if (call.WasAccepted()) return;
            for (COCLMemObject* object : release.Objects()) object->RemovePendingRelease(*pending.record);
        });
        for (COCLMemObject* object : release.Objects()) object->AddPendingRelease(pending);
        CL_TRY(call.Submit());
        return Flush(queue);
    });
}

cl_int COCLContext::CreateEventFromGLsync(cl_GLsync sync, cl_event& handle) {
    return Report([&] {
        if (!m_properties.SharesWithGL()) return CL_INVALID_CONTEXT;
        const CGLContextSwitch current = SwitchToGLContext(*this);
        if (!IsZorvaGLDriver() || !HasGLExtension("GL_ARB_sync")) return CL_INVALID_CONTEXT;

        auto fence = CGLFence::Create(sync, m_properties.glDeviceContext, m_properties.glContext, m_privateGLContext);
        if (!fence) return CL_INVALID_GL_OBJECT;
        auto event = std::make_unique<COCLEvent>(*this);
        if (!event->InitFromGLSync(std::move(fence))) return CL_OUT_OF_HOST_MEMORY;
        handle = COCLEvent::Register(std::move(event)).Handle();
        return CL_SUCCESS;
    });
}

}  // namespace QUARN
