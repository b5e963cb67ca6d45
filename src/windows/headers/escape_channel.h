// The way to the kernel-mode driver for private requests ("escapes"), and the header that they all begin with.
#pragma once

#include <cstring>

#include "windows/headers/kmt.h"

namespace QUARN {

enum class EscapeCode : uint32_t {
    Lumo = 2,
    SampleRing = 11,
    Instrumentation = 12,
    ContextInfo = 17,
    WorkQueue = 0x34,
};

struct KmdEscapeHeader {
    uint32_t payloadSize;
    uint32_t checksum;  // not computed
    EscapeCode code;
    uint32_t reserved;
};
static_assert(sizeof(KmdEscapeHeader) == 16);

// A plain value: libraries that keep no handles of their own get one with every call.
struct EscapeChannel {
    D3DKMT_HANDLE adapter = 0;
    D3DKMT_HANDLE device = 0;
    KmtThunk<D3DKMT_ESCAPE> escape = nullptr;

    bool IsOpen() const { return adapter != 0 && device != 0 && escape != nullptr; }

    // Fills the packet's header and sends it; the driver answers in place. A packet type names its code in kCode.
    template <typename Packet>
    bool Send(Packet& packet, UINT flags = 0, D3DKMT_HANDLE context = 0) const {
        static_assert(offsetof(Packet, header) == 0);
        return Send(Packet::kCode, &packet, sizeof(packet), flags, context);
    }

    bool Send(EscapeCode code, void* packet, uint32_t size, UINT flags = 0, D3DKMT_HANDLE context = 0) const {
        const KmdEscapeHeader header{size - sizeof(header), 0, code, 0};
        std::memcpy(packet, &header, sizeof(header));
        D3DKMT_ESCAPE arguments{adapter, device, D3DKMT_ESCAPE_DRIVERPRIVATE, flags, packet, size, context};
        return escape(&arguments) >= kKmtSuccess;
    }
};

}  // namespace QUARN
