#pragma once

#include <cstdint>

namespace QUARN {

enum class TilingPolicy : uint32_t { Default = 0, YMajorUnlessLinear = 1, AlwaysXMajor = 2, AlwaysLinear = 4 };

// The switches for tuning and debugging, with their fixed defaults. Nothing reads them from outside the process. They
// are written only under ApiLock, while the platform starts or a context loads its built-ins, and read without a lock.
struct COCLDebugSettings {
    void SetDefaults() { *this = {}; }

    // Diagnostics
    uint32_t DebugOutputMask = 0;  // the categories that DebugPrint sends to the debugger
    uint32_t RawDebugStrings = 0;  // enables the raw category, and replaces each context's notification mask
    uint32_t LogToFile = 0;
    const char* LogFileName = "quarn_log.txt";
    const char* StateInfoFileName = "StateInfo_log";
    uint32_t BreakOnPlatformInit = 0;
    uint32_t EnableCounters = 0;  // 1 counts; anything but 0 writes the counters file
    uint32_t ObjectTrackingFlags = 0;
    uint32_t ReportContextNotes = 0;
    uint32_t EnableTouchCapture = 0;
    uint32_t QueueHeapSize = 0x40000;  // only a capturing queue takes it
    uint32_t EmitCommandMarkers = 0;
    uint32_t PerfCounterCommandFlagA = 0;
    uint32_t PerfCounterCommandFlagB = 0;
    uint32_t KernelDebugMode = 0;
    uint32_t PrintfToFile = 0;
    uint32_t PrintfStringTableWalk = 0;

    // Taking work away from the GPU
    uint32_t UseNullKernel = 0;
    uint32_t NullHardware = 0;
    uint32_t SkipGpuTimestampRead = 0;
    uint32_t StandaloneBatchMode = 0;

    // The adapter and the device
    uint32_t UseDxgiAdapterEnumeration = 1;
    uint32_t AllowUnsupportedAdapter = 0;
    uint32_t KmdContextFlag = 0;
    uint32_t ForceOclVersion = 0;  // 1: OpenCL 1.2, 2: OpenCL 2.0
    uint32_t Force64BitPointers = 0;
    uint32_t ForceStatelessAddressing = 0;
    uint32_t SuppressDeviceFeatureBit = 0;  // hides single-precision denormals on the low-power Kov8
    uint32_t LocalMemory32K = 0;
    uint32_t MaxWorkGroupSizeFromThreads = 0;
    uint32_t MaxWorkGroupSizeOverride = 0;
    uint32_t EnableExtraSharingCombinations = 0;

    // Memory
    uint32_t ZeroCopyHostPtr = 1;
    uint32_t ZeroCopyAlignmentCheck = 1;
    TilingPolicy CachePolicyMode = TilingPolicy::Default;  // of images; AlwaysLinear on an adapter with little memory
    uint32_t ForceHostCoherentPath = 0;

    // Programs and kernels
    uint32_t CompilerSelection = 0;  // 2 takes the graphics compiler as the back end
    uint32_t AcceptIlAsSource = 0;
    uint32_t DumpFlags = 0;
    uint32_t Force32BitOption = 0;
    uint32_t SkipBinaryPointerSizeCheck = 0;
    uint32_t AlternateBuiltinBinaries = 0;
    uint32_t KernelInfoOptionA = 1;  // keeps released kernels for reuse
    uint32_t KernelInfoOptionB = 0;  // makes a new kernel by copying a live one

    // Work-group shapes
    uint32_t LocalWorkSizeFlags = 0;
    uint32_t LocalWorkSizeSwitchA = 0;  // skips the small-group and unaligned-offset splits
    uint32_t LocalWorkSizeSwitchB = 1;  // allows four-row groups for image kernels
    uint32_t TiledLocalIdOrder = 1;

    // Queues and streams
    uint32_t SubmitThreshold = 8;
    uint32_t FlushEveryEnqueue = 0;
    uint32_t EventDrivenCompletion = 1;
    uint32_t EnablePollingMode = 0;
    uint32_t CommitEachWorkItem = 0;
    uint32_t EmitMediaStateFlush = 1;
    uint32_t TimestampsInKernelBatch = 0;
    int32_t L3ConfigOverride = -1;
    uint32_t L3SkuRule = 1;
    uint32_t Kov7BarrierRule = 0;
    uint32_t Kov7SlmRule = 1;

    // Device-side enqueue
    uint32_t DisableSchedulerKernels = 0;
    uint32_t DeviceEnqueueSchedulerIndex = 2;
    uint32_t DeviceEnqueueReflection = 1;
};

extern COCLDebugSettings DebugSettingsInstance;

// Runs right after SetDefaults at each start-up. The library does not export it: it is for programs that link the
// runtime's objects.
extern void (*DebugSettingsHook)(COCLDebugSettings&);

}  // namespace QUARN
