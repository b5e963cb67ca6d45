#pragma once

#include "memory/buffer.h"
#include "windows/headers/d3d_resource_link.h"

namespace QUARN {

// A Direct3D 10 or 11 buffer as an OpenCL buffer, or a sub-buffer of one.
template <typename Api>
class COCLD3DBufferObject final : public COCLBuffer {
public:
    explicit COCLD3DBufferObject(COCLContext& context);

    cl_int CreateFromBuffer(cl_mem_flags flags, typename Api::Buffer* buffer);

private:
    cl_int OpenSharedResource() override;
    cl_int ReturnSharedResource(const CCommandDescriptor& command) override;

    CD3DResourceLink<Api> m_link;
};

using COCLD3D10BufferObject = COCLD3DBufferObject<D3D10Api>;
using COCLD3D11BufferObject = COCLD3DBufferObject<D3D11Api>;

}  // namespace QUARN
