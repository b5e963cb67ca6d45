// What tests can see and change of the simulated kernel-mode driver. Any thread may call these at any time.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "windows/headers/adapter_info.h"
#include "windows/headers/kmt.h"

#if !defined(_WIN32)
#define SIM_DRIVER_API __attribute__((visibility("default")))
#elif defined(SIM_DRIVER_LIBRARY)
#define SIM_DRIVER_API __declspec(dllexport)
#else
#define SIM_DRIVER_API __declspec(dllimport)
#endif

namespace sim::driver {

// ---- The adapter ----

struct MetricsDescription {
    bool enabled = false;   // from the start, as when a monitoring tool runs
    std::string directory;  // of the metrics files; empty when there are none
    uint32_t queryMode =
        0;  // 0: a query is read one sampling interval at a time, 1: no sampling, 2: intervals are summed
    uint32_t memoryUsed = 0;
};

struct AdapterDescription {
    QUARN::CAdapterInfo info{};
    // Written under info.registryPath whenever the adapter is opened, unless empty.
    std::string name;
    std::string driverVersion;
    uint32_t workQueueRingSize = 4096;
    MetricsDescription metrics;
};

// "kov8", "kov8-patched", "kov8-lp", "kov7_5", "kov7" or "kov9". Throws std::invalid_argument for any other name.
SIM_DRIVER_API AdapterDescription NamedAdapter(std::string_view name);
// From the next opening on, this is the adapter, whatever QUARN_SIM_ADAPTER says.
SIM_DRIVER_API void SetAdapter(const AdapterDescription& adapter);

// ---- Calls ----

enum class Call {
    OpenAdapterFromHdc,
    OpenAdapterFromLuid,
    CloseAdapter,
    QueryAdapterInfo,
    Escape,
    CreateDevice,
    DestroyDevice,
    CreateContext,
    DestroyContext,
    CreateAllocation,
    DestroyAllocation,
    OpenResource,
    QueryResourceInfo,
    Lock,
    Unlock,
    Render,
    CreateSynchronizationObject,
    DestroySynchronizationObject,
    SignalSynchronizationObject,
    WaitForSynchronizationObject,
    CreateSynchronizationObject2,
    Any,
};

// Since the process started, failed calls included.
SIM_DRIVER_API uint64_t CountCalls(Call call = Call::Any);
// The n-th such call from now (1 is the next) fails without any effect, once. 0 cancels. Returns whether the failure
// that was asked for before is still to come.
SIM_DRIVER_API bool FailCall(Call call, unsigned n);

// Sees every call with its D3DKMT record, on the caller's thread, and decides its result. It reaches the driver through
// `proceed`, so it can look at or change both question and answer. An empty function removes it.
using Proceed = std::function<QUARN::KmtStatus()>;
using Interceptor = std::function<QUARN::KmtStatus(Call call, void* arguments, const Proceed& proceed)>;
SIM_DRIVER_API void Intercept(Interceptor interceptor);

struct LiveCounts {
    int allocations = 0;  // an opened resource counts again
    int locks = 0;
    int aliases = 0;
    int contexts = 0;
    int syncObjects = 0;
    int workQueues = 0;

    friend bool operator==(const LiveCounts&, const LiveCounts&) = default;
};
SIM_DRIVER_API LiveCounts CountLive();

// ---- The GPU ----

SIM_DRIVER_API void StallGpu();  // work waits, and so does freeing the memory that it uses
SIM_DRIVER_API void HangGpu();   // work is accepted and never done
SIM_DRIVER_API void ResumeGpu();
SIM_DRIVER_API void WaitForGpuIdle();
// From now on each completion sets the completion event once, so that of those who wait on it, it wakes one, as an
// auto-reset event that a driver sets does. False restores the default, in which a completion wakes every waiter.
SIM_DRIVER_API void SignalEachCompletionOnce(bool once = true);

// Receives what the driver or the GPU finds wrong with a submission. The default, which an empty function restores,
// prints the message and aborts.
SIM_DRIVER_API void SetFaultHandler(std::function<void(const std::string& message)> handler);

// A submission as the GPU received it, that is after patching.
struct SubmittedBatch {
    QUARN::D3DKMT_HANDLE context = 0;
    UINT flags = 0;
    std::vector<uint32_t> commands;  // with the header
    std::vector<uint32_t> stateArea;
    std::vector<QUARN::D3DDDI_ALLOCATIONLIST> allocations;
    std::vector<QUARN::D3DDDI_PATCHLOCATIONLIST> patches;
};
SIM_DRIVER_API void RecordBatches(bool record = true);
SIM_DRIVER_API std::vector<SubmittedBatch> TakeBatches();

}  // namespace sim::driver
