// Sharing with OpenGL.

#include <algorithm>

#include "command/event.h"
#include "command/gl_fence.h"
#include "command/host_queue.h"
#include "memory/gl_buffer.h"
#include "memory/gl_image.h"
#include "shared/source/context.h"
#include "shared/source/context_worker.h"
#include "shared/source/scope_guard.h"
#include "shared/source/sharing_command.h"
#include "windows/headers/os_interface.h"

namespace QUARN {
namespace {

bool SupportsTwoDimensionalTarget(const ContextPropertyRecord& properties, GLTarget target) {
    return target == GLTarget::TextureRectangle ? GLSupportsTextureRectangle(properties) : IsTwoDimensional(target);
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

// In polling mode a release's event is set only when somebody retires it, hence the short waits. A release that a
// failed flush left on its queue is sent out from here: nobody else has to, and the wait would never end.
cl_int WaitForPendingReleases(const COCLMemObject& object) {
    for (;;) {
        std::optional<COCLMemObject::PendingRelease> release;
        InternalRef<COCLHostCommandQueue> queue;
        {
            // A queue lives as long as it has a release pending, and cannot retire that while this lock is held.
            const CScopedLock lock(PlatformInstance.EventMapLock());
            release = object.OldestPendingRelease();
            if (!release) return CL_SUCCESS;
            queue = TakeUse(*release->queue);
            if (queue->UpdateCompleted()) continue;
        }
        if (!queue->IsPendingEmpty()) queue->ProcessWithoutWaiting();
        WaitForSingleObject(release->record->event, kHostSliceMs);
    }
}

}  // namespace

cl_int COCLContext::InitGLSharing() {
    const CGLContextSwitch current(m_properties.glDeviceContext, m_properties.glContext, nullptr);
    m_privateGLContext = COCLOSInterface::CreateSharedGLContext(m_properties.glDeviceContext, m_properties.glContext);
    return m_privateGLContext ? CL_SUCCESS : CL_OUT_OF_RESOURCES;
}

template <typename Object, typename Initialize>
cl_int COCLContext::CreateGLObject(cl_int outOfMemoryCode, cl_mem& handle, Initialize&& initialize,
                                   std::optional<cl_mem_object_type> handleType) {
    return Report([&] {
        if (!m_properties.SharesWithGL()) return CL_INVALID_CONTEXT;
        const auto create = [&] {
            return CreateMemObject(std::make_unique<Object>(*this), handle, initialize, handleType);
        };
        return CatchOutOfMemory(create, outOfMemoryCode);
    });
}

cl_int COCLContext::CreateFromGLBuffer(cl_mem_flags flags, cl_GLuint name, cl_mem& buffer) {
    return CreateGLObject<COCLGLBuffer>(CL_MEM_OBJECT_ALLOCATION_FAILURE, buffer,
                                        [&](auto& object) { return object.InitFromGLBuffer(flags, name); });
}

cl_int COCLContext::CreateFromGLTextureBuffer(cl_mem_flags flags, cl_GLuint name, cl_mem& image) {
    return CreateGLObject<COCLGLImage>(CL_OUT_OF_HOST_MEMORY, image,
                                       [&](auto& object) { return object.InitFromGLTextureBuffer(flags, name); });
}

cl_int COCLContext::CreateFromGLTexture1D(cl_mem_flags flags, const GLTextureLevel& texture, cl_mem& image) {
    return CreateGLObject<COCLGLImage>(CL_OUT_OF_HOST_MEMORY, image,
                                       [&](auto& object) { return object.InitFromGLTexture1D(flags, texture); });
}

cl_int COCLContext::CreateFromGLTexture2D(cl_mem_flags flags, const GLTextureLevel& texture, cl_mem& image) {
    return CreateGLObject<COCLGLImage>(CL_MEM_OBJECT_ALLOCATION_FAILURE, image, [&](auto& object) {
        if (!SupportsTwoDimensionalTarget(m_properties, texture.target)) return CL_INVALID_VALUE;
        return object.InitFromGLTexture2D(flags, texture);
    });
}

// An array texture shared through this entry becomes a 3D image, and yet kernels take it as the array that it is. Its
// handle says so from the moment it is registered, when other threads may already find it.
cl_int COCLContext::CreateFromGLTexture3D(cl_mem_flags flags, const GLTextureLevel& texture, cl_mem& image) {
    std::optional<cl_mem_object_type> handleType;
    if (texture.target == GLTarget::Texture2DArray) handleType = CL_MEM_OBJECT_IMAGE2D_ARRAY;
    return CreateGLObject<COCLGLImage>(
        CL_MEM_OBJECT_ALLOCATION_FAILURE, image,
        [&](auto& object) { return object.InitFromGLTexture3D(flags, texture); }, handleType);
}

cl_int COCLContext::CreateFromGLRenderbuffer(cl_mem_flags flags, cl_GLuint name, cl_mem& image) {
    return CreateGLObject<COCLGLImage>(CL_MEM_OBJECT_ALLOCATION_FAILURE, image,
                                       [&](auto& object) { return object.InitFromGLRenderbuffer(flags, name); });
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
        CSharingCommand acquire(call, CL_COMMAND_ACQUIRE_GL_OBJECTS);
        acquire.ChangeAcquireCounts(objects);
        const bool mustFinish = std::ranges::any_of(acquire.Objects(), LacksControlSurface);
        CL_TRY(acquire.Create());

        for (const COCLMemObject* object : acquire.Objects()) CL_TRY(WaitForPendingReleases(*object));
        CL_TRY(call.Submit());
        return mustFinish ? Finish(queue) : CL_SUCCESS;
    });
}

cl_int COCLContext::EnqueueReleaseGLObjects(cl_command_queue queue, std::span<const cl_mem> objects,
                                            const EnqueueEvents& events) {
    return RunEnqueue(*this, queue, events, [&](CEnqueueCall& call) {
        CL_TRY(ValidateGLCommand(*this, call, objects, events, {}));
        CSharingCommand release(call, CL_COMMAND_RELEASE_GL_OBJECTS);
        release.ChangeAcquireCounts(objects);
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
        m_worker->WatchFences();
        return CL_SUCCESS;
    });
}

}  // namespace QUARN
