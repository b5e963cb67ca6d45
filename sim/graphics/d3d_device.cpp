#include "sim/graphics/d3d_device.h"

#include <stdexcept>
#include <utility>

namespace sim::graphics {

std::atomic<int> ComReferences = 0;

UINT VendorId(Vendor vendor) { return vendor == Vendor::Zorva ? 0x7A5C : 0x1234; }

HRESULT DeviceCore::Enter(std::string_view method) {
    const std::lock_guard lock(m_mutex);
    ++m_calls[method];
    return method == m_failingMethod ? m_failure : S_OK;
}

void DeviceCore::Fail(std::string_view method, HRESULT result) {
    const std::lock_guard lock(m_mutex);
    m_failingMethod = method;
    m_failure = result;
}

int DeviceCore::CountCalls(std::string_view method) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_calls.find(method);
    return found == m_calls.end() ? 0 : found->second;
}

void DeviceCore::Record(std::function<void()> command) {
    const std::lock_guard lock(m_mutex);
    m_commands.push_back(std::move(command));
}

void DeviceCore::RunCommands() {
    const std::lock_guard lock(m_mutex);
    for (const auto& command : std::exchange(m_commands, {})) command();
}

void RecordCopy(ResourceCore& destination, Subresource destinationPart, ResourceCore& source, Subresource sourcePart) {
    destination.device.Record(
        [=, to = destination.surface, from = source.surface] { to->Write(destinationPart, from->Read(sourcePart)); });
}

// A command that the kernel-mode driver fails is lost, as with a device that is removed.
HRESULT QueryCore::GetData(DeviceCore& device, bool flushed) try {
    if (const HRESULT result = device.Enter("GetData"); result != S_OK) return result;
    if (!flushed || ++m_looks < 2) return S_FALSE;
    device.RunCommands();
    return S_OK;
} catch (const std::runtime_error&) {
    return DXGI_ERROR_DEVICE_REMOVED;
}

void WriteResource(IUnknown* resource, const Contents& contents, Subresource part) {
    auto& core = dynamic_cast<ResourceCore&>(*resource);
    core.device.Record([=, surface = core.surface] { surface->Write(part, contents); });
}

Contents ReadResource(IUnknown* resource, Subresource part) {
    auto& core = dynamic_cast<ResourceCore&>(*resource);
    core.device.RunCommands();
    return core.surface->Read(part);
}

void WaitForDevice(IUnknown* device) { dynamic_cast<DeviceCore&>(*device).RunCommands(); }

void FailMethod(IUnknown* device, std::string_view method, HRESULT result) {
    dynamic_cast<DeviceCore&>(*device).Fail(method, result);
}

int CountCalls(IUnknown* device, std::string_view method) {
    return dynamic_cast<DeviceCore&>(*device).CountCalls(method);
}

int CountComReferences() { return ComReferences; }

}  // namespace sim::graphics
