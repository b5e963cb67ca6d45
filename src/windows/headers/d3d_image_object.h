#pragma once

#include "memory/image.h"
#include "windows/headers/d3d_resource_link.h"

namespace QUARN {

// One subresource of a Direct3D 10 or 11 texture as an OpenCL image, or an image made from a shared object of that API.
template <typename Api>
class COCLD3DImageObject : public COCLImage {
public:
    static constexpr SharingKind kSharing = Api::kSharing;

    explicit COCLD3DImageObject(COCLContext& context);

protected:
    cl_int CreateFromTexture(cl_mem_flags flags, typename Api::Texture2D* texture, UINT subresource);
    cl_int CreateFromTexture(cl_mem_flags flags, typename Api::Texture3D* texture, UINT subresource);

private:
    cl_int ReadSharedLayout(cl_mem_object_type type, cl_mem_flags flags, DXGI_FORMAT format);
    cl_int OpenSharedResource() override;
    cl_int ReturnSharedResource(const CCommandDescriptor& command) override;

    CD3DResourceLink<Api> m_link;
};

class COCLD3D10ImageObject final : public COCLD3DImageObject<D3D10Api> {
public:
    using COCLD3DImageObject::COCLD3DImageObject;

    cl_int CreateFromD3D10Texture2D(cl_mem_flags flags, ID3D10Texture2D* texture, UINT subresource) {
        return CreateFromTexture(flags, texture, subresource);
    }
    cl_int CreateFromD3D10Texture3D(cl_mem_flags flags, ID3D10Texture3D* texture, UINT subresource) {
        return CreateFromTexture(flags, texture, subresource);
    }
};

class COCLD3D11ImageObject final : public COCLD3DImageObject<D3D11Api> {
public:
    using COCLD3DImageObject::COCLD3DImageObject;

    cl_int CreateFromD3D11Texture2D(cl_mem_flags flags, ID3D11Texture2D* texture, UINT subresource) {
        return CreateFromTexture(flags, texture, subresource);
    }
    cl_int CreateFromD3D11Texture3D(cl_mem_flags flags, ID3D11Texture3D* texture, UINT subresource) {
        return CreateFromTexture(flags, texture, subresource);
    }
};

}  // namespace QUARN
