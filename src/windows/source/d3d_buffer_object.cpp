/*
 * Shares a Direct3D 10 or 11 buffer with OpenCL through its share handle. A buffer created without
 * the shared flag gets a twin that has it, and m_link copies between the two at acquire and
 * release. Creation opens the allocation to learn its size and closes it again; each acquire
 * reopens it and checks that size.
 */
#include "windows/headers/d3d_buffer_object.h"

#include "shared/source/context.h"

namespace QUARN {
namespace {

constexpr CImageFormatRecord kD3DBufferFormat{CL_R, CL_UNSIGNED_INT32, LumoFormat::Generic32, 0xD7, 4};

}  // namespace

template <typename Api>
COCLD3DBufferObject<Api>::COCLD3DBufferObject(COCLContext& context)
    : COCLBuffer(context, Api::kSharing), m_link(context.Properties()) {}

template <typename Api>
cl_int COCLD3DBufferObject<Api>::CreateFromBuffer(cl_mem_flags flags, typename Api::Buffer* buffer) {
    if (!m_link.Attach(buffer, Api::kBuffer, 0)) return Api::kInvalidResource;
    typename Api::BufferDesc description{};
    buffer->GetDesc(&description);
    if (description.Usage == Api::kImmutableUsage) return Api::kInvalidResource;
    if (!m_link.CreateEventQuery()) return CL_OUT_OF_RESOURCES;

    m_nativelyShared = (description.MiscFlags & Api::kSharedFlag) != 0;
    // Only the size is passed on; the other fields start at zero, and CreateTwin sets those that
    // sharing needs.
    if (!m_nativelyShared && !m_link.CreateTwin(typename Api::BufferDesc{description.ByteWidth})) {
        return CL_OUT_OF_RESOURCES;
    }

    const std::optional<uint32_t> handle = m_link.GetSharedHandle();
    if (!handle) return Api::kInvalidResource;
    m_resource.description = OpenSharedAllocation(*handle);
    if (!m_resource.description) return OpenResourceFailed(Api::kInvalidResource);

    SetBufferAttributes(flags, LumoResGetBaseWidth(*m_resource.description));
    m_format = kD3DBufferFormat;
    m_source = {.resource = buffer};
    return CloseAfterCreation(CL_SUCCESS);
}

template <typename Api>
cl_int COCLD3DBufferObject<Api>::OpenSharedResource() {
    // Comes before the allocation is opened, so that the twin, if there is one, already holds the
    // buffer's contents.
    m_link.HandToOpenCL();
    const std::optional<uint32_t> handle = m_link.GetSharedHandle();
    if (!handle) return CL_OUT_OF_RESOURCES;
    const LumoResourcePtr description = OpenSharedAllocation(*handle);
    if (!description || LumoResGetBaseWidth(*description) != m_allocationSize) {
        return OpenResourceFailed(CL_OUT_OF_RESOURCES);
    }
    return MapRes32bitAlias(*description) ? CL_SUCCESS : CL_OUT_OF_RESOURCES;
}

template <typename Api>
cl_int COCLD3DBufferObject<Api>::ReturnSharedResource(const CCommandDescriptor&) {
    // After a failed acquire nothing is open, and the twin must not overwrite the buffer.
    return IsSharedResourceOpen() ? m_link.HandToDirect3D() : CL_SUCCESS;
}

template class COCLD3DBufferObject<D3D10Api>;
template class COCLD3DBufferObject<D3D11Api>;

}  // namespace QUARN
