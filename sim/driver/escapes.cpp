// The private requests of the runtime and of LUMO.

#include "shared/source/scope_guard.h"
#include "sim/driver/driver.h"

namespace sim::driver {
namespace {

// Compiled kernels get their local memory from the GPU, not through the window; any address but 0 serves.
constexpr uint64_t kLocalWindowStart = 0xFFFE0000;
constexpr uint32_t kPagesBelow4Gb = 0x100000;

constexpr uint32_t kWorkQueueRefused = 1;
constexpr D3DKMT_HANDLE kDoorbellHandleOffset = 1;

}  // namespace

KmtStatus Driver::Escape(D3DKMT_ESCAPE& escape) {
    std::unique_lock lock(m_mutex);
    const EscapeRequest request(escape);
    if (escape.Type != D3DKMT_ESCAPE_DRIVERPRIVATE || !request.IsWellFormed()) return kInvalidParameter;
    if (!m_adapters.contains(escape.hAdapter)) return kInvalidHandle;

    const uint32_t function = request.Word(0);
    if (request.Code() == TimestampPacket::kCode && function == TimestampPacket::kFunction) {
        return request.As<TimestampPacket>([&](auto& packet) { return ReadClocks(packet); });
    }
    if (!m_devices.contains(escape.hDevice)) return kInvalidHandle;

    switch (request.Code()) {
    case EscapeCode::Lumo: return LumoEscape(request, lock);
    case EscapeCode::SampleRing:
        return request.As<SampleRingPacket>(
            [&](auto& packet) { return m_instrumentation.AnswerSampleRing(packet, Gpu()); });
    case EscapeCode::Instrumentation: return m_instrumentation.Answer(request, m_adapter);
    case EscapeCode::ContextInfo:
        if (function != ContextInfoPacket::kFunction) break;
        if (!m_contexts.contains(escape.hContext)) return kInvalidHandle;
        return request.As<ContextInfoPacket>([&](auto& packet) {
            packet.completionEvent = m_completion.Open();
            return packet.completionEvent ? kKmtSuccess : kNoMemory;
        });
    case EscapeCode::WorkQueue:
        if (function == RegisterWorkQueuePacket::kFunction) {
            return request.As<RegisterWorkQueuePacket>([&](auto& packet) { return RegisterWorkQueue(packet); });
        }
        if (function != UnregisterWorkQueuePacket::kFunction) break;
        return request.As<UnregisterWorkQueuePacket>([&](auto& packet) { return UnregisterWorkQueue(packet, lock); });
    }
    return kInvalidParameter;
}

KmtStatus Driver::LumoEscape(const EscapeRequest& request, std::unique_lock<std::mutex>& lock) {
    switch (request.Word(0)) {
    case CpuAccessPacket::kFunction:
        return request.As<CpuAccessPacket>(
            [&](auto& packet) { return FindAllocation(packet.allocation) ? kKmtSuccess : kInvalidHandle; });
    case AliasPacket::kFunction: return request.As<AliasPacket>([&](auto& packet) { return Alias(packet, lock); });
    case AllocationWindowPacket::kFunction:
        return request.As<AllocationWindowPacket>([](auto& packet) {
            packet.windowPages = kPagesBelow4Gb;
            packet.firstPage = 0;
            return kKmtSuccess;
        });
    case LocalWindowPacket::kFunction:
        return request.As<LocalWindowPacket>([](auto& packet) {
            packet.windowStart = kLocalWindowStart;
            return kKmtSuccess;
        });
    case AddressRangePacket::kFunction:
        return request.As<AddressRangePacket>([&](auto& packet) {
            m_listsAreIncomplete = packet.patchFreeContexts;
            return packet.addressSpaceSize != 0 ? kKmtSuccess : kInvalidParameter;
        });
    default: return kInvalidParameter;
    }
}

KmtStatus Driver::ReadClocks(TimestampPacket& packet) {
    LARGE_INTEGER counter;
    LARGE_INTEGER frequency;
    packet.gpuTicks = Gpu().Ticks();
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    packet.hostTicks = counter.QuadPart;
    packet.hostFrequency = frequency.QuadPart;
    return kKmtSuccess;
}

KmtStatus Driver::RegisterWorkQueue(RegisterWorkQueuePacket& packet) {
    packet.status = kWorkQueueRefused;
    if (packet.identifier != packet.kIdentifier || !m_adapter.info.Has(SkuFeature::WorkQueues)) return kKmtSuccess;

    auto owner = std::make_unique<WorkQueue>(NewHardwareContext(1), std::vector<uint8_t>(m_adapter.workQueueRingSize));
    WorkQueue& queue = *owner;
    queue.descriptor = {.doorbell = &queue.doorbell, .ring = queue.ring.data(), .ringSize = queue.ring.size()};
    const D3DKMT_HANDLE handle = m_workQueues.emplace(NewHandle(), std::move(owner)).first->first;
    ScopeGuard remove([&] { m_workQueues.erase(handle); });
    Gpu().AttachWorkQueue(queue.hardware, {std::as_bytes(std::span(queue.ring)), &queue.descriptor.head,
                                           &queue.descriptor.tail, &queue.doorbell.cookie});
    remove.Dismiss();

    packet.descriptor = &queue.descriptor;
    packet.queueHandle = handle;
    packet.doorbellHandle = handle + kDoorbellHandleOffset;
    packet.status = 0;
    return kKmtSuccess;
}

KmtStatus Driver::UnregisterWorkQueue(UnregisterWorkQueuePacket& packet, std::unique_lock<std::mutex>& lock) {
    packet.status = kWorkQueueRefused;
    if (packet.identifier != packet.kIdentifier ||
        packet.doorbellHandle != packet.queueHandle + kDoorbellHandleOffset) {
        return kKmtSuccess;
    }
    if (const auto removed = m_workQueues.extract(packet.queueHandle)) {
        lock.unlock();
        Gpu().DetachWorkQueue(removed.mapped()->hardware);
        packet.status = 0;
    }
    return kKmtSuccess;
}

}  // namespace sim::driver
