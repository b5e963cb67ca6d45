#pragma once

#include <stdexcept>
#include <string>

#include "windows/headers/kmt.h"

namespace sim::graphics {

// A graphics driver's way to the kernel-mode driver. It is opened at first use and stays open.
class KernelDevice {
public:
    static const KernelDevice& Get();

    QUARN::D3DKMT_HANDLE Handle() const { return m_device; }

    // Throws std::runtime_error when the thunk fails.
    template <typename Arguments>
    void Call(const char* thunk, Arguments& arguments) const {
        if (!TryCall(thunk, &arguments)) throw std::runtime_error(std::string(thunk) + " failed");
    }
    bool TryCall(const char* thunk, void* arguments) const;

private:
    KernelDevice();

    HMODULE m_driver;
    QUARN::D3DKMT_HANDLE m_device = 0;
};

}  // namespace sim::graphics
