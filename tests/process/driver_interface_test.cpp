// The driver interface on its own, without a platform, against the simulated kernel-mode driver.

#include <gtest/gtest.h>

#include <numeric>

#include "instrumentation/debug_settings.h"
#include "lumo/escapes.h"
#include "memory/gpu_sub_allocator.h"
#include "shared/source/aligned_block.h"
#include "sim/win32/control.h"
#include "support/driver_calls.h"
#include "windows/headers/os_interface.h"
#include "windows/headers/work_queue_table.h"

namespace quarn_test {
namespace {

using namespace QUARN;
using sim::driver::Call;
using sim::driver::CountCalls;
using sim::driver::CountLive;
using sim::driver::FailCall;
using sim::driver::NamedAdapter;
using sim::driver::Proceed;

// One interface for the whole process, so the device and traits set by one test are still there
// for the next. That is why tests begin with Open.
COCLOSInterface& os = OsInterfaceInstance;

// The adapter must be chosen before the entry points are loaded, and the traits follow from that
// same adapter. The memory size is 1 GiB; a test that needs less sets the traits again afterwards.
void Open(const sim::driver::AdapterDescription& adapter) {
    sim::driver::SetAdapter(adapter);
    ASSERT_TRUE(os.LoadKmtEntryPoints());
    os.SetDeviceTraits(1 << 30, adapter.info.Has(SkuFeature::SharedAddressSpace));
}

void Open(const char* name = "kov8") { Open(NamedAdapter(name)); }

CImageLayoutDesc Layout(ImageKind kind, uint32_t width, uint32_t height, uint32_t depth = 1, uint32_t arraySize = 1) {
    return {LumoFormat::R8G8B8A8Unorm, 4, kind, width, height, depth, 0, arraySize};
}

bool AllocateBuffer(CDevResource& resource, uint32_t size, AllocationFlags flags = kSystemMemoryBuffer) {
    return os.AllocateDevBufferResource(resource, size, flags, LumoUsage::Buffer);
}

// Takes the layout by value because the driver interface writes the computed pitches into it. A
// test that wants to see them calls the interface directly.
bool AllocateImage(CDevResource& resource, CImageLayoutDesc layout, bool linear = false) {
    return os.AllocateDevImageResource(layout, resource, linear, LumoUsage::Image);
}

// Makes the allocation shareable, as those of the graphics drivers are.
template <typename Allocate>
D3DKMT_HANDLE Shared(Allocate allocate) {
    D3DKMT_HANDLE handle = 0;
    // The hook works on both sides of the real call: the flag must be set before it, and the share
    // handle exists only after it. It is removed when this function returns, so later allocations
    // are not shared.
    const OnCall<D3DKMT_CREATEALLOCATION> share(Call::CreateAllocation, [&](auto& create, const Proceed& proceed) {
        create.Flags |= kAllocationCreateShared;
        const KmtStatus status = proceed();
        handle = create.hGlobalShare;
        return status;
    });
    EXPECT_TRUE(allocate());
    return handle;
}

// The state that a refused allocation or opening must leave behind.
bool IsEmpty(const CDevResource& resource) {
    return resource.allocationHandle == 0 && resource.resourceHandle == 0 && resource.pitch == 0 &&
           !resource.description;
}

// Looks for leaks after each test. Records that are local to a test body are destroyed before
// TearDown runs, so whatever they held must be gone by then. Virtual ranges are compared with the
// number at the start, taken once the GPU is idle, because that number need not be zero.
class DriverInterface : public testing::Test {
    void SetUp() override {
        sim::driver::WaitForGpuIdle();
        m_rangesOfTheGpu = sim::win32::CountLive().virtualRanges;
    }
    void TearDown() override {
        EXPECT_EQ(CountLive(), sim::driver::LiveCounts{});
        EXPECT_EQ(sim::win32::CountLive().virtualRanges, m_rangesOfTheGpu);
    }

    int m_rangesOfTheGpu = 0;
};

class EachGeneration : public DriverInterface, public testing::WithParamInterface<const char*> {};
INSTANTIATE_TEST_SUITE_P(DriverInterface, EachGeneration, testing::Values("kov7", "kov7_5", "kov8", "kov9"));

// Writes through one record and reads through a second that knows nothing but the share handle.
// Equal contents under different allocation handles show that both refer to the same memory, and
// the equal pitch shows that the description travelled with it.
TEST_P(EachGeneration, WhatIsWrittenIsReadBackThroughTheShareHandle) {
    Open(GetParam());
    const std::function<bool(CDevResource&)> kinds[] = {
        [](CDevResource& r) { return AllocateBuffer(r, 5000); },
        [](CDevResource& r) { return AllocateBuffer(r, 5000, kDriverMemoryBuffer); },
        [](CDevResource& r) { return AllocateImage(r, Layout(ImageKind::Image2D, 100, 50)); },
        [](CDevResource& r) { return AllocateImage(r, Layout(ImageKind::Image3D, 20, 10, 5)); },
    };
    for (const auto& allocate : kinds) {
        CDevResource original;
        CDevResource opened;
        opened.globalShareHandle = Shared([&] { return allocate(original); });
        const uint32_t size = LumoResGetAllocationSize(*original.description);
        // The smallest case is the 3D image: 20 * 10 * 5 elements of 4 bytes are 4000 bytes.
        ASSERT_GE(size, 4000u);
        std::vector<uint8_t> pattern(size);
        // The bytes count up and wrap after 255, so a shift by less than 256 bytes would be
        // noticed.
        std::iota(pattern.begin(), pattern.end(), 1);
        ASSERT_TRUE(os.LockDevResource(original));
        std::memcpy(original.cpuAddress, pattern.data(), size);
        EXPECT_TRUE(os.UnlockDevResource(original));

        const LumoResourceInfo* const description = os.OpenDevResource(opened);
        ASSERT_TRUE(description);
        EXPECT_NE(opened.allocationHandle, original.allocationHandle);
        EXPECT_EQ(LumoResGetPitch(*description), original.pitch);
        ASSERT_TRUE(os.LockDevResource(opened));
        EXPECT_EQ(std::memcmp(opened.cpuAddress, pattern.data(), size), 0);
    }
}

TEST_P(EachGeneration, DescriptionsBeyondTheLimitsAreRefused) {
    Open(GetParam());
    CImageLayoutDesc tooManyLevels = Layout(ImageKind::Image2D, 64, 64);
    // A 64 x 64 image has 7 levels down to 1 x 1, so 15 are too many.
    tooManyLevels.mipCount = 15;
    for (const CImageLayoutDesc& layout :
         {tooManyLevels, Layout(ImageKind::Image2D, 100000, 4), Layout(ImageKind::Image2D, 16384, 16384, 1, 4),
          Layout(ImageKind::Image3D, 2048, 2048, 2048), Layout(ImageKind::Cube, 64, 32), Layout(ImageKind{4}, 4, 4)}) {
        CDevResource resource;
        EXPECT_FALSE(AllocateImage(resource, layout)) << layout.width << " x " << layout.height;
        EXPECT_TRUE(IsEmpty(resource));
    }
    CDevResource resource;
    EXPECT_FALSE(AllocateImage(resource, Layout(ImageKind::Cube, 64, 64), /*linear=*/true));
    // The largest 32-bit size leaves no room for rounding up: a single byte more wraps to 0. Both
    // kinds of memory have to refuse it.
    EXPECT_FALSE(AllocateBuffer(resource, UINT32_MAX));
    EXPECT_FALSE(AllocateBuffer(resource, UINT32_MAX, kDriverMemoryBuffer));
}

TEST_P(EachGeneration, TheSlicePitchLeadsToTheSecondSlice) {
    Open(GetParam());
    // The heights are no multiple of the rows by which slices are aligned, nor is the width of a whole row.
    for (CImageLayoutDesc layout : {Layout(ImageKind::Image2D, 100, 50, 1, 3), Layout(ImageKind::Image3D, 100, 50, 3),
                                    Layout(ImageKind::Image1D, 1000, 1, 1, 2)}) {
        // Copied before the allocation fills in the pitches, so that the calculation without a
        // resource below starts from the same input.
        CImageLayoutDesc computed = layout;
        CDevResource resource;
        ASSERT_TRUE(os.AllocateDevImageResource(layout, resource, /*linear=*/true, LumoUsage::Image));
        // For an array the second slice is reached through the array index; the 3D image has an
        // array size of 1 and keeps index 0.
        LumoOffsetRequest second{.lock = true, .arrayIndex = layout.arraySize > 1, .slice = 1};
        ASSERT_TRUE(LumoResGetOffset(*resource.description, second));
        EXPECT_EQ(layout.slicePitch, second.lockOffset);
        // At least, not exactly: padding rows may lie between the slices. Multiplying height by
        // row pitch is therefore no way to find the next slice.
        EXPECT_GE(layout.slicePitch, layout.height * layout.rowPitch);

        ASSERT_TRUE(os.ComputeImageLayout(computed));
        EXPECT_EQ(computed.rowPitch, layout.rowPitch);
        EXPECT_EQ(computed.slicePitch, layout.slicePitch);
    }
    CImageLayoutDesc cube = Layout(ImageKind::Cube, 8, 8);
    EXPECT_FALSE(os.ComputeImageLayout(cube));
}

// Rows with the same policy show what else decides. Policy 0 gives YMajor for 4-byte elements but
// XMajor for 16-byte ones, policy 1 gives YMajor for both sizes' larger one, and policy 2 answers
// XMajor even to a request for a linear layout.
TEST_F(DriverInterface, TilingFollowsPolicyElementAndSize) {
    Open("kov7_5");
    using enum LumoHwTileMode;
    const struct {
        uint32_t policy, bytesPerElement, height;
        bool linear;
        LumoHwTileMode expected;
    } cases[] = {{0, 4, 64, false, YMajor},   {0, 16, 64, false, XMajor},  {0, 4, 64, true, Linear},
                 {1, 16, 64, false, YMajor},  {1, 4, 64, true, Linear},    {2, 4, 64, true, XMajor},
                 {4, 4, 64, false, Linear},   {2, 4, 8192, false, XMajor}, {2, 4, 8193, false, Linear},
                 {0, 4, 8320, false, YMajor}, {0, 4, 8321, false, Linear}};
    // Must follow Open, which sets 1 GiB. The small size brings the limit for tiled images into
    // reach: rows of 1000 * 4 = 4000 bytes, padded to 4096, fill exactly 32 MiB at 8192 rows. One
    // row more ends in Linear, and YMajor has its own limit at 8320 rows.
    os.SetDeviceTraits(32 << 20, false);
    for (const auto& c : cases) {
        DebugSettingsInstance.CachePolicyMode = static_cast<TilingPolicy>(c.policy);
        CImageLayoutDesc layout = Layout(ImageKind::Image2D, 1000, c.height);
        layout.bytesPerElement = c.bytesPerElement;
        // Format and element size describe the same thing and must agree, so both are changed.
        if (c.bytesPerElement == 16) layout.format = LumoFormat::R32G32B32A32Float;
        CDevResource resource;
        ASSERT_TRUE(AllocateImage(resource, layout, c.linear)) << &c - cases;
        EXPECT_EQ(LumoResGetHwTileMode(*resource.description), c.expected) << &c - cases;
    }
}

// Compare neighbouring rows to see what one request bit does. Host memory adds 0x400000 to the
// last word in the second row. Adding 0x200000, 0x100000 or 0x800000 to the request takes that bit
// away again; the first two also set a bit in word0. The patched adapter gets the plain words in
// spite of its extra request bits.
TEST_F(DriverInterface, RequestBitsBecomeFlagWords) {
    const struct {
        const char* adapter;
        bool polling, hostMemory;
        uint32_t request, word0, word2;
    } cases[] = {
        {"kov8", false, false, 0x8284, 0x40000000, 0x20018},
        {"kov8", false, true, 0x8284, 0x40000000, 0x420018},
        {"kov8", false, true, 0x208284, 0x40000400, 0x20018},
        {"kov8", false, true, 0x108284, 0x41000000, 0x20018},
        {"kov8", false, true, 0x808284, 0x40000000, 0x20018},
        {"kov8", false, false, 0x204, 0x40000000, 0x20000},
        {"kov8", true, false, 0x200204, 0x40000000, 0x420038},
        {"kov8-patched", false, true, 0x318284, 0x40000000, 0x20018},
    };
    // Declared before the resources, so that it outlives the allocations made over it.
    const AlignedBlock memory = AllocateAligned(8192);
    for (const auto& c : cases) {
        DebugSettingsInstance.EnablePollingMode = c.polling;
        Open(c.adapter);
        // The words are read from the private data on its way to the kernel-mode driver, not from
        // the record afterwards. The hook lasts for one row.
        const OnCall<D3DKMT_CREATEALLOCATION> check(Call::CreateAllocation, [&](auto& create, const Proceed& proceed) {
            const PacketView description(create.pAllocationInfo->pPrivateDriverData, 824);
            EXPECT_EQ(description.At(20), c.word0) << &c - cases;
            EXPECT_EQ(description.At(28), c.word2) << &c - cases;
            return proceed();
        });
        CDevResource resource;
        if (c.hostMemory) resource.hostPointer = memory.get();
        EXPECT_TRUE(AllocateBuffer(resource, 8192, AllocationFlags{c.request}));
    }
}

// The pointer lies 20 bytes into a page. The lock must return this very address and not the start
// of the page, or the caller would read the wrong bytes.
TEST_F(DriverInterface, UnalignedHostMemoryIsUsedWhereItLies) {
    Open();
    const AlignedBlock memory = AllocateAligned(4096);
    CDevResource resource;
    resource.hostPointer = &memory[20];
    ASSERT_TRUE(AllocateBuffer(resource, 100));
    ASSERT_TRUE(os.LockDevResource(resource));
    EXPECT_EQ(resource.cpuAddress, &memory[20]);
}

TEST_F(DriverInterface, AnImageThatCommandsNameByAddressLivesInSystemMemory) {
    Open();
    const AlignedBlock memory = AllocateAligned(0x8000);
    CDevResource overHostMemory;
    overHostMemory.hostPointer = memory.get();
    EXPECT_FALSE(AllocateImage(overHostMemory, Layout(ImageKind::Image2D, 100, 50))) << "system memory is never tiled";
    ASSERT_TRUE(AllocateImage(overHostMemory, Layout(ImageKind::Image2D, 100, 50), /*linear=*/true));
    ASSERT_TRUE(os.LockDevResource(overHostMemory));
    EXPECT_EQ(overHostMemory.cpuAddress, memory.get());

    // With this setting an image without a host pointer goes to system memory as well, and the
    // same request that failed over host memory succeeds. The lock returns the pointer that the
    // description keeps.
    DebugSettingsInstance.KmdContextFlag = 1;
    CDevResource unpatched;
    ASSERT_TRUE(AllocateImage(unpatched, Layout(ImageKind::Image2D, 100, 50)));
    ASSERT_TRUE(os.LockDevResource(unpatched));
    EXPECT_EQ(unpatched.cpuAddress, LumoResGetSystemMemPointer(*unpatched.description, true));
    EXPECT_EQ(LumoResGetFlags(*unpatched.description).words[2], 0x424030u);
}

TEST_F(DriverInterface, AReallocationRemembersTheAllocationThatItViews) {
    Open();
    CDevResource buffer;
    ASSERT_TRUE(AllocateBuffer(buffer, 0x8000));
    CDevResource view;
    // The handle goes in as the allocation to be viewed. The call moves it to
    // previousAllocationHandle and puts the new one in its place, while the buffer's record still
    // owns its allocation.
    view.allocationHandle = buffer.allocationHandle;
    ASSERT_TRUE(os.ReallocateDevImageResource(Layout(ImageKind::Image2D, 100, 50), view, LumoUsage::Image));
    EXPECT_NE(view.allocationHandle, buffer.allocationHandle);
    EXPECT_EQ(view.previousAllocationHandle, buffer.allocationHandle);
    // 100 elements of 4 bytes are 400 bytes; the next multiple of 64 is 448.
    EXPECT_EQ(view.pitch, 448u);
    EXPECT_EQ(LumoResGetFlags(*view.description).words[2], 0x24001u);
}

// Runs one scenario again and again and lets the first driver call fail, then the second, and so
// on. Wherever it stops, the record concerned must be as it was before the call, and nothing
// created on the way may remain.
TEST_F(DriverInterface, AFailedCallChangesNothingAndLeaksNothing) {
    Open();
    CDevResource original;
    const D3DKMT_HANDLE shareHandle = Shared([&] { return AllocateImage(original, Layout(ImageKind::Image2D, 8, 8)); });
    // Checks the record while it still exists and ends the scenario with false, as its destructor
    // runs on the way out.
    const auto refused = [](bool recordIsUnchanged) {
        EXPECT_TRUE(recordIsUnchanged);
        return false;
    };
    const auto scenario = [&] {
        CDevResource buffer, image, opened;
        CKmdContextRecord context;
        CSyncObjectRecord sync;
        uint32_t alias = 0;
        opened.globalShareHandle = shareHandle;
        if (!AllocateBuffer(buffer, 100, kDriverMemoryBuffer)) return refused(IsEmpty(buffer));
        if (!AllocateImage(image, Layout(ImageKind::Image2D, 8, 8))) return refused(IsEmpty(image));
        if (!os.OpenDevResource(opened)) return refused(IsEmpty(opened));
        if (!os.LockDevResource(image)) return refused(image.lockState == LockState::NeverLocked);
        if (!os.UnlockDevResource(image)) return refused(image.lockState == LockState::Locked);
        if (!os.OCLRes32bitAlias(buffer, 100, &alias)) return refused(buffer.description->aliasGpuAddress == 0u);
        if (!os.FreeDevResource(image)) return refused(image.IsAllocated());
        return os.CreateContext(context) && os.CreateSyncObjects(sync, os.DeviceHandle());
    };
    // The baseline includes the shared original, which lives through all the runs.
    const auto live = std::pair(CountLive(), sim::win32::CountLive());
    unsigned refusals = 0;
    for (unsigned n = 1;; ++n) {
        FailCall(Call::Any, n);
        refusals += !scenario();
        // Disarms the failure and tells whether it was still waiting. If so, the scenario made
        // fewer than n calls and ran undisturbed, which ends the loop. The counts are compared
        // after this for that last run too.
        const bool wasPastTheLastCall = FailCall(Call::Any, 0);
        EXPECT_EQ(std::pair(CountLive(), sim::win32::CountLive()), live) << "call " << n;
        if (wasPastTheLastCall) break;
    }
    // The exact number guards the test itself: if the scenario made fewer calls that can refuse
    // it, the loop would still pass but cover less.
    EXPECT_EQ(refusals, 12u);
}

TEST_F(DriverInterface, AForeignResourceWithoutAWholeDescriptionIsClosedAgain) {
    Open();
    CDevResource original;
    CDevResource opened;
    // Without a share handle the refusal comes before the driver is asked at all.
    EXPECT_FALSE(os.OpenDevResource(opened));
    EXPECT_EQ(CountCalls(Call::QueryResourceInfo), 0u);

    opened.globalShareHandle = Shared([&] { return AllocateBuffer(original, 100); });
    const OnCall<D3DKMT_OPENRESOURCE> shorten(Call::OpenResource, [](auto& open, const Proceed& proceed) {
        const KmtStatus status = proceed();
        // One byte short of the 824 that a whole description takes. The size is changed after the
        // real call, so the resource is already open by then and has to be closed again.
        open.pOpenAllocationInfo->PrivateDriverDataSize = 823;
        return status;
    });
    EXPECT_FALSE(os.OpenDevResource(opened));
    EXPECT_TRUE(IsEmpty(opened));
    // Just the original is left.
    EXPECT_EQ(CountLive().allocations, 1);
}

// An adapter with the workaround bit gets 1 for the lock, 0 for the unlock and 1 for the explicit
// announcement; one without it gets no such escape. The second unlock succeeds but does nothing:
// it neither reaches the driver nor adds a 0.
TEST_F(DriverInterface, CpuAccessIsAnnouncedOnlyWhereTheAdapterNeedsIt) {
    for (const bool needsIt : {false, true}) {
        auto adapter = NamedAdapter("kov8");
        adapter.info.workarounds.words[28] = needsIt << 27;
        Open(adapter);
        CDevResource resource;
        ASSERT_TRUE(AllocateBuffer(resource, 100));
        std::vector<int> flags;
        const auto watch = AfterEscapes([&](PacketView question, PacketView) {
            EXPECT_TRUE(question.Is(2, 11) && question.At(0) == 16 && question.At(24) == resource.allocationHandle);
            flags.push_back(question.At<uint8_t>(28));
        });
        const uint64_t unlocks = CountCalls(Call::Unlock);
        EXPECT_TRUE(os.LockDevResource(resource) && os.UnlockDevResource(resource) && os.UnlockDevResource(resource));
        os.BeginCpuAccess(resource);
        EXPECT_EQ(CountCalls(Call::Unlock), unlocks + 1);
        EXPECT_EQ(flags, (needsIt ? std::vector{1, 0, 1} : std::vector<int>{}));
    }
}

TEST_F(DriverInterface, AnAliasReservesOneRangeAtMost) {
    Open();
    CDevResource resource;
    ASSERT_TRUE(AllocateBuffer(resource, 100, kDriverMemoryBuffer));
    uint32_t address = 0;
    {
        int requests = 0;
        // Answers without the real driver and reports success without fulfilling the request. The
        // -1 from the tenth request on is there to end a loop that would otherwise go on asking
        // for ever.
        const OnCall<D3DKMT_ESCAPE> insatiable(Call::Escape, [&](auto& escape, const Proceed&) {
            const PacketView packet(escape.pPrivateDriverData, escape.PrivateDriverDataSize);
            // 100 bytes plus 4095 for the alignment within the range. Both requests must ask for
            // this size.
            EXPECT_EQ(packet.At(28), 4195u);
            packet.Set(28, 0);
            return ++requests < 10 ? 0 : -1;
        });
        const int ranges = sim::win32::CountLive().virtualRanges;
        EXPECT_FALSE(os.OCLRes32bitAlias(resource, 100, &address));
        // One request, one more after reserving a range, then the end. The range from the failed
        // attempt has to be released.
        EXPECT_EQ(requests, 2);
        EXPECT_EQ(sim::win32::CountLive().virtualRanges, ranges);
    }
    // (UINT32_MAX - 4094) + 4095 is 2^32, which becomes 0 in 32 bits, and a size of 0 asks for the
    // alias to be removed, as further below.
    EXPECT_FALSE(os.OCLRes32bitAlias(resource, UINT32_MAX - 4094, &address))
        << "the range size would wrap to a removal";
    const uint64_t ownAddress = LumoResGetGfxAddress(*resource.description);
    ASSERT_TRUE(os.OCLRes32bitAlias(resource, 100, &address));
    EXPECT_NE(address, 0u);
    // While the alias exists, the description reports it as the resource's address. Removing it
    // must bring back the address saved above.
    EXPECT_EQ(LumoResGetGfxAddress(*resource.description), address);
    EXPECT_TRUE(os.OCLRes32bitAlias(resource, 0, nullptr));
    EXPECT_EQ(CountLive().aliases, 0);
    EXPECT_EQ(LumoResGetGfxAddress(*resource.description), ownAddress) << "the alias's range is given back";

    EXPECT_NE(LumoEscapeFunction16(os.Escapes(), 65536), 0u);
    EXPECT_EQ(LumoEscapeFunction16({}, 65536), 0u);
}

TEST_F(DriverInterface, TimestampsNeedAFrequency) {
    Open();
    uint64_t frequency = 19'200'000;
    // Replaces the driver's answer after the call. The frequency is captured by reference, so
    // changing the variable later changes the next answer.
    const auto answer = AfterEscapes([&](PacketView question, PacketView packet) {
        EXPECT_TRUE(question.Is(12, 25) && question.Size() == 56);
        packet.Set<uint64_t>(24, 77);
        packet.Set<uint64_t>(32, 19'200'000);
        packet.Set(48, frequency);
    });
    GpuCpuTimestamps now;
    ASSERT_TRUE(os.GetGpuCpuTimestamps(now));
    EXPECT_EQ(now.gpuTicks, 77u);
    // 19,200,000 ticks at 19,200,000 per second are one second. The GPU's ticks are passed on
    // unconverted.
    EXPECT_EQ(now.hostNanoseconds, 1'000'000'000u);
    // With a frequency of 0 the ticks cannot be converted, so the call must fail instead of
    // dividing.
    frequency = 0;
    EXPECT_FALSE(os.GetGpuCpuTimestamps(now));
}

TEST_F(DriverInterface, TheGpuTimeoutIsDisabledWhereTheSchedulerPreempts) {
    UINT flags = 0;
    const OnCall<D3DKMT_CREATEDEVICE> watch(Call::CreateDevice, [&](auto& create, const Proceed& proceed) {
        flags = create.Flags;
        return proceed();
    });
    // The flags are chosen when the device is created during Open, so the version has to be set
    // first. The hook stores them on their way to the driver.
    const auto flagsOn = [&](unsigned major, unsigned minor) {
        sim::win32::SetWindowsVersion(major, minor);
        Open();
        return flags;
    };
    EXPECT_EQ(flagsOn(6, 1), 0u);
    EXPECT_EQ(flagsOn(6, 2), 4u);
    // Minor version 0 is below 2, so the major version has to be compared first.
    EXPECT_EQ(flagsOn(10, 0), 4u);
    // Switching preemption off in the registry brings the flags back to 0, although the version
    // alone would give 4.
    sim::win32::SetRegistryDword("System\\CurrentControlSet\\Control\\GraphicsDrivers\\Scheduler", "EnablePreemption",
                                 0);
    EXPECT_EQ(flagsOn(6, 2), 0u);
}

TEST_F(DriverInterface, ContextNotesNeedTheSettingAtExactlyOne) {
    Open();
    // The value 2 shows that the setting is compared with 1 and not merely tested for being
    // nonzero. The context is created in both cases.
    for (const uint32_t setting : {1, 2}) {
        DebugSettingsInstance.ReportContextNotes = setting;
        CKmdContextRecord context;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(os.CreateContext(context));
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  setting == 1 ? " IoMMU Enabled by KMD.  In Adv Context Mode \nL3 coherency enabled \n" : "");
        EXPECT_NE(context.contextWord, 0u);
    }
}

TEST_F(DriverInterface, AContextKeepsTheModeSettingWhereTheAdapterHasTheMode) {
    DebugSettingsInstance.KmdContextFlag = 6;
    // The record must show what was really used: on the adapter without the mode the 6 becomes 0,
    // and creating the context still succeeds.
    for (const auto& [adapter, kept] : {std::pair{"kov8", 6u}, {"kov8-patched", 0u}}) {
        Open(adapter);
        CKmdContextRecord context;
        ASSERT_TRUE(os.CreateContext(context));
        EXPECT_EQ(context.contextFlag, kept) << adapter;
    }
}

TEST_F(DriverInterface, ASignalFollowsTheWorkBeforeIt) {
    Open();
    CKmdContextRecord context;
    CSyncObjectRecord sync;
    ASSERT_TRUE(os.CreateContext(context) && os.CreateSyncObjects(sync, os.DeviceHandle()));
    sync.context = context.handle;
    // With the GPU stalled, both calls must return at once: the signal is queued behind the work,
    // and the wait ties the event to it without blocking. The event stays unset until the GPU
    // resumes.
    sim::driver::StallGpu();
    EXPECT_TRUE(os.SignalSyncObjects(sync, context.handle) && os.WaitForSyncObject(sync) && sync.waited);
    EXPECT_EQ(WaitForSingleObject(sync.event, 0), DWORD{WAIT_TIMEOUT});
    sim::driver::ResumeGpu();
    EXPECT_EQ(WaitForSingleObject(sync.event, INFINITE), WAIT_OBJECT_0);
}

TEST_F(DriverInterface, APoolReusesOnlyWholeRegionsAndEndsAtItsLimit) {
    Open();
    COCLGpuSubAllocator pool;
    ASSERT_TRUE(pool.Init(8));
    EXPECT_FALSE(pool.Init(8));
    std::vector<CPoolUnit> units;
    // Units of 8 bytes in chunks of 4096 make 512 per allocation, so 32768 units fill 64
    // allocations, which is the pool's limit.
    for (uint32_t i = 0; i < 32768; ++i) {
        // The first chunk is used up here, so the next unit needs a new allocation. Its failure
        // gives an empty unit, and the following attempt must succeed as if nothing had happened.
        if (i == 512) {
            FailCall(Call::CreateAllocation, 1);
            EXPECT_FALSE(pool.Allocate());
        }
        const CPoolUnit& unit = units.emplace_back(pool.Allocate());
        ASSERT_TRUE(unit && unit.offset == i % 512 * 8 && unit.chunkSize == 4096) << i;
        // Fills the unit with ones, so that the zero read at the end proves that a reused unit is
        // cleared.
        unit.Value() = ~uint64_t{0};
    }
    EXPECT_EQ(CountLive().allocations, 64);
    // Units 520 to 527 are places 8 to 15 of the second chunk, one region of 8 units or 64 bytes.
    // The attempt before each release fails, even with seven of the eight given back; the region
    // comes back as a whole, starting at offset 8 * 8 = 64.
    for (size_t i = 520; i < 528; ++i) {
        EXPECT_FALSE(pool.Allocate());
        units[i] = {};
    }
    const CPoolUnit reused = pool.Allocate();
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused.allocationHandle, units[512].allocationHandle);
    EXPECT_EQ(reused.offset, 64u);
    EXPECT_EQ(reused.Value(), 0u);
}

// ---- Work queues ----

// Plays the consumer of a ring of four items.
struct Ring {
    explicit Ring(uint32_t position) { descriptor.head = descriptor.tail = position; }

    uint32_t words[16]{};
    WorkQueueDoorbell doorbell{};
    WorkQueueDescriptor descriptor{.doorbell = &doorbell, .ring = reinterpret_cast<uint8_t*>(words), .ringSize = 64};
};

TEST(WorkQueueTable, ARingWrapsAndAlwaysKeepsOneItemFree) {
    using enum CWorkQueueTable::RingState;
    CWorkQueueTable table;
    Ring ring(32);
    // The commit must skip 0 when the cookie wraps: after 0xFFFFFFFF comes 1. The first commit has
    // nothing to publish and leaves the doorbell alone.
    ring.doorbell.cookie = 0xFFFFFFFF;
    const uint32_t slot = *table.AcquireSlot();
    table.Attach(slot, {.descriptor = &ring.descriptor});
    table.Commit(slot);
    EXPECT_EQ(ring.doorbell.rung, 0u);

    // The ring starts at 32. The first item moves the tail to 48, the second wraps it to 0, the
    // third moves it to 16. A fourth would bring it to 32, equal to the head, and the full ring
    // would look empty, so it is refused.
    EXPECT_TRUE(table.WriteWorkItem(slot, 0xA000) && table.State(slot) == Normal);
    EXPECT_TRUE(table.WriteWorkItem(slot, 0xB000) && table.State(slot) == Wrapped);
    EXPECT_TRUE(table.WriteWorkItem(slot, 0xC000));
    EXPECT_TRUE(!table.WriteWorkItem(slot, 0xD000) && table.State(slot) == Full);
    EXPECT_TRUE(table.IsEmpty(slot)) << "nothing is published yet";
    table.Commit(slot);
    EXPECT_FALSE(table.IsEmpty(slot));
    EXPECT_EQ(ring.descriptor.tail, 16u);
    EXPECT_TRUE(ring.doorbell.rung == 1 && ring.doorbell.cookie == 1);
    // In memory order: the third item at 0, the free one at 16, then the first and the second at
    // 32 and 48.
    EXPECT_EQ(std::vector(ring.words, ring.words + 16),
              (std::vector<uint32_t>{0x30001, 0x18800101, 0xC000, 0, 0, 0, 0, 0, 0x30001, 0x18800101, 0xA000, 0,
                                     0x30001, 0x18800101, 0xB000, 0}));

    // The consumer has finished the items at 32 and 48. That frees room for the refused item, and
    // the tail at 32 lies behind the head without a wrap again.
    ring.descriptor.head = 0;
    EXPECT_TRUE(table.WriteWorkItem(slot, 0xD000) && table.State(slot) == Normal);
}

TEST(WorkQueueTable, AReusedSlotForgetsWhatItsLastRingPublished) {
    CWorkQueueTable table;
    // Takes the remaining slots, so that the slot released below is the one that has to come back.
    while (table.AcquireSlot()) {
    }
    // Its first item wraps the tail to 0: a committed tail that the registration did not set would stand there.
    for (int use = 0; use < 2; ++use) {
        table.ReleaseSlot(5);
        ASSERT_EQ(table.AcquireSlot(), 5u);
        Ring ring(48);
        table.Attach(5, {.descriptor = &ring.descriptor});
        ASSERT_TRUE(table.WriteWorkItem(5, 0xA000));
        table.Commit(5);
        EXPECT_EQ(ring.descriptor.tail, 0u) << "use " << use;
        // Both uses end with a tail of 0. If the slot still remembered the first one, the second
        // commit would see no change and would not ring.
        EXPECT_EQ(ring.doorbell.rung, 1u) << "use " << use;
        EXPECT_EQ(ring.words[12 + 2], 0xA000u);
    }
}

TEST_F(DriverInterface, AQueueWithoutARingDisturbsNoOther) {
    DebugSettingsInstance.EnablePollingMode = 1;
    Open();
    WorkQueueReference unregistered;
    // The registration fails after a slot was taken. The slot stays with the reference until it is
    // destroyed, so 127 more queues fill the table.
    FailCall(Call::Escape, 1);
    EXPECT_FALSE(os.CreateWorkQueue(unregistered));
    std::vector<WorkQueueReference> queues(127);
    for (WorkQueueReference& queue : queues) ASSERT_TRUE(os.CreateWorkQueue(queue));

    const uint64_t escapes = CountCalls(Call::Escape);
    WorkQueueReference surplus;
    // A full table and a reference without a ring are both handled without an escape. Destroying
    // the unregistered queue frees its slot, which the creation below then takes.
    EXPECT_FALSE(os.CreateWorkQueue(surplus));
    EXPECT_FALSE(os.DestroyWorkQueue(surplus));
    os.DestroyWorkQueue(unregistered);
    EXPECT_EQ(CountCalls(Call::Escape), escapes);

    // The slot is free while its ring is being unregistered, and another queue takes it just then.
    const uint32_t slot = *queues[0].slot;
    ASSERT_TRUE(os.CreateWorkQueue(unregistered));
    {
        // Creates a queue from inside the escape that unregisters the old one, the narrowest
        // moment for a mix-up. The slot must already be free by then, and finishing the
        // destruction must not touch its new owner.
        const OnCall<D3DKMT_ESCAPE> race(Call::Escape, [&](auto& escape, const Proceed& proceed) {
            if (PacketView(escape.pPrivateDriverData, 4116).Is(0x34, 2)) os.CreateWorkQueue(surplus);
            return proceed();
        });
        EXPECT_TRUE(os.DestroyWorkQueue(queues[0]));
    }
    EXPECT_EQ(surplus.slot, slot);
    // The old reference no longer owns the slot. Its place goes to the new owner, so that the last
    // loop destroys each live queue once.
    queues[0] = surplus;
    queues.push_back(unregistered);
    for (WorkQueueReference& queue : queues) EXPECT_TRUE(os.DestroyWorkQueue(queue));
}

}  // namespace
}  // namespace quarn_test
