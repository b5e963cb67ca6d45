// The display adapters as GDI and DXGI list them, and the way to OpenGL.

#include <dxgi.h>
#include <stdio.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "sim/win32/layer.h"

namespace sim::win32 {
namespace {

// Answers adapter enumeration for GDI and DXGI from one shared list, hands out device contexts,
// and forwards the wgl calls to the loaded opengl32.dll. Both enumerations read the list through
// DescribeAdapter under its mutex, so adapter n has the same description in either. DXGI objects
// count their own references and delete themselves, while device contexts live in the handle table
// that files and events also use. SetDisplayAdapters can swap the list between two steps of an
// enumeration, so a caller may see entries of both lists.
constexpr UINT kZorvaVendorId = 0x7A5C;

struct Adapters {
    // Guards `descriptions`, which tests may replace while another thread enumerates.
    std::mutex mutex;
    // Unset means the one default adapter; a list that was set but is empty means no adapter at
    // all.
    std::optional<std::vector<std::string>> descriptions;
};

// Fills a zeroed field, cutting the text to fit.
template <typename Character, size_t kSize>
bool DescribeAdapter(UINT index, Character (&field)[kSize]) {
    // The lock is held until the copy is done, because `description` points into a string of the
    // list that SetDisplayAdapters may replace.
    auto& adapters = Immortal<Adapters>();
    const std::lock_guard lock(adapters.mutex);
    if (index >= (adapters.descriptions ? adapters.descriptions->size() : 1)) return false;
    std::string_view description = "Zorva Prism Graphics";
    if (adapters.descriptions) description = (*adapters.descriptions)[index];
    // At most kSize - 1 characters are copied, so the last element of the zeroed field stays as
    // the terminator.
    std::ranges::copy(description.substr(0, kSize - 1), field);
    return true;
}

// Has no state of its own. The distinct type lets DeleteDC tell a device context from other
// handles.
struct DeviceContext : Object {};

// `Bases` are the further interfaces that the object answers to.
template <typename Interface, typename... Bases>
class ComObject : public Interface {
public:
    ComObject() { ++g_live.handles; }
    virtual ~ComObject() { --g_live.handles; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        // The same pointer is given out for each known id. That holds as long as the listed
        // interfaces form one chain of single inheritance with `Interface` at its end.
        const bool known = id == Interface::kUuid || ((id == Bases::kUuid) || ...);
        *object = known ? this : nullptr;
        if (known) AddRef();
        return known ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is read once, into `left`: after the decrement another thread may release the
        // last reference and delete the object, so members must not be touched again.
        const ULONG left = --m_references;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<ULONG> m_references = 1;
};

class Adapter final : public ComObject<IDXGIAdapter1, IDXGIAdapter, IUnknown> {
public:
    explicit Adapter(const DXGI_ADAPTER_DESC1& description) : m_description(description) {}

    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* description) override {
        *description = m_description;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_ADAPTER_DESC1* description) override {
        *description = m_description;
        return S_OK;
    }

private:
    DXGI_ADAPTER_DESC1 m_description;
};

class Factory final : public ComObject<IDXGIFactory1, IUnknown> {
public:
    HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT index, IDXGIAdapter1** adapter) override {
        *adapter = nullptr;
        // Asked before the index is looked at, so a call past the last adapter also counts towards
        // the failure planned with FailCall.
        if (IsCallToFail(Fallible::DxgiEnumeration)) return E_FAIL;
        DXGI_ADAPTER_DESC1 description{};
        if (!DescribeAdapter(index, description.Description)) return DXGI_ERROR_NOT_FOUND;
        // The view ends at the terminator. Adapters whose description does not begin with this
        // prefix keep vendor id 0.
        if (std::u16string_view(description.Description).starts_with(u"Zorva")) description.VendorId = kZorvaVendorId;
        // Counts from 1, so the first adapter gets {1, 0} and none has an all-zero LUID.
        description.AdapterLuid = {index + 1, 0};
        *adapter = new (std::nothrow) Adapter(description);
        return *adapter ? S_OK : E_OUTOFMEMORY;
    }
};

// The unnamed first parameter just supplies the signature to cast to. Each wgl function passes
// itself and its own __func__, so the exported name and the type cannot drift apart. A missing
// export yields a zero result: null or FALSE.
template <typename Result, typename... Parameters>
Result CallOpenGl(Result(WINAPI*)(Parameters...), const char* name, Parameters... arguments) {
    // One per signature, as each instantiation has its own static. Threads that race here may each
    // load the library, which yields the same module with a further reference.
    static constinit std::atomic<HMODULE> library = nullptr;
    if (!library) library = LoadLibraryA("opengl32.dll");
    void* const function = reinterpret_cast<void*>(GetProcAddress(library, name));
    return function ? reinterpret_cast<Result(WINAPI*)(Parameters...)>(function)(arguments...) : Result{};
}

}  // namespace

void SetDisplayAdapters(const std::vector<std::string>& descriptions) {
    auto& adapters = Immortal<Adapters>();
    const std::lock_guard lock(adapters.mutex);
    adapters.descriptions = descriptions;
}

}  // namespace sim::win32

using namespace sim::win32;

HRESULT WINAPI CreateDXGIFactory1(REFIID id, void** factory) {
    *factory = nullptr;
    auto* const created = new (std::nothrow) Factory;
    if (!created) return E_OUTOFMEMORY;
    // QueryInterface takes a second reference on success. The Release below drops the creator's,
    // leaving the caller with one, or deletes the factory if the id is unknown.
    const HRESULT result = created->QueryInterface(id, factory);
    created->Release();
    return result;
}

BOOL WINAPI EnumDisplayDevicesA(LPCSTR device, DWORD index, DISPLAY_DEVICEA* display, DWORD) {
    // The caller must set `cb` beforehand. Monitors of a given device are not listed.
    if (device || display->cb != sizeof(*display)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    *display = {sizeof(*display)};
    if (!DescribeAdapter(index, display->DeviceString)) return FALSE;
    // Index 0 becomes \\.\DISPLAY1. CreateDCA finds an adapter by comparing with this very text.
    snprintf(display->DeviceName, sizeof(display->DeviceName), "\\\\.\\DISPLAY%lu", index + 1);
    return TRUE;
}

HDC WINAPI CreateDCA(LPCSTR, LPCSTR device, LPCSTR, const DEVMODEA*) {
    DISPLAY_DEVICEA display{sizeof(display)};
    // Ends at the first index without an adapter, or at once if `device` is null; both lead to the
    // null result below.
    for (DWORD index = 0; device && EnumDisplayDevicesA(nullptr, index, &display, 0); ++index) {
        if (strcmp(display.DeviceName, device) != 0) continue;
        return OrOutOfMemory<HDC>(nullptr,
                                  [] { return static_cast<HDC>(AddHandle(std::make_shared<DeviceContext>())); });
    }
    return nullptr;
}

// The type check comes first, so that the handle of, say, a file is refused rather than closed.
BOOL WINAPI DeleteDC(HDC context) { return Find<DeviceContext>(context) && CloseHandle(context); }

HGLRC WINAPI wglCreateContext(HDC deviceContext) { return CallOpenGl(wglCreateContext, __func__, deviceContext); }

BOOL WINAPI wglDeleteContext(HGLRC context) { return CallOpenGl(wglDeleteContext, __func__, context); }

HGLRC WINAPI wglGetCurrentContext() { return CallOpenGl(wglGetCurrentContext, __func__); }

HDC WINAPI wglGetCurrentDC() { return CallOpenGl(wglGetCurrentDC, __func__); }

PROC WINAPI wglGetProcAddress(LPCSTR name) { return CallOpenGl(wglGetProcAddress, __func__, name); }

BOOL WINAPI wglMakeCurrent(HDC deviceContext, HGLRC context) {
    return CallOpenGl(wglMakeCurrent, __func__, deviceContext, context);
}

BOOL WINAPI wglShareLists(HGLRC source, HGLRC target) { return CallOpenGl(wglShareLists, __func__, source, target); }
