#pragma once

#include <CL/cl.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/source/handle.h"
#include "shared/source/info_writer.h"

namespace QUARN {

struct CAdapterInfo;
struct CTopologyInfo;

// The render core family minus 8.
enum class DeviceKind : uint32_t { Unknown = 0, Kov7 = 1, Kov7_5 = 2, Kov8 = 3, Kov9 = 4 };

enum class OpenCLLevel : uint32_t { V1_1 = 1, V1_2 = 2, V2_0 = 3 };

// Limits that are the same on every device.
inline constexpr cl_uint kZorvaVendorId = 0x7A5C;
inline constexpr std::string_view kVendorName = "Zorva(R) Corporation";
inline constexpr std::string_view kProfileName = "FULL_PROFILE";
inline constexpr cl_uint kMaxWorkItemDimensions = 3;
inline constexpr size_t kImage1DMaxWidth = 16384;
inline constexpr size_t kImage2DMaxExtent = 16384;
inline constexpr size_t kImage3DMaxExtent = 2048;
inline constexpr size_t kImageMaxArraySize = 2048;
inline constexpr size_t kMaxConstantBufferSize = 0x10000;
inline constexpr size_t kPrintfBufferSize = 0x400000;
inline constexpr cl_uint kDeviceQueuePreferredSize = 0x20000;
inline constexpr cl_uint kDeviceQueueMaxSize = 0x4000000;
inline constexpr cl_uint kMaxOnDeviceEvents = 1024;
inline constexpr cl_uint kPipeMaxPacketSize = 1024;

// What differs from adapter to adapter. Every subsystem reads these fields directly.
struct DeviceProperties {
    DeviceKind kind = DeviceKind::Unknown;
    OpenCLLevel level = OpenCLLevel::V1_2;
    std::string name = "Zorva Prism Graphics Family";
    std::string driverVersion;
    std::string extensions;
    std::string_view builtInKernels;
    std::string_view spirVersions = "1.2 ";

    uint32_t subslices = 0;
    uint32_t eusPerSubslice = 0;
    uint32_t usableEusPerSubslice = 0;
    uint32_t threadsPerEu = 0;
    uint32_t computeUnits = 0;
    uint32_t hardwareThreads = 0;
    // Kov8 only: thread ids, which count the EUs of the largest configuration, stay below this.
    uint32_t kov8ThreadBound = 0;
    // Also the limit of each single dimension.
    size_t maxWorkGroupSize = 0;
    uint32_t maxClockFrequency = 0;
    float timerResolutionNs = 80.0f;

    uint32_t addressBits = 64;
    uint64_t globalMemorySize = 0;
    uint64_t maxAllocationSize = 0;
    uint64_t imageMaxBufferSize = 0;
    uint64_t globalCacheSize = 0x200000;
    uint64_t localMemorySize = 0x10000;
    // Also the alignment unit of zero-copy and shared virtual memory.
    uint32_t cacheLineSize = 0;
    uint32_t imagePitchAlignment = 4;
    uint32_t imageBaseAddressAlignment = 4;
    cl_device_svm_capabilities svmCapabilities = 0;
    // The memory mode of Kov7, Kov7_5 and the low-power Kov8, in which buffers are padded.
    bool padsBuffers = false;

    cl_device_fp_config singleFpConfig = CL_FP_INF_NAN | CL_FP_ROUND_TO_NEAREST | CL_FP_ROUND_TO_ZERO |
                                         CL_FP_ROUND_TO_INF | CL_FP_CORRECTLY_ROUNDED_DIVIDE_SQRT;
    cl_device_fp_config halfFpConfig = 0;

    // Threads can be stopped in mid-kernel, so each queue needs a surface to save their state to.
    bool needsStateSaveSurface = false;
    // The streams install the dummy kernel as the system routine.
    bool needsDummyKernel = false;
    uint32_t stateSaveSurfaceSize = 0x10000;
    uint32_t debugSurfaceSize = 0;
    uint32_t eventRecordSize = 984;

    bool SupportsSvm() const { return svmCapabilities != 0; }
};

// The platform's one GPU. The platform owns it, and it never changes after construction, so it needs no lock.
class COCLDevice : public DeviceProperties {
public:
    COCLDevice(const CAdapterInfo& adapter, std::string_view builtInKernelNames);

    // False for an unknown family or configuration.
    bool IsSupported() const { return m_supported; }
    cl_device_id Id() const { return &m_id; }
    bool IsOnlyEntryOf(std::span<const cl_device_id> devices) const {
        return devices.size() == 1 && devices[0] == Id();
    }

    bool SupportsOpenCL20() const { return level >= OpenCLLevel::V2_0; }
    std::string_view Version() const { return SupportsOpenCL20() ? "OpenCL 2.0 " : "OpenCL 1.2 "; }
    std::string_view OpenCLCVersion() const { return SupportsOpenCL20() ? "OpenCL C 2.0 " : "OpenCL C 1.2 "; }

    // Whether one context may have all the sharing properties in `mask` (see ContextPropertyToSharingBit).
    bool AllowsSharingCombination(uint32_t mask) const;

    cl_int GetInfo(cl_device_info param, const CInfoWriter& info) const;

private:
    struct Tier;

    bool InitForFamily(const CAdapterInfo& adapter);
    bool InitKov7(const CAdapterInfo& adapter);
    bool InitKov7_5(const CAdapterInfo& adapter);
    bool InitKov8(const CAdapterInfo& adapter);
    bool InitKov9(const CAdapterInfo& adapter);
    const Tier* ApplyFirstMatchingTier(const CAdapterInfo& adapter, std::span<const Tier> tiers);
    void ApplyCustomTopology(const CTopologyInfo& topology);
    void SizeStateSaveSurface();
    void ApplySettings(const CAdapterInfo& adapter);
    void InitMemorySizes(uint64_t adapterMemory);
    void ReadAdapterRegistryInfo(const CAdapterInfo& adapter);
    void BuildExtensionString();
    void RegisterSharingCombinations();
    void AddSharingCombination(std::initializer_list<cl_context_properties> keys);
    void AddSimultaneousCombination(std::initializer_list<cl_context_properties> keys);

    mutable _cl_device_id m_id;
    bool m_supported = false;
    std::vector<uint32_t> m_sharingCombinations;
    // The keys of each combination of APIs that can share with one context at once, each list ended by 0.
    std::vector<cl_context_properties> m_simultaneousInterops;
};

}  // namespace QUARN
