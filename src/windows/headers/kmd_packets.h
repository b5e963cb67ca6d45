// The private records that the driver interface and LUMO exchange with the kernel-mode driver.
#pragma once

#include "windows/headers/escape_channel.h"

namespace QUARN {

struct KmdContextCreationData {
    uint64_t contextWordAddress;  // the driver writes the context's hardware identifier there
    uint32_t processId;
    uint32_t flags;
    uint64_t reserved;
};
static_assert(sizeof(KmdContextCreationData) == 24 && offsetof(KmdContextCreationData, processId) == 8);

struct CpuAccessPacket {
    static constexpr EscapeCode kCode = EscapeCode::Lumo;
    static constexpr uint32_t kFunction = 11;

    KmdEscapeHeader header{};
    uint32_t function = kFunction;
    uint32_t reserved0 = 0;
    D3DKMT_HANDLE allocation = 0;
    uint8_t beginsAccess = 0;
    uint8_t reserved1[3]{};
};
static_assert(sizeof(CpuAccessPacket) == 32 && offsetof(CpuAccessPacket, allocation) == 24 &&
              offsetof(CpuAccessPacket, beginsAccess) == 28);

struct AliasPacket {
    static constexpr EscapeCode kCode = EscapeCode::Lumo;
    static constexpr uint32_t kFunction = 13;

    KmdEscapeHeader header{};
    uint32_t function = kFunction;
    D3DKMT_HANDLE allocation = 0;
    void* range = nullptr;   // on removal the driver answers the range to release
    uint32_t rangeSize = 0;  // 0 removes; the driver answers 0 when it wants a range reserved
};
static_assert(sizeof(AliasPacket) == 32 && offsetof(AliasPacket, range) == 24 &&
              offsetof(AliasPacket, rangeSize) == 28);

struct AllocationWindowPacket {
    static constexpr EscapeCode kCode = EscapeCode::Lumo;
    static constexpr uint32_t kFunction = 15;

    KmdEscapeHeader header{};
    uint32_t function = kFunction;
    uint32_t windowPages = 0;
    uint64_t firstPage = 0;
};
static_assert(sizeof(AllocationWindowPacket) == 32 && offsetof(AllocationWindowPacket, firstPage) == 24);

struct LocalWindowPacket {
    static constexpr EscapeCode kCode = EscapeCode::Lumo;
    static constexpr uint32_t kFunction = 16;

    KmdEscapeHeader header{};
    uint32_t function = kFunction;
    uint32_t reserved = 0;
    uint64_t localMemorySize = 0;
    uint64_t windowStart = 0;
};
static_assert(sizeof(LocalWindowPacket) == 40 && offsetof(LocalWindowPacket, localMemorySize) == 24 &&
              offsetof(LocalWindowPacket, windowStart) == 32);

struct AddressRangePacket {
    static constexpr EscapeCode kCode = EscapeCode::Lumo;
    static constexpr uint32_t kFunction = 18;

    KmdEscapeHeader header{};
    uint32_t function = kFunction;
    uint32_t reserved0 = 0;
    uint64_t addressSpaceSize = 0;
    uint8_t patchFreeContexts = 0;
    uint8_t reserved1 = 0;
    uint8_t coherent = 0;
    uint8_t reserved2[13]{};
    uint64_t localMemorySize = 0;
};
static_assert(sizeof(AddressRangePacket) == 56 && offsetof(AddressRangePacket, addressSpaceSize) == 24 &&
              offsetof(AddressRangePacket, patchFreeContexts) == 32 && offsetof(AddressRangePacket, coherent) == 34 &&
              offsetof(AddressRangePacket, localMemorySize) == 48);

struct TimestampPacket {
    static constexpr EscapeCode kCode = EscapeCode::Instrumentation;
    static constexpr uint32_t kFunction = 25;

    KmdEscapeHeader header{};
    uint32_t function = kFunction;
    uint32_t reserved0 = 0;
    uint64_t gpuTicks = 0;
    uint64_t hostTicks = 0;
    uint64_t reserved1 = 0;
    uint64_t hostFrequency = 0;
};
static_assert(sizeof(TimestampPacket) == 56 && offsetof(TimestampPacket, gpuTicks) == 24 &&
              offsetof(TimestampPacket, hostTicks) == 32 && offsetof(TimestampPacket, hostFrequency) == 48);

struct ContextInfoPacket {
    static constexpr EscapeCode kCode = EscapeCode::ContextInfo;
    static constexpr uint32_t kFunction = 7;

    KmdEscapeHeader header{};
    uint32_t function = kFunction;
    uint32_t reserved0 = 0;
    HANDLE completionEvent = nullptr;
    uint32_t reserved1 = 0;
    int64_t process = 0;  // the process that receives the event handle
    uint8_t reserved2[40]{};
};
static_assert(sizeof(ContextInfoPacket) == 80 && offsetof(ContextInfoPacket, completionEvent) == 24 &&
              offsetof(ContextInfoPacket, process) == 32);

// Work queues. The driver owns the ring, its descriptor and its doorbell; both sides access them concurrently.

struct WorkQueueDoorbell {
    uint32_t rung;
    uint32_t cookie;
};

struct WorkQueueDescriptor {
    uint32_t reserved0;
    WorkQueueDoorbell* doorbell;
    uint32_t reserved1;
    uint32_t head;  // advanced by the driver
    uint32_t tail;  // published by the runtime
    uint32_t reserved2;
    uint8_t* ring;
    uint32_t reserved3;
    uint32_t ringSize;
};
static_assert(offsetof(WorkQueueDescriptor, doorbell) == 4 && offsetof(WorkQueueDescriptor, head) == 12 &&
              offsetof(WorkQueueDescriptor, tail) == 16 && offsetof(WorkQueueDescriptor, ring) == 24 &&
              offsetof(WorkQueueDescriptor, ringSize) == 32);

struct CWorkItem {
    static constexpr uint32_t kHeader = 0x00030001;
    static constexpr uint32_t kBatchStart = 0x18800101;

    uint32_t header = kHeader;
    uint32_t command = kBatchStart;
    uint32_t batchAddressLow = 0;
    uint32_t batchAddressHigh = 0;
};
static_assert(sizeof(CWorkItem) == 16 && offsetof(CWorkItem, batchAddressLow) == 8);

#pragma pack(push, 1)

struct RegisterWorkQueuePacket {
    static constexpr EscapeCode kCode = EscapeCode::WorkQueue;
    static constexpr uint32_t kFunction = 0;
    static constexpr uint32_t kIdentifier = 0x47455251;  // "QREG"

    KmdEscapeHeader header{};
    uint32_t function = kFunction;
    uint8_t requestFlags = 1;
    uint32_t operation = 3;
    uint32_t queueFlags = 1;
    uint32_t identifier = kIdentifier;
    WorkQueueDescriptor* descriptor = nullptr;
    uint8_t reserved0[12]{};
    uint32_t queueHandle = 0;
    uint32_t doorbellHandle = 0;
    uint32_t status = 0;
    uint8_t reserved1[4055]{};
};
static_assert(sizeof(RegisterWorkQueuePacket) == 4116 && offsetof(RegisterWorkQueuePacket, operation) == 21 &&
              offsetof(RegisterWorkQueuePacket, identifier) == 29 &&
              offsetof(RegisterWorkQueuePacket, descriptor) == 33 &&
              offsetof(RegisterWorkQueuePacket, queueHandle) == 49 && offsetof(RegisterWorkQueuePacket, status) == 57);

#pragma pack(pop)

struct UnregisterWorkQueuePacket {
    static constexpr EscapeCode kCode = EscapeCode::WorkQueue;
    static constexpr uint32_t kFunction = 2;
    static constexpr uint32_t kIdentifier = 0x524E5551;  // "QUNR"

    KmdEscapeHeader header{};
    uint32_t function = kFunction;
    uint32_t reserved0 = 0;
    uint32_t queueHandle = 0;
    uint32_t doorbellHandle = 0;
    uint32_t identifier = kIdentifier;
    uint32_t status = 0;
    uint8_t reserved1[4076]{};
};
static_assert(sizeof(UnregisterWorkQueuePacket) == 4116 && offsetof(UnregisterWorkQueuePacket, queueHandle) == 24 &&
              offsetof(UnregisterWorkQueuePacket, identifier) == 32 &&
              offsetof(UnregisterWorkQueuePacket, status) == 36);

}  // namespace QUARN
