/*
 * Ties a Direct3D 10 or 11 resource to what OpenCL can open: the resource itself, or a shareable
 * twin of one subresource. Attach comes first, then CreateEventQuery, on which the waits depend,
 * then CreateTwin where one is needed. After that, HandToOpenCL and HandToDirect3D bracket each
 * use by OpenCL, copying by way of the device when there is a twin.
 */
#include "windows/headers/d3d_resource_link.h"

namespace QUARN {
namespace {

// Keeps the extent and format but replaces usage and flags. A shared resource needs default usage
// and no CPU access, so those of the original could make the creation fail.
template <typename Api>
void MakeShareable(auto& description) {
    description.Usage = Api::kDefaultUsage;
    description.BindFlags = 0;
    description.CPUAccessFlags = 0;
    description.MiscFlags = Api::kSharedFlag;
}

}  // namespace

template <typename Api>
bool CD3DResourceLink<Api>::Attach(typename Api::Resource* resource, typename Api::Dimension dimension,
                                   UINT subresource) {
    if (!resource) return false;
    typename Api::Dimension actual{};
    resource->GetType(&actual);
    if (actual != dimension) return false;
    // The reference GetDevice hands out lasts only for this comparison. Nothing is stored until
    // every check has passed.
    if (ObtainCom<typename Api::Device>([&](auto out) { resource->GetDevice(out); }).get() != &m_device) return false;

    m_resource = RetainCom(*resource);
    m_subresource = subresource;
    return true;
}

template <typename Api>
bool CD3DResourceLink<Api>::CreateEventQuery() {
    const typename Api::QueryDesc description{Api::kEventQuery, 0};
    m_query = ObtainCom<typename Api::Query>([&](auto out) { return m_device.CreateQuery(&description, out); });
    return m_query != nullptr;
}

template <typename Api>
bool CD3DResourceLink<Api>::CreateTwin(typename Api::BufferDesc description) {
    MakeShareable<Api>(description);
    m_twin =
        ObtainCom<typename Api::Buffer>([&](auto out) { return m_device.CreateBuffer(&description, nullptr, out); });
    return m_twin != nullptr;
}

template <typename Api>
bool CD3DResourceLink<Api>::CreateTwin(typename Api::Texture2DDesc description) {
    MakeShareable<Api>(description);
    m_twin = ObtainCom<typename Api::Texture2D>(
        [&](auto out) { return m_device.CreateTexture2D(&description, nullptr, out); });
    return m_twin != nullptr;
}

template <typename Api>
bool CD3DResourceLink<Api>::CreateTwin(typename Api::Texture3DDesc description) {
    MakeShareable<Api>(description);
    m_twin = ObtainCom<typename Api::Texture3D>(
        [&](auto out) { return m_device.CreateTexture3D(&description, nullptr, out); });
    return m_twin != nullptr;
}

template <typename Api>
std::optional<uint32_t> CD3DResourceLink<Api>::GetSharedHandle() const {
    // The twin takes precedence, so callers need not know which of the two is shared.
    const ComRef<IDXGIResource> resource = QueryCom<IDXGIResource>(m_twin ? *m_twin : *m_resource);
    if (!resource) return std::nullopt;
    HANDLE handle = nullptr;
    resource->GetSharedHandle(&handle);
    return AddressOf(handle);
}

// An application that synchronises by itself knows nothing of the copy into the twin, so that is always waited for. A
// failed device does not stop the acquire.
template <typename Api>
void CD3DResourceLink<Api>::HandToOpenCL() {
    const auto commands = Api::GetCommands(m_device);
    if (m_twin) commands->CopySubresourceRegion(m_twin.get(), 0, 0, 0, 0, m_resource.get(), m_subresource, nullptr);
    if (m_twin || !m_userSync) WaitForDirect3D(*commands);
}

template <typename Api>
cl_int CD3DResourceLink<Api>::HandToDirect3D() {
    // Without a twin OpenCL has written into the resource itself, and there is nothing to copy or
    // wait for.
    if (!m_twin) return CL_SUCCESS;
    const auto commands = Api::GetCommands(m_device);
    commands->CopySubresourceRegion(m_resource.get(), m_subresource, 0, 0, 0, m_twin.get(), 0, nullptr);
    // With user synchronisation the copy is issued but not waited for.
    return m_userSync || WaitForDirect3D(*commands) ? CL_SUCCESS : CL_OUT_OF_HOST_MEMORY;
}

template <typename Api>
bool CD3DResourceLink<Api>::WaitForDirect3D(auto& commands) {
    // The query ends behind all commands issued so far, the copy included. Flush submits them;
    // otherwise the loop could poll for an event the GPU never receives. S_FALSE means not yet,
    // and a failure ends the wait with false.
    Api::End(commands, *m_query);
    commands.Flush();
    for (BOOL passed = FALSE;;) {
        const HRESULT result = Api::GetData(commands, *m_query, passed);
        if (result == S_OK || FAILED(result)) return result == S_OK;
    }
}

template class CD3DResourceLink<D3D10Api>;
template class CD3DResourceLink<D3D11Api>;

}  // namespace QUARN
