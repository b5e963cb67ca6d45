#pragma once

#include <optional>

#include "windows/headers/d3d_api.h"

namespace QUARN {

// The Direct3D 10 or 11 side of a shared buffer or image: the application's resource and, where that cannot be opened
// itself, a twin that can. The memory object owns the link, and its lock guards it. A child's link stays empty.
template <typename Api>
class CD3DResourceLink {
public:
    explicit CD3DResourceLink(const ContextPropertyRecord& properties)
        : m_device(*Api::DeviceOf(properties)), m_userSync(properties.interopUserSync) {}

    // False unless the resource has that dimension and belongs to the context's device.
    bool Attach(typename Api::Resource* resource, typename Api::Dimension dimension, UINT subresource);
    bool CreateEventQuery();

    // These take the description of the one subresource and make it shareable.
    bool CreateTwin(typename Api::BufferDesc description);
    bool CreateTwin(typename Api::Texture2DDesc description);
    bool CreateTwin(typename Api::Texture3DDesc description);

    // Of the twin if there is one. Empty when the resource is not a DXGI resource.
    std::optional<uint32_t> GetSharedHandle() const;

    // Brings Direct3D's work to where OpenCL sees it, and back.
    void HandToOpenCL();
    cl_int HandToDirect3D();

private:
    // False when the device has failed.
    bool WaitForDirect3D(auto& commands);

    typename Api::Device& m_device;
    const bool m_userSync;
    ComRef<typename Api::Query> m_query;
    ComRef<typename Api::Resource> m_resource;
    ComRef<typename Api::Resource> m_twin;
    UINT m_subresource = 0;
};

}  // namespace QUARN
