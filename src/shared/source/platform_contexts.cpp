// How the platform makes, finds and destroys contexts.

#include "command/host_queue.h"
#include "shared/source/context.h"
#include "shared/source/context_worker.h"
#include "shared/source/platform.h"
#include "shared/source/scope_guard.h"

namespace QUARN {
namespace {

// While this thread chooses whether a context goes. The built-ins that the choice releases drop references on the
// context, and a destruction that they start at once, where no memory was left to keep it for later, would come while
// the choice still looks at the context: the choice itself destroys it.
thread_local bool t_choosingContext = false;

// The list with its terminating zero. It has been parsed, so no key repeats and it is short.
std::vector<cl_context_properties> CopyContextProperties(const cl_context_properties* properties) {
    if (!properties) return {};
    const cl_context_properties* end = properties;
    while (*end != 0) end += 2;
    return {properties, end + 1};
}

}  // namespace

cl_int COCLPlatform::CreateContext(const cl_context_properties* properties, std::span<const cl_device_id> devices,
                                   ContextNotifyFunction notify, void* userData, cl_context& handle) {
    if (!m_device->IsOnlyEntryOf(devices)) return CL_INVALID_DEVICE;

    ContextPropertyRecord record{.wantsGLSharingData = true};
    ScopeGuard withdrawGLSharing([&] {
        if (record.SharesWithGL()) WithdrawGLSharing(record);
    });
    CL_TRY(ParseContextProperties(properties, record));

    const CScopedLock lock(ApiLock);
    auto context = std::make_unique<COCLContext>(*m_device, CopyContextProperties(properties), record);
    CL_TRY(context->Init());
    CL_TRY(LoadBuiltIns(*context));
    context->SetNotifyCallback(notify, userData);

    // The entry is made before the context moves into it, since making it can fail.
    const auto contexts = m_contexts.Lock();
    CloseEndedWorkerThreads();
    std::unique_ptr<COCLContext>& entry = (*contexts)[context->Handle()];
    withdrawGLSharing.Dismiss();
    handle = context->Handle();
    entry = std::move(context);
    return CL_SUCCESS;
}

cl_int COCLPlatform::CreateContextFromType(const cl_context_properties* properties, cl_device_type type,
                                           ContextNotifyFunction notify, void* userData, cl_context& handle) {
    switch (type) {
    case CL_DEVICE_TYPE_DEFAULT:
    case CL_DEVICE_TYPE_GPU:
    case CL_DEVICE_TYPE_ALL: break;
    case CL_DEVICE_TYPE_CPU:
    case CL_DEVICE_TYPE_ACCELERATOR: return CL_DEVICE_NOT_FOUND;
    default: return CL_INVALID_DEVICE_TYPE;
    }
    const cl_device_id device = m_device->Id();
    return CreateContext(properties, {&device, 1}, notify, userData, handle);
}

cl_int COCLPlatform::LoadBuiltIns(COCLContext& context) {
    CL_TRY(LoadBuiltInCopyKernels(context));
    CL_TRY(LoadBuiltInMotionEstimationKernels(context));
    if (m_device->SupportsOpenCL20()) CL_TRY(LoadSchedulerKernels(context));
    if (m_device->needsDummyKernel) CL_TRY(LoadDummyKernel(context));
    return CL_SUCCESS;
}

COCLContext* COCLPlatform::FindContext(cl_context handle) const {
    const auto contexts = m_contexts.Lock();
    const auto entry = contexts->find(handle);
    if (entry == contexts.end()) return nullptr;
    COCLContext* context = entry->second.get();
    return handle->object == context && context->IsReferenced() ? context : nullptr;
}

void COCLPlatform::DestroyContextIfUnused(cl_context handle) {
    if (t_choosingContext) return;
    IgnoreOutOfMemory([&] {
        std::unique_ptr<COCLContext> context = TakeContextIfUnused(handle);
        if (!context) return;
        // A worker cannot wait for its own end. It ends instead, and destroys the context on its way out.
        CContextWorker& worker = context->Worker();
        if (worker.IsCurrentThread()) return worker.EndWith(std::move(context));
        DestroyContext(std::move(context));
    });
}

// Two threads can each drop one of the last two references; the one that comes second finds the context gone.
std::unique_ptr<COCLContext> COCLPlatform::TakeContextIfUnused(cl_context handle) {
    const CScopedLock lock(ApiLock);
    COCLContext* context = nullptr;
    {
        const auto contexts = m_contexts.Lock();
        if (const auto entry = contexts->find(handle); entry != contexts.end()) context = entry->second.get();
    }
    if (!context) return nullptr;
    t_choosingContext = true;
    const ScopeGuard chosen([] { t_choosingContext = false; });
    if (!context->ReleaseBuiltInsIfUnused()) return nullptr;

    const auto contexts = m_contexts.Lock();
    CloseEndedWorkerThreads();
    // So that nothing can fail once the context has left the registry.
    m_endedWorkerThreads.reserve(m_endedWorkerThreads.size() + 1);
    auto entry = contexts->extract(handle);
    // Unload has taken it.
    if (entry.empty()) return nullptr;
    if (context->Worker().IsCurrentThread()) m_endedWorkerThreads.push_back(context->Worker().HandOverThread());
    return std::move(entry.mapped());
}

void COCLPlatform::CloseEndedWorkerThreads() {
    std::erase_if(m_endedWorkerThreads, [](const WorkerThread& thread) { return thread.HasEnded(); });
}

// The registry's lock is taken before each context's map of queues, and the event-map lock, which the caller holds,
// keeps every queue found there alive until it has its use.
std::vector<InternalRef<COCLHostCommandQueue>> COCLPlatform::TakeUsesOfHostQueues() const {
    std::vector<InternalRef<COCLHostCommandQueue>> uses;
    const auto contexts = m_contexts.Lock();
    for (const auto& [handle, context] : contexts) context->TakeUsesOfHostQueues(uses);
    return uses;
}

void COCLPlatform::DestroyContext(std::unique_ptr<COCLContext> context) {
    // A worker that does not end still uses the context, which is then better lost than freed under it.
    if (!context->StopWorker()) static_cast<void>(context.release());
}

}  // namespace QUARN
