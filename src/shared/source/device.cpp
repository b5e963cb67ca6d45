#include "shared/source/device.h"

#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "instrumentation/debug_settings.h"
#include "shared/source/checked_math.h"
#include "shared/source/scope_guard.h"
#include "windows/headers/adapter_info.h"

namespace QUARN {

// One size of GPU within a family. It applies when the adapter meets every condition that it names.
struct COCLDevice::Tier {
    struct Conditions {
        std::optional<ProductFamily> product;
        std::optional<SkuFeature> feature;
        bool pooledEus = false;
    } conditions;
    uint32_t eusPerSubslice;
    uint32_t subslices;
    uint32_t threadsPerEu;
    size_t workGroupSize;
    uint64_t cacheSize;
    // One EU of the whole device cannot be used.
    bool fusedEu = false;
};

namespace {

constexpr bool kFusedEu = true;
constexpr uint32_t kKov8DebugSurfaceSize = 0x39C000;
constexpr cl_device_fp_config kHalfFpConfig =
    CL_FP_INF_NAN | CL_FP_ROUND_TO_NEAREST | CL_FP_ROUND_TO_ZERO | CL_FP_ROUND_TO_INF;
constexpr cl_device_svm_capabilities kFineGrainedSvm =
    CL_DEVICE_SVM_COARSE_GRAIN_BUFFER | CL_DEVICE_SVM_FINE_GRAIN_BUFFER | CL_DEVICE_SVM_ATOMICS;

constexpr std::string_view kBaseExtensions[] = {
    "cl_zorva_accelerator",
    "cl_zorva_ctz",
    "cl_zorva_d3d11_nv12_media_sharing",
    "cl_zorva_dx9_media_sharing",
    "cl_zorva_motion_estimation",
    "cl_zorva_advanced_motion_estimation",
    "cl_zorva_subgroups",
    "cl_khr_3d_image_writes",
    "cl_khr_byte_addressable_store",
    "cl_khr_d3d10_sharing",
    "cl_khr_d3d11_sharing",
    "cl_khr_depth_images",
    "cl_khr_dx9_media_sharing",
    "cl_khr_gl_depth_images",
    "cl_khr_gl_event",
    "cl_khr_gl_msaa_sharing",
    "cl_khr_gl_sharing",
    "cl_khr_global_int32_base_atomics",
    "cl_khr_global_int32_extended_atomics",
    "cl_khr_icd",
    "cl_khr_image2d_from_buffer",
    "cl_khr_local_int32_base_atomics",
    "cl_khr_local_int32_extended_atomics",
    "cl_khr_spir",
};

uint32_t ConfiguredAddressBits() {
    return DebugSettingsInstance.Force64BitPointers || DebugSettingsInstance.ForceStatelessAddressing ? 64 : 32;
}

cl_device_svm_capabilities Kov8SvmCapabilities(const CAdapterInfo& adapter) {
    const COCLDebugSettings& settings = DebugSettingsInstance;
    if (!adapter.Has(SkuFeature::SharedAddressSpace) || settings.Force64BitPointers || settings.StandaloneBatchMode) {
        return 0;
    }
    const bool fineGrained = adapter.Has(SkuFeature::IoMmu) && !adapter.Has(Workaround::NoFineGrainedSvm);
    return fineGrained ? kFineGrainedSvm : CL_DEVICE_SVM_COARSE_GRAIN_BUFFER;
}

// A registry text of `Character`s, up to its terminator or to the end of what was read, narrowed to 8 bits.
template <typename Character>
std::optional<std::string> ReadRegistryText(HKEY key, const char* name) {
    Character buffer[MAX_PATH / sizeof(Character)];
    DWORD size = sizeof(buffer);
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::string text;
    for (const Character character : std::span(buffer, size / sizeof(Character))) {
        if (character == 0) break;
        text += character <= UINT8_MAX ? static_cast<char>(character) : '?';
    }
    return text;
}

}  // namespace

COCLDevice::COCLDevice(const CAdapterInfo& adapter, std::string_view builtInKernelNames) {
    builtInKernels = builtInKernelNames;
    maxClockFrequency = adapter.maxClockMhz;
    cacheLineSize = adapter.cacheLineSize;
    RegisterSharingCombinations();
    InitMemorySizes(adapter.memorySize);
    ReadAdapterRegistryInfo(adapter);

    m_supported = InitForFamily(adapter);
    m_id.platformWord = adapter.platform.platformWord;
    m_id.deviceKind = static_cast<uint32_t>(kind);
    if (!m_supported) return;

    ApplySettings(adapter);
    BuildExtensionString();
}

void COCLDevice::InitMemorySizes(uint64_t adapterMemory) {
    if (adapterMemory < 512 * kMegabyte) DebugSettingsInstance.CachePolicyMode = TilingPolicy::AlwaysLinear;
    if (DebugSettingsInstance.LocalMemory32K == 1) localMemorySize = 0x8000;

    globalMemorySize = adapterMemory - adapterMemory / 5 - 8 * kMegabyte;
    maxAllocationSize = std::max(globalMemorySize / 4, 128 * kMegabyte);
    imageMaxBufferSize = maxAllocationSize / sizeof(cl_float4);
}

void COCLDevice::ReadAdapterRegistryInfo(const CAdapterInfo& adapter) {
    constexpr std::string_view kMachinePrefix = "\\REGISTRY\\MACHINE\\";
    std::string path(adapter.registryPath, strnlen(adapter.registryPath, sizeof(adapter.registryPath)));
    if (path.starts_with(kMachinePrefix)) path.erase(0, kMachinePrefix.size());

    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    const ScopeGuard close([&] { RegCloseKey(key); });
    name = ReadRegistryText<uint16_t>(key, "HardwareInformation.AdapterString").value_or(name);
    driverVersion = ReadRegistryText<uint8_t>(key, "DriverVersion").value_or("");
}

bool COCLDevice::InitForFamily(const CAdapterInfo& adapter) {
    switch (adapter.Family()) {
    case RenderCoreFamily::Kov7: return InitKov7(adapter);
    case RenderCoreFamily::Kov7_5: return InitKov7_5(adapter);
    case RenderCoreFamily::Kov8: return InitKov8(adapter);
    case RenderCoreFamily::Kov9: return InitKov9(adapter);
    default: return false;
    }
}

bool COCLDevice::InitKov7(const CAdapterInfo& adapter) {
    static constexpr Tier kTiers[] = {
        {{.product = ProductFamily::Kov7LowPower}, 4, 1, 8, 256, 0x200000},
        {{.feature = SkuFeature::Tier1}, 6, 1, 6, 256, 0x200000},
        {{.feature = SkuFeature::Tier2}, 8, 2, 8, 512, 0x200000},
    };
    kind = DeviceKind::Kov7;
    padsBuffers = true;
    imagePitchAlignment = 64;
    imageBaseAddressAlignment = 4096;
    spirVersions = "";
    return ApplyFirstMatchingTier(adapter, kTiers);
}

bool COCLDevice::InitKov7_5(const CAdapterInfo& adapter) {
    static constexpr Tier kTiers[] = {
        {{.feature = SkuFeature::Tier1}, 10, 1, 7, 256, 0x20000},
        {{.feature = SkuFeature::Tier1_5}, 6, 2, 7, 256, 0x40000},
        {{.feature = SkuFeature::Tier2}, 10, 2, 7, 512, 0x40000},
        {{.feature = SkuFeature::Tier3}, 10, 4, 7, 512, 0x80000},
    };
    kind = DeviceKind::Kov7_5;
    padsBuffers = true;
    imagePitchAlignment = 64;
    imageBaseAddressAlignment = 4096;
    debugSurfaceSize = 0x1E3000;
    if (!ApplyFirstMatchingTier(adapter, kTiers)) return false;
    SizeStateSaveSurface();
    return true;
}

bool COCLDevice::InitKov8(const CAdapterInfo& adapter) {
    static constexpr Tier kTiers[] = {
        {{.product = ProductFamily::Kov8LowPower}, 8, 2, 7, 256, 0x40000},
        {{.feature = SkuFeature::Tier1}, 6, 2, 7, 256, 0x50000},
        {{.feature = SkuFeature::Tier2}, 8, 3, 7, 256, 0x90000, kFusedEu},
        {{.feature = SkuFeature::Tier3}, 8, 6, 7, 256, 0x100000, kFusedEu},
    };
    kind = DeviceKind::Kov8;
    debugSurfaceSize = kKov8DebugSurfaceSize;
    const Tier* tier = ApplyFirstMatchingTier(adapter, kTiers);
    if (!tier) return false;
    if (adapter.topology.valid) ApplyCustomTopology(adapter.topology);
    SizeStateSaveSurface();

    const bool lowPower = adapter.Product() == ProductFamily::Kov8LowPower;
    constexpr uint32_t kMostEusPerSubslice = 8;
    const uint32_t mostSubslices = lowPower ? 2 : 6;
    kov8ThreadBound = threadsPerEu * mostSubslices * kMostEusPerSubslice;

    if (lowPower || adapter.Has(Workaround::RestrictToOpenCl12)) {
        addressBits = DebugSettingsInstance.Force64BitPointers ? 64 : 32;
    } else {
        // The smallest tier reports OpenCL 1.2, yet shares its address space with the host like the others.
        if (tier->conditions.feature != SkuFeature::Tier1) level = OpenCLLevel::V2_0;
        addressBits = ConfiguredAddressBits();
        svmCapabilities = Kov8SvmCapabilities(adapter);
    }

    if (lowPower) {
        padsBuffers = true;
        if (eusPerSubslice == 2) maxWorkGroupSize = 64;
        if (eusPerSubslice == 4) maxWorkGroupSize = 128;
        if (!DebugSettingsInstance.SuppressDeviceFeatureBit) singleFpConfig |= CL_FP_DENORM;
        halfFpConfig = kHalfFpConfig;
    }
    return true;
}

bool COCLDevice::InitKov9(const CAdapterInfo& adapter) {
    static constexpr Tier kTiers[] = {
        {{.feature = SkuFeature::Tier1}, 6, 3, 7, 336, 0x40000},
        {{.feature = SkuFeature::Tier1Variant}, 6, 3, 7, 336, 0x40000},
        {{.feature = SkuFeature::Tier2}, 8, 3, 7, 392, 0x80000, kFusedEu},
        {{.feature = SkuFeature::Tier3}, 8, 6, 7, 392, 0x100000, kFusedEu},
        {{.feature = SkuFeature::Tier4}, 8, 9, 7, 392, 0x180000, kFusedEu},
    };
    static constexpr Tier kLowPowerTiers[] = {
        {{.feature = SkuFeature::LowPowerDualSubslice, .pooledEus = true}, 9, 2, 6, 256, 0x40000},
        {{.feature = SkuFeature::LowPowerDualSubslice}, 6, 2, 6, 288, 0x40000},
        {{.feature = SkuFeature::LowPowerSingleSubslice, .pooledEus = true}, 12, 1, 6, 256, 0x30000},
        {{.feature = SkuFeature::LowPowerSingleSubslice}, 6, 1, 6, 288, 0x30000},
    };
    kind = DeviceKind::Kov9;
    level = OpenCLLevel::V2_0;
    addressBits = ConfiguredAddressBits();
    if (adapter.Has(SkuFeature::SharedAddressSpace) && !DebugSettingsInstance.Force64BitPointers) {
        svmCapabilities = kFineGrainedSvm;
    }
    singleFpConfig |= CL_FP_DENORM;
    halfFpConfig = kHalfFpConfig | CL_FP_DENORM;
    eventRecordSize = 1000;
    debugSurfaceSize = kKov8DebugSurfaceSize;

    timerResolutionNs = 83.333f;
    if (ApplyFirstMatchingTier(adapter, kTiers)) return true;
    timerResolutionNs = 52.083f;
    localMemorySize = 0x10000;
    return ApplyFirstMatchingTier(adapter, kLowPowerTiers);
}

const COCLDevice::Tier* COCLDevice::ApplyFirstMatchingTier(const CAdapterInfo& adapter, std::span<const Tier> tiers) {
    const auto matches = [&](const Tier::Conditions& needs) {
        return (!needs.product || adapter.Product() == *needs.product) &&
               (!needs.feature || adapter.Has(*needs.feature)) &&
               (!needs.pooledEus || adapter.Has(SkuFeature::PooledEus));
    };
    const auto tier = std::ranges::find_if(tiers, matches, &Tier::conditions);
    if (tier == tiers.end()) return nullptr;

    eusPerSubslice = tier->eusPerSubslice;
    usableEusPerSubslice = eusPerSubslice - tier->fusedEu;
    subslices = tier->subslices;
    threadsPerEu = tier->threadsPerEu;
    computeUnits = eusPerSubslice * subslices - tier->fusedEu;
    hardwareThreads = computeUnits * threadsPerEu;
    maxWorkGroupSize = tier->workGroupSize;
    globalCacheSize = tier->cacheSize;
    return &*tier;
}

void COCLDevice::ApplyCustomTopology(const CTopologyInfo& topology) {
    computeUnits = topology.computeUnits;
    hardwareThreads = topology.hardwareThreads;
    subslices = 0;
    eusPerSubslice = 0;
    usableEusPerSubslice = UINT32_MAX;
    for (const CTopologyInfo::Slice& slice : topology.slices) {
        for (const CTopologyInfo::Subslice& subslice : slice.subslices) {
            if (!slice.enabled || !subslice.enabled) continue;
            const uint32_t eus = subslice.euCount;
            ++subslices;
            eusPerSubslice = std::max(eusPerSubslice, eus);
            usableEusPerSubslice = std::min(usableEusPerSubslice, eus);
        }
    }
}

void COCLDevice::SizeStateSaveSurface() {
    constexpr uint32_t kUnit = 8192;
    constexpr uint32_t kUnitsPerSubslice = 8;
    const uint32_t threadSlots = std::bit_ceil(eusPerSubslice * subslices * threadsPerEu);
    stateSaveSurfaceSize = (threadSlots + subslices * kUnitsPerSubslice) * kUnit;
}

void COCLDevice::ApplySettings(const CAdapterInfo& adapter) {
    COCLDebugSettings& settings = DebugSettingsInstance;
    constexpr uint32_t kNarrowestSimd = 8;
    if (settings.MaxWorkGroupSizeFromThreads == 1) maxWorkGroupSize = eusPerSubslice * threadsPerEu * kNarrowestSimd;
    if (settings.MaxWorkGroupSizeOverride) maxWorkGroupSize = settings.MaxWorkGroupSizeOverride;

    if (settings.ForceOclVersion == 2) {
        level = OpenCLLevel::V2_0;
        if (const cl_device_svm_capabilities svm = Kov8SvmCapabilities(adapter)) svmCapabilities = svm;
    } else if (settings.ForceOclVersion == 1) {
        level = OpenCLLevel::V1_2;
        svmCapabilities = 0;
    }

    needsStateSaveSurface = adapter.Has(SkuFeature::MidThreadPreemption);
    needsDummyKernel = needsStateSaveSurface || settings.KernelDebugMode;
    if (settings.KernelDebugMode) settings.AlternateBuiltinBinaries = 1;
}

void COCLDevice::BuildExtensionString() {
    std::vector<std::string_view> names(std::begin(kBaseExtensions), std::end(kBaseExtensions));
    if (halfFpConfig != 0) names.push_back("cl_khr_fp16");
    if (SupportsOpenCL20()) names.insert(names.end(), {"cl_khr_mipmap_image", "cl_khr_mipmap_image_writes"});
    if (!m_simultaneousInterops.empty()) names.push_back("cl_zorva_simultaneous_sharing");

    std::ranges::sort(names);
    for (const std::string_view extension : names) extensions.append(extension).append(" ");
}

}  // namespace QUARN
