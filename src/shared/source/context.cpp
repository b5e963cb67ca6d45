// The context's own life: set-up, reference counts, built-ins, queries and error reports.

#include "shared/source/context.h"

#include <CL/cl_d3d10.h>
#include <CL/cl_d3d11.h>

#include <utility>

#include "instrumentation/debug_settings.h"
#include "memory/gpu_sub_allocator.h"
#include "memory/image_formats.h"
#include "memory/svm_allocation.h"
#include "shared/source/application_calls.h"
#include "shared/source/context_worker.h"
#include "shared/source/page_reserve.h"
#include "windows/headers/os_interface.h"

namespace QUARN {
namespace {

constexpr uint64_t kOneApiReference = uint64_t{1} << 32;

uint32_t ApiCountOf(uint64_t counts) { return static_cast<uint32_t>(counts >> 32); }

}  // namespace

CContextRef::CContextRef(COCLContext& context) : m_context(context) { m_context.IncInternalRef(); }

// The last reference of a released context destroys it, which may wait for its worker: so never under a lock of the
// runtime, which the worker may be waiting for.
CContextRef::~CContextRef() {
    const cl_context handle = m_context.Handle();
    if (m_context.DecInternalRef()) RunOutsideLocks([handle] { PlatformInstance.DestroyContextIfUnused(handle); });
}

uint32_t BuiltInPrograms::ProgramCount() const {
    return !!copyProgram + !!motionEstimationProgram + !!schedulerProgram + !!dummyProgram;
}

COCLContext::COCLContext(const COCLDevice& device, std::vector<cl_context_properties> propertyList,
                         const ContextPropertyRecord& properties)
    : m_device(device),
      m_propertyList(std::move(propertyList)),
      m_properties(properties),
      m_stampPool(std::make_unique<COCLGpuSubAllocator>()),
      m_eventTagPool(std::make_unique<COCLGpuSubAllocator>()),
      m_sharedCountPool(std::make_unique<COCLGpuSubAllocator>()),
      m_imageFormats(std::make_unique<COCLImageFormatTable>(device)),
      m_worker(std::make_unique<CContextWorker>()) {
    m_handle.object = this;
    m_handle.device = device.Id();
    if (DebugSettingsInstance.RawDebugStrings) m_properties.notificationMask = DebugSettingsInstance.RawDebugStrings;
}

// Only unload finds objects that the application never released. They are left alone, except for those that hold a
// reference on one of its Direct3D resources.
COCLContext::~COCLContext() {
    while (const cl_mem shared = m_memObjects.FindIf(&_cl_mem::isDirect3DShared)) ReleaseMemObject(shared);
    ReleaseBuiltIns();
    if (m_privateGLContext) wglDeleteContext(m_privateGLContext);
    // So that an application that is done with its contexts holds no pages for the next staging copy.
    ReleaseReservedPages();
}

cl_int COCLContext::Init() {
    constexpr uint32_t kStampSlotSize = 16;
    if (!m_stampPool->Init(kStampSlotSize) || !m_eventTagPool->Init(sizeof(uint64_t)) ||
        !m_sharedCountPool->Init(sizeof(uint64_t))) {
        return CL_OUT_OF_RESOURCES;
    }
    if (m_properties.SharesWithGL()) CL_TRY(InitGLSharing());
    if (!m_worker->Init()) return CL_OUT_OF_RESOURCES;
    OsInterfaceInstance.InitDrvMetrics();
    AddRef();
    return CL_SUCCESS;
}

bool COCLContext::StopWorker() { return m_worker->Stop(); }

void COCLContext::AddRef() { m_counts += kOneApiReference; }

void COCLContext::Release() {
    // A context that only its children hold can still be named, and released once too often.
    uint64_t counts = m_counts;
    while (ApiCountOf(counts) > 0 && !m_counts.compare_exchange_weak(counts, counts - kOneApiReference)) {
    }
}

void COCLContext::IncInternalRef() { ++m_counts; }

bool COCLContext::DecInternalRef() { return ApiCountOf(--m_counts) == 0; }

bool COCLContext::IsReferenced() const { return m_counts != 0; }

bool COCLContext::ReleaseBuiltInsIfUnused() {
    if (m_counts == m_builtIns.ProgramCount()) ReleaseBuiltIns();
    return !IsReferenced();
}

void COCLContext::ReleaseBuiltIns() {
    const BuiltInPrograms builtIns = std::exchange(m_builtIns, {});
    const auto release = [&](std::span<const cl_kernel> kernels, cl_program program) {
        for (const cl_kernel kernel : kernels) {
            if (kernel) ReleaseKernel(kernel);
        }
        if (program) ReleaseProgram(program);
    };
    release(builtIns.copyKernels, builtIns.copyProgram);
    release({&builtIns.dummyKernel, 1}, builtIns.dummyProgram);
    release({}, builtIns.motionEstimationProgram);
    release(builtIns.schedulerKernels, builtIns.schedulerProgram);
}

cl_int COCLContext::GetInfo(cl_context_info param, const CInfoWriter& info) {
    return Report([&] {
        switch (param) {
        case CL_CONTEXT_REFERENCE_COUNT: return info.Write<cl_uint>(ApiCountOf(m_counts));
        case CL_CONTEXT_NUM_DEVICES: return info.Write<cl_uint>(1);
        case CL_CONTEXT_DEVICES: return info.Write<cl_device_id>(m_device.Id());
        case CL_CONTEXT_PROPERTIES:
            // Without a list the reported size is 0, but a buffer with room for a terminating zero still gets one.
            if (m_propertyList.empty()) {
                CInfoWriter(info.Capacity(), info.Buffer(), nullptr).Write<cl_context_properties>(0);
            }
            return info.WriteArray(m_propertyList);
        case CL_CONTEXT_D3D10_PREFER_SHARED_RESOURCES_KHR:
        case CL_CONTEXT_D3D11_PREFER_SHARED_RESOURCES_KHR: return info.Write<cl_bool>(CL_TRUE);
        case CL_CONTEXT_PROFILING_MODE_COUNT_ZORVA: return CKernelProfiler::GetProfilingModeCount(info);
        case CL_CONTEXT_PROFILING_MODE_INFO_ZORVA: return CKernelProfiler::GetProfilingModeInfo(info);
        default: return CL_INVALID_VALUE;
        }
    });
}

void COCLContext::SetNotifyCallback(ContextNotifyFunction notify, void* userData) {
    m_notify = notify;
    m_notifyUserData = userData;
}

// The failing call may hold ApiLock or a queue's locks: the function runs once the thread has let go of them, before
// the call returns. The texts are the runtime's own constants, so they outlive the wait.
void COCLContext::Notify(const char* text) const {
    if (!m_notify) return;
    RunOutsideLocks([notify = m_notify, text, userData = m_notifyUserData] { notify(text, nullptr, 0, userData); });
}

void COCLContext::NotifyWithFlags(const char* text, uint32_t flags) const {
    if (!m_notify || !text || !(flags & m_properties.notificationMask)) return;
    RunOutsideLocks([notify = m_notify, text, flags, userData = m_notifyUserData] {
        notify(text, &flags, sizeof(flags), userData);
    });
}

void COCLContext::NotifyError(cl_int code) const {
    if (code == CL_SUCCESS) return;
    const char* text = GetErrorString(code);
    Notify(text ? text : "Unknown error");
}

}  // namespace QUARN
