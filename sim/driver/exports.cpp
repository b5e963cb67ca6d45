// The library's exports: the thunks, and the controls through which tests count, fail and intercept them.

#include <array>
#include <system_error>

#include "sim/driver/batch_patcher.h"
#include "sim/driver/driver.h"

namespace sim::driver {
namespace {

struct CallStatistics {
    std::atomic<uint64_t> count;
    std::atomic<unsigned> callsUntilFailure;

    // Returns whether this call is to fail.
    bool Count() {
        ++count;
        unsigned left = callsUntilFailure;
        while (left != 0 && !callsUntilFailure.compare_exchange_weak(left, left - 1)) {
        }
        return left == 1;
    }
};

CallStatistics& StatisticsOf(Call call) {
    static constinit std::array<CallStatistics, static_cast<size_t>(Call::Any) + 1> statistics{};
    return statistics[static_cast<size_t>(call)];
}

// An interceptor that was replaced is kept, since another thread may be inside it. None is ever destroyed.
struct InterceptorChain {
    Interceptor interceptor;
    const InterceptorChain* replaced;
};
constinit std::atomic<const InterceptorChain*> g_interceptors = nullptr;

template <typename Arguments>
KmtStatus Serve(KmtStatus (Driver::*method)(Arguments&), Arguments& arguments) {
    try {
        return (Driver::Instance().*method)(arguments);
    } catch (const BadSubmission& fault) {
        Driver::Instance().ReportFault(fault.what());
        return kInvalidParameter;
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    } catch (const std::system_error&) {  // a thread could not be started
        return kNoMemory;
    }
}

template <typename Arguments>
KmtStatus Enter(Call call, KmtStatus (Driver::*method)(Arguments&), Arguments* arguments) {
    const bool failsByKind = StatisticsOf(call).Count();
    if (StatisticsOf(Call::Any).Count() || failsByKind) return kUnsuccessful;
    if (!arguments) return kInvalidParameter;
    const auto proceed = [&] { return Serve(method, *arguments); };
    const InterceptorChain* const chain = g_interceptors;
    return chain && chain->interceptor ? chain->interceptor(call, arguments, proceed) : proceed();
}

}  // namespace

#define THUNK(name, Arguments)                                                        \
    extern "C" SIM_DRIVER_API KmtStatus APIENTRY D3DKMT##name(Arguments* arguments) { \
        return Enter(Call::name, &Driver::name, arguments);                           \
    }

THUNK(OpenAdapterFromHdc, D3DKMT_OPENADAPTERFROMHDC)
THUNK(OpenAdapterFromLuid, D3DKMT_OPENADAPTERFROMLUID)
THUNK(CloseAdapter, D3DKMT_CLOSEADAPTER)
THUNK(QueryAdapterInfo, D3DKMT_QUERYADAPTERINFO)
THUNK(Escape, D3DKMT_ESCAPE)
THUNK(CreateDevice, D3DKMT_CREATEDEVICE)
THUNK(DestroyDevice, D3DKMT_DESTROYDEVICE)
THUNK(CreateContext, D3DKMT_CREATECONTEXT)
THUNK(DestroyContext, D3DKMT_DESTROYCONTEXT)
THUNK(CreateAllocation, D3DKMT_CREATEALLOCATION)
THUNK(DestroyAllocation, D3DKMT_DESTROYALLOCATION)
THUNK(OpenResource, D3DKMT_OPENRESOURCE)
THUNK(QueryResourceInfo, D3DKMT_QUERYRESOURCEINFO)
THUNK(Lock, D3DKMT_LOCK)
THUNK(Unlock, D3DKMT_UNLOCK)
THUNK(Render, D3DKMT_RENDER)
THUNK(CreateSynchronizationObject, D3DKMT_CREATESYNCHRONIZATIONOBJECT)
THUNK(DestroySynchronizationObject, D3DKMT_DESTROYSYNCHRONIZATIONOBJECT)
THUNK(SignalSynchronizationObject, D3DKMT_SIGNALSYNCHRONIZATIONOBJECT)
THUNK(WaitForSynchronizationObject, D3DKMT_WAITFORSYNCHRONIZATIONOBJECT)
THUNK(CreateSynchronizationObject2, D3DKMT_CREATESYNCHRONIZATIONOBJECT2)

uint64_t CountCalls(Call call) { return StatisticsOf(call).count; }

bool FailCall(Call call, unsigned n) { return StatisticsOf(call).callsUntilFailure.exchange(n) != 0; }

void Intercept(Interceptor interceptor) {
    g_interceptors = new InterceptorChain{std::move(interceptor), g_interceptors};
}

void SetAdapter(const AdapterDescription& adapter) { Driver::Instance().SetAdapter(adapter); }

LiveCounts CountLive() { return Driver::Instance().CountLive(); }

void StallGpu() { Driver::Instance().Gpu().Stall(); }

void HangGpu() { Driver::Instance().Gpu().Hang(); }

void ResumeGpu() { Driver::Instance().Gpu().Resume(); }

void WaitForGpuIdle() { Driver::Instance().Gpu().WaitForIdle(); }

void SignalEachCompletionOnce(bool once) { Driver::Instance().Completion().SignalOncePerCompletion(once); }

void SetFaultHandler(std::function<void(const std::string&)> handler) {
    Driver::Instance().SetFaultHandler(std::move(handler));
}

void RecordBatches(bool record) { Driver::Instance().RecordBatches(record); }

std::vector<SubmittedBatch> TakeBatches() { return Driver::Instance().TakeBatches(); }

}  // namespace sim::driver
