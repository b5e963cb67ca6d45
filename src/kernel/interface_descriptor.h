// The interface descriptor, which tells the GPU how to start a kernel's threads. The compiler leaves one in the
// dynamic-state heap; the kernel and then the stream complete a dispatch's copy of it.
#pragma once

#include "kernel/state_view.h"

namespace QUARN {

inline constexpr uint32_t kInterfaceDescriptorSize = 32;
// Payloads are measured in registers of this many bytes.
inline constexpr uint32_t kRegisterSize = 32;

// The two generations differ in the width of the kernel start pointer, with which the descriptor begins.
template <unsigned StartPointerDwords>
struct InterfaceDescriptorFields {
    static constexpr StateField<StartPointerDwords> kThreadControl{};
    static constexpr StateField<StartPointerDwords + 1> kSamplers{};
    static constexpr StateField<StartPointerDwords + 1, 31, 5> kSamplerStatePointer{};
    static constexpr StateField<StartPointerDwords + 2, 15, 5> kBindingTablePointer{};
    static constexpr StateField<StartPointerDwords + 2, 4, 0> kBindingTablePrefetch{};
    static constexpr StateField<StartPointerDwords + 3, 31, 16> kPerThreadRegisters{};
    static constexpr StateFlag<StartPointerDwords + 4, 21> kBarrier{};
    static constexpr StateField<StartPointerDwords + 4, 20, 16> kLocalMemorySize{};
    static constexpr StateField<StartPointerDwords + 5, 7, 0> kCrossThreadRegisters{};
};

struct InterfaceDescriptorKov7 : InterfaceDescriptorFields<1> {
    static constexpr StateField<5, 7, 0> kThreadsPerGroup{};
};

struct InterfaceDescriptorKov8 : InterfaceDescriptorFields<2> {
    static constexpr StateField<6, 9, 0> kThreadsPerGroup{};
};

}  // namespace QUARN
