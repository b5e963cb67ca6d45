#pragma once

#include "memory/buffer.h"
#include "windows/headers/d3d_resource_link.h"

namespace QUARN {

// A Direct3D 10 or 11 buffer as an OpenCL buffer, or a sub-buffer of one.
template <typename Api>
class COCLD3DBufferObject : public COCLBuffer {
public:
    static constexpr SharingKind kSharing = Api::kSharing;

    explicit COCLD3DBufferObject(COCLContext& context);

protected:
    cl_int CreateFromBuffer(cl_mem_flags flags, typename Api::Buffer* buffer);

private:
    cl_int OpenSharedResource() override;
    cl_int ReturnSharedResource(const CCommandDescriptor& command) override;

    CD3DResourceLink<Api> m_link;
};

class COCLD3D10BufferObject final : public COCLD3DBufferObject<D3D10Api> {
public:
    using COCLD3DBufferObject::COCLD3DBufferObject;

    cl_int CreateFromD3D10Buffer(cl_mem_flags flags, ID3D10Buffer* buffer) { return CreateFromBuffer(flags, buffer); }
};

class COCLD3D11BufferObject final : public COCLD3DBufferObject<D3D11Api> {
public:
    using COCLD3DBufferObject::COCLD3DBufferObject;

    cl_int CreateFromD3D11Buffer(cl_mem_flags flags, ID3D11Buffer* buffer) { return CreateFromBuffer(flags, buffer); }
};

}  // namespace QUARN
