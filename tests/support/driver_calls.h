// Lets a test watch, and tamper with, what passes between the runtime and the simulated driver and system.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "sim/driver/control.h"
#include "sim/win32/control.h"

namespace quarn_test {

// A packet as plain bytes, so that tests speak of offsets and not of the runtime's own field names.
class PacketView {
public:
    PacketView(void* bytes, size_t size) : m_bytes(static_cast<std::byte*>(bytes), size) {}

    size_t Size() const { return m_bytes.size(); }
    bool Is(uint32_t code, uint32_t function) const { return At(8) == code && At(16) == function; }
    bool IsMetricsFunction(uint32_t number) const { return Is(12, 0x10000) && At(20) == number; }

    template <typename T = uint32_t>
    T At(size_t offset) const {
        T value;
        std::memcpy(&value, m_bytes.subspan(offset, sizeof(T)).data(), sizeof(T));
        return value;
    }

    template <typename T>
    void Set(size_t offset, T value) const {
        std::memcpy(m_bytes.subspan(offset, sizeof(T)).data(), &value, sizeof(T));
    }

private:
    std::span<std::byte> m_bytes;
};

// While this lives, `handler(record, proceed)` gets the calls of one kind and decides their results. One at a time.
template <typename Record>
class [[nodiscard]] OnCall {
public:
    template <typename Handler>
    OnCall(sim::driver::Call wanted, Handler handler) {
        sim::driver::Intercept([=](sim::driver::Call call, void* record, const sim::driver::Proceed& proceed) {
            return call == wanted ? handler(*static_cast<Record*>(record), proceed) : proceed();
        });
    }
    OnCall(const OnCall&) = delete;
    ~OnCall() { sim::driver::Intercept({}); }
};

// While this lives, the driver makes no more than `more` allocations beyond those that are live now, as when its memory
// runs out. `onRefusal` runs on the caller's thread whenever the driver refuses one.
class [[nodiscard]] AllocationLimit {
public:
    explicit AllocationLimit(int more, std::function<void()> onRefusal = {})
        : m_refuse(sim::driver::Call::CreateAllocation, [allowed = sim::driver::CountLive().allocations + more,
                                                         onRefusal](auto&, const sim::driver::Proceed& proceed) {
              if (sim::driver::CountLive().allocations < allowed) return proceed();
              if (onRefusal) onRefusal();
              return kNoMemory;
          }) {}

private:
    static constexpr QUARN::KmtStatus kNoMemory = static_cast<QUARN::KmtStatus>(0xC0000017);

    OnCall<QUARN::D3DKMT_CREATEALLOCATION> m_refuse;
};

// While this lives, the driver refuses each allocation for which `refuses` (called on the caller's thread) is true.
class [[nodiscard]] RefusedAllocations {
public:
    explicit RefusedAllocations(std::function<bool()> refuses)
        : m_refuse(sim::driver::Call::CreateAllocation, [refuses](auto&, const sim::driver::Proceed& proceed) {
              return refuses() ? static_cast<QUARN::KmtStatus>(0xC0000017) : proceed();
          }) {}

private:
    OnCall<QUARN::D3DKMT_CREATEALLOCATION> m_refuse;
};

// Lets VirtualAlloc hand out only `bytes` more while it lives.
inline std::shared_ptr<void> LimitAddressSpace(size_t bytes) {
    sim::win32::LimitAddressSpace(bytes);
    return {nullptr, [](void*) { sim::win32::LimitAddressSpace(SIZE_MAX); }};
}

// `change(question, answer)` sees each escape after the driver has answered it.
template <typename Change>
auto AfterEscapes(Change change) {
    const auto handler = [=](QUARN::D3DKMT_ESCAPE& escape, const sim::driver::Proceed& proceed) {
        auto* const bytes = static_cast<std::byte*>(escape.pPrivateDriverData);
        std::vector<std::byte> question(bytes, bytes + escape.PrivateDriverDataSize);
        const QUARN::KmtStatus status = proceed();
        change(PacketView(question.data(), question.size()), PacketView(bytes, question.size()));
        return status;
    };
    return OnCall<QUARN::D3DKMT_ESCAPE>(sim::driver::Call::Escape, handler);
}

}  // namespace quarn_test
