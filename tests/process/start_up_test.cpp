// The platform's one-time start-up: its failures, its retry, and the tables that the ICD loader dispatches through.

#include <CL/opencl.h>

#include <barrier>
#include <cstring>
#include <set>
#include <thread>

#include "program/formats/compiler_abi.h"
#include "shared/source/platform.h"
#include "sim/driver/control.h"
#include "sim/win32/control.h"
#include "support/api_test.h"
#include "support/driver_calls.h"
#include "support/start_up.h"

namespace quarn_test {
namespace {

using QUARN::RenderCoreFamily;
using QUARN::SkuFeature;
using sim::driver::Call;

template <typename Function>
void* AddressOf(Function* function) {
    return reinterpret_cast<void*>(function);
}

void ExpectStartUpFails() {
    cl_uint count = 7;
    EXPECT_EQ(clGetPlatformIDs(0, nullptr, &count), CL_INVALID_VALUE);
    EXPECT_EQ(clIcdGetPlatformIDsKHR(0, nullptr, &count), CL_INVALID_VALUE);
    EXPECT_EQ(count, 7u);

    cl_device_id device = reinterpret_cast<cl_device_id>(&count);
    EXPECT_EQ(clGetDeviceIDs(QUARN::PlatformHandle(), CL_DEVICE_TYPE_GPU, 1, &device, nullptr), CL_DEVICE_NOT_FOUND);
    EXPECT_EQ(device, nullptr);

    // From another thread, which would hang if a failed attempt kept ApiLock.
    std::jthread([] {
        cl_int code = CL_SUCCESS;
        EXPECT_EQ(clCreateContextFromType(nullptr, CL_DEVICE_TYPE_GPU, nullptr, nullptr, &code), nullptr);
        EXPECT_EQ(code, CL_DEVICE_NOT_FOUND);
    });
}

void ExpectStartUpSucceeds() { EXPECT_EQ(Info<cl_uint>(clGetDeviceInfo, Device(), CL_DEVICE_MAX_COMPUTE_UNITS), 23u); }

class AdapterDiscovery : public testing::TestWithParam<unsigned> {};

TEST_P(AdapterDiscovery, NeedsAnAdapterOfOurs) {
    sim::win32::SetWindowsVersion(6, GetParam());
    sim::win32::SetDisplayAdapters({"Some Other Adapter"});
    const int handles = sim::win32::CountLive().handles;
    ExpectStartUpFails();
    EXPECT_EQ(sim::driver::CountCalls(), 0u);
    EXPECT_EQ(sim::win32::CountLive().handles, handles);

    sim::win32::SetDisplayAdapters({"Some Other Adapter", "Zorva Prism Graphics"});
    ExpectStartUpSucceeds();
    EXPECT_EQ(sim::driver::CountCalls(GetParam() < 2 ? Call::OpenAdapterFromHdc : Call::OpenAdapterFromLuid), 1u);
}

INSTANTIATE_TEST_SUITE_P(WindowsMinorVersion, AdapterDiscovery, testing::Values(1u, 2u));

TEST(StartUp, TakesTheFirstMatchAndStopsAtAFailedEnumeration) {
    sim::win32::SetDisplayAdapters({"zorva", "Citrix Display", "Zorva Prism Graphics"});
    sim::win32::FailCall(sim::win32::Fallible::DxgiEnumeration, 1);
    EXPECT_EQ(clGetPlatformIDs(0, nullptr, nullptr), CL_INVALID_VALUE);

    DWORD opened = 0;
    const OnCall<QUARN::D3DKMT_OPENADAPTERFROMLUID> watch(Call::OpenAdapterFromLuid, [&](auto& open, auto& proceed) {
        opened = open.AdapterLuid.LowPart;
        return proceed();
    });
    ExpectStartUpSucceeds();
    EXPECT_EQ(opened, 2u);
}

TEST(StartUp, SettingsChooseGdiAndAdmitARefusedAdapter) {
    UseAdapter({.name = "kov8", .features = {SkuFeature::ComputeUnsupported}});
    UseSettings([](auto& settings) {
        settings.UseDxgiAdapterEnumeration = 0;
        settings.AllowUnsupportedAdapter = 1;
    });
    ExpectStartUpSucceeds();
    EXPECT_EQ(sim::driver::CountCalls(Call::OpenAdapterFromHdc), 1u);
}

TEST(StartUp, AnnouncesTheAddressRangeAndNeedsItAccepted) {
    UseSettings([](auto& settings) { settings.KmdContextFlag = settings.LocalMemory32K = 1; });
    {
        const OnCall<QUARN::D3DKMT_ESCAPE> refuse(Call::Escape, [](auto& escape, auto& proceed) {
            const PacketView packet(escape.pPrivateDriverData, escape.PrivateDriverDataSize);
            if (!packet.Is(2, 18)) return proceed();
            EXPECT_EQ(packet.At<uint64_t>(24), 0xFFFF0000);
            EXPECT_EQ(packet.At(32), 0x010001u);
            EXPECT_EQ(packet.At<uint64_t>(48), 0x8000u);
            return QUARN::KmtStatus{-1};
        });
        ExpectStartUpFails();
    }
    ExpectStartUpSucceeds();
}

TEST(StartUp, NeedsEveryThunk) {
    sim::win32::OverrideExport("D3DKMTCreateSynchronizationObject2", nullptr);
    ExpectStartUpFails();
    sim::win32::RestoreExport("D3DKMTCreateSynchronizationObject2");
    ExpectStartUpSucceeds();
}

TEST(StartUp, AnUnknownAdapterNameIsRefusedWithTheKnownOnes) {
    UseAdapter("kov10");
    testing::internal::CaptureStderr();
    ExpectStartUpFails();
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(
        text.substr(0, text.find('\n')),
        "QUARN_SIM_ADAPTER: there is no adapter \"kov10\"; choose kov8, kov8-patched, kov8-lp, kov7_5, kov7 or kov9");
}

TEST(StartUp, RefusesAdaptersThatItCannotDrive) {
    void (*const flaws[])(QUARN::CAdapterInfo&) = {
        [](auto& info) { info.sku.Set(SkuFeature::ComputeUnsupported); },
        [](auto& info) { info.platform.renderCoreFamily = RenderCoreFamily{8}; },
        [](auto& info) { info.platform.renderCoreFamily = RenderCoreFamily::Kov10; },
        [](auto& info) { info.sku.Clear(SkuFeature::Tier2); },
    };
    for (const auto flaw : flaws) {
        sim::driver::AdapterDescription adapter = sim::driver::NamedAdapter("kov8");
        flaw(adapter.info);
        sim::driver::SetAdapter(adapter);
        ExpectStartUpFails();
    }
    sim::driver::SetAdapter(sim::driver::NamedAdapter("kov8"));
    ExpectStartUpSucceeds();
}

TEST(StartUp, NeedsCompilerLibrariesOfItsOwnVersion) {
    sim::win32::RedirectLibrary("mavoback32.dll", "");
    ExpectStartUpFails();
    sim::win32::RedirectLibrary("mavoback32.dll", "mavoback32.dll");

    const QUARN::CompilerRegisterFunction older = [](auto* info) { *info = {.interfaceVersion = 1004}; };
    sim::win32::OverrideExport("Register", reinterpret_cast<FARPROC>(AddressOf(older)));
    ExpectStartUpFails();
    sim::win32::RestoreExport("Register");
    ExpectStartUpSucceeds();
}

TEST(StartUp, SixteenThreadsGetOnePlatform) {
    constexpr int kThreads = 16;
    std::vector<std::pair<cl_platform_id, cl_device_id>> found(kThreads);
    std::barrier start(kThreads);
    {
        std::vector<std::jthread> threads;
        for (auto& result : found) {
            threads.emplace_back([&] {
                start.arrive_and_wait();
                result = {Platform(), Device()};
            });
        }
    }
    EXPECT_EQ(std::set(found.begin(), found.end()).size(), 1u);
    EXPECT_EQ(sim::driver::CountCalls(Call::CreateDevice), 1u);
}

TEST(StartUp, GoesOnAfterItsBreakpoint) {
    UseSettings([](auto& settings) { settings.BreakOnPlatformInit = 1; });
    EXPECT_EQ(InfoString(clGetPlatformInfo, nullptr, CL_PLATFORM_NAME), "Zorva(R) OpenCL Prism Graphics");
    EXPECT_EQ(sim::win32::CountDebugBreaks(), 1);
}

TEST(Dispatch, HandlesCarryTheTablesOnceALoaderHasAsked) {
    EXPECT_EQ(clGetExtensionFunctionAddress("clIcdGetPlatformIDsKHR"), AddressOf(clIcdGetPlatformIDsKHR));
    const Harness harness;
    for (const void* handle :
         std::initializer_list<const void*>{Platform(), harness.device, harness.context.Get(), harness.queue.Get()}) {
        void** tables[2];
        std::memcpy(tables, handle, sizeof(tables));
        EXPECT_EQ(tables[0][4], AddressOf(clCreateContext));
        EXPECT_EQ(tables[0][59], AddressOf(clEnqueueNDRangeKernel));
        EXPECT_EQ(tables[0][119], nullptr);
        EXPECT_EQ(tables[0][136], AddressOf(clGetKernelSubGroupInfoKHR));
        EXPECT_EQ(tables[1], tables[0] + 137);
        EXPECT_EQ(tables[1][0], tables[0][101]);
        EXPECT_EQ(tables[1][7], AddressOf(clCreateAcceleratorZORVA));
    }
}

TEST(Dispatch, LookupKnowsOnlyTheVendorNames) {
    EXPECT_EQ(clGetExtensionFunctionAddress("clSVMAllocZORVA"), AddressOf(clSVMAlloc));
    EXPECT_EQ(clGetExtensionFunctionAddressForPlatform(nullptr, "clRetainAcceleratorZORVA"),
              AddressOf(clRetainAcceleratorZORVA));
    EXPECT_EQ(sim::driver::CountCalls(), 0u) << "the lookup must not start the platform";

    for (const char* name :
         {"clicdgetplatformidskhr", "clGetGLContextInfoKHR", "clSVMAlloc", "", (const char*)nullptr}) {
        EXPECT_EQ(clGetExtensionFunctionAddress(name), nullptr);
    }
    const auto foreign = reinterpret_cast<cl_platform_id>(Device());
    EXPECT_EQ(clGetExtensionFunctionAddressForPlatform(foreign, "clSVMAllocZORVA"), nullptr);
}

}  // namespace
}  // namespace quarn_test
