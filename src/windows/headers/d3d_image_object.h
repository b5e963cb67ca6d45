#pragma once

#include "memory/image.h"
#include "windows/headers/d3d_resource_link.h"

namespace QUARN {

// One subresource of a Direct3D 10 or 11 texture as an OpenCL image, or an image made from a shared object of that API.
template <typename Api>
class COCLD3DImageObject final : public COCLImage {
public:
    explicit COCLD3DImageObject(COCLContext& context);

    cl_int CreateFromTexture(cl_mem_flags flags, typename Api::Texture2D* texture, UINT subresource);
    cl_int CreateFromTexture(cl_mem_flags flags, typename Api::Texture3D* texture, UINT subresource);

private:
    cl_int ReadSharedLayout(cl_mem_object_type type, cl_mem_flags flags, DXGI_FORMAT format);
    cl_int OpenSharedResource() override;
    cl_int ReturnSharedResource(const CCommandDescriptor& command) override;

    CD3DResourceLink<Api> m_link;
};

using COCLD3D10ImageObject = COCLD3DImageObject<D3D10Api>;
using COCLD3D11ImageObject = COCLD3DImageObject<D3D11Api>;

}  // namespace QUARN
