// What the three versions of Direct3D have in common.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/graphics/direct3d.h"
#include "sim/graphics/surface.h"

namespace sim::graphics {

extern std::atomic<int> ComReferences;

UINT VendorId(Vendor vendor);

// An object with the given interfaces and one reference. Of these it answers queries only for `Queryable`.
template <typename Interface, typename... Queryable>
class ComObject : public Interface, public Queryable... {
public:
    ComObject() { ++ComReferences; }
    virtual ~ComObject() { ComReferences -= m_references; }

    HRESULT STDMETHODCALLTYPE QueryInterface([[maybe_unused]] REFIID id, void** object) override {
        *object = nullptr;
        ((id == Queryable::kUuid ? * object = static_cast<Queryable*>(this) : nullptr), ...);
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

    ULONG STDMETHODCALLTYPE AddRef() override {
        ++ComReferences;
        return ++m_references;
    }

    ULONG STDMETHODCALLTYPE Release() override {
        --ComReferences;
        const ULONG left = --m_references;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<ULONG> m_references = 1;
};

// Hands out a further reference.
template <typename Interface, typename Object>
HRESULT HandOut(Object& object, Interface** out) {
    object.AddRef();
    *out = &object;
    return S_OK;
}

// A device's command queue, and what tests have asked of it. Any thread may use it.
class DeviceCore {
public:
    // Counts the call, and gives S_OK unless the method is to fail.
    HRESULT Enter(std::string_view method);
    void Fail(std::string_view method, HRESULT result);
    int CountCalls(std::string_view method);

    // The body of a method that makes an object.
    template <typename Object, typename Interface, typename... Arguments>
    HRESULT Make(std::string_view method, Interface** out, Arguments&&... arguments) try {
        const HRESULT result = Enter(method);
        if (result == S_OK) *out = new Object(std::forward<Arguments>(arguments)...);
        return result;
    } catch (const std::exception&) {
        return E_OUTOFMEMORY;
    }

    void Record(std::function<void()> command);
    void RunCommands();

private:
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_commands;
    std::map<std::string_view, int> m_calls;
    std::string m_failingMethod;
    HRESULT m_failure = S_OK;
};

// Whatever a device makes keeps the device alive.
template <typename Device>
class DeviceChild {
public:
    explicit DeviceChild(Device& device) : m_device(device) { m_device.AddRef(); }
    ~DeviceChild() { m_device.Release(); }

protected:
    Device& m_device;
};

// The memory of a buffer, texture or surface. Commands that have not run yet share it.
struct ResourceCore {
    ResourceCore(DeviceCore& core, const SurfaceShape& shape)
        : device(core), surface(std::make_shared<Surface>(shape)) {}

    DeviceCore& device;
    std::shared_ptr<Surface> surface;
};

void RecordCopy(ResourceCore& destination, Subresource destinationPart, ResourceCore& source, Subresource sourcePart);

// An event query passes on the second look after it has ended, and only once the device has been flushed.
class QueryCore {
public:
    void End() { m_looks = 0; }
    HRESULT GetData(DeviceCore& device, bool flushed);

private:
    int m_looks = 0;
};

}  // namespace sim::graphics
