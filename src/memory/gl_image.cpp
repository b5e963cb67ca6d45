/*
 * Presents OpenGL textures and renderbuffers as OpenCL images. The public creation methods choose
 * an object type and meet in InitFromGLTexture, which acquires the object, opens its resources and
 * derives the format and mip levels from them. Each later acquire repeats the opening through
 * OpenSharedResource, since the storage may have changed, and ReturnSharedResource hands the
 * object back. OpenResources serves both paths, so a check added there affects creation as well as
 * every acquire.
 */
#include "memory/gl_image.h"

#include <algorithm>
#include <utility>

#include "command/command_descriptor.h"

namespace QUARN {
namespace {

struct GLFormatRow {
    GLFormat internalFormat;
    cl_image_format format;
};

// An internal format without a row cannot be shared: creation fails with
// CL_INVALID_IMAGE_FORMAT_DESCRIPTOR, and an acquire with CL_INVALID_GL_OBJECT.
constexpr GLFormatRow kGLFormats[] = {
    {GLFormat::Rgba, {CL_RGBA, CL_UNORM_INT8}},
    {GLFormat::Rgba8, {CL_RGBA, CL_UNORM_INT8}},
    {GLFormat::Rgba16, {CL_RGBA, CL_UNORM_INT16}},
    {GLFormat::Rgba16Float, {CL_RGBA, CL_HALF_FLOAT}},
    {GLFormat::Rgba32Float, {CL_RGBA, CL_FLOAT}},
    {GLFormat::Rgba8Uint, {CL_RGBA, CL_UNSIGNED_INT8}},
    {GLFormat::Rgba16Uint, {CL_RGBA, CL_UNSIGNED_INT16}},
    {GLFormat::Rgba32Uint, {CL_RGBA, CL_UNSIGNED_INT32}},
    {GLFormat::Rgba8Int, {CL_RGBA, CL_SIGNED_INT8}},
    {GLFormat::Rgba16Int, {CL_RGBA, CL_SIGNED_INT16}},
    {GLFormat::Rgba32Int, {CL_RGBA, CL_SIGNED_INT32}},
    {GLFormat::Srgb8Alpha8, {CL_sRGBA, CL_UNORM_INT8}},
    {GLFormat::R32Float, {CL_R, CL_FLOAT}},
    {GLFormat::Depth16, {CL_DEPTH, CL_UNORM_INT16}},
    {GLFormat::Depth32Float, {CL_DEPTH, CL_FLOAT}},
    {GLFormat::Depth24Stencil8, {CL_DEPTH_STENCIL, CL_UNORM_INT24}},
    {GLFormat::Depth32FloatStencil8, {CL_DEPTH_STENCIL, CL_FLOAT}},
};

// Only the channel order and type of the record are filled.
std::optional<CImageFormatRecord> MapGLFormatToClFormat(const CGLSharedTextureInfo& info) {
    const auto* row = std::ranges::find(kGLFormats, info.internalFormat, &GLFormatRow::internalFormat);
    if (row == std::end(kGLFormats)) return std::nullopt;
    // Rgba8 with a format of Bgra becomes CL_BGRA with CL_UNORM_INT8. Srgb8Alpha8 keeps its order,
    // because its row holds CL_sRGBA rather than CL_RGBA.
    const bool swapped = row->format.image_channel_order == CL_RGBA && info.format == GLFormat::Bgra;
    return CImageFormatRecord{swapped ? CL_BGRA : row->format.image_channel_order, row->format.image_channel_data_type};
}

cl_mem_object_type MemObjectTypeOf(cl_gl_object_type type) {
    switch (type) {
    case CL_GL_OBJECT_TEXTURE1D: return CL_MEM_OBJECT_IMAGE1D;
    case CL_GL_OBJECT_TEXTURE1D_ARRAY: return CL_MEM_OBJECT_IMAGE1D_ARRAY;
    case CL_GL_OBJECT_TEXTURE_BUFFER: return CL_MEM_OBJECT_IMAGE1D_BUFFER;
    case CL_GL_OBJECT_TEXTURE2D_ARRAY: return CL_MEM_OBJECT_IMAGE2D_ARRAY;
    case CL_GL_OBJECT_TEXTURE3D: return CL_MEM_OBJECT_IMAGE3D;
    // Takes in plain 2D textures and renderbuffers. Cube faces and rectangle textures arrive here
    // too, as InitFromGLTexture2D gives them CL_GL_OBJECT_TEXTURE2D.
    default: return CL_MEM_OBJECT_IMAGE2D;
    }
}

}  // namespace

COCLGLImage::COCLGLImage(COCLContext& context) : COCLImage(context, SharingKind::OpenGL) { m_nativelyShared = true; }

cl_int COCLGLImage::InitFromGLTexture1D(cl_mem_flags flags, const GLTextureLevel& texture) {
    const bool isArray = texture.target == GLTarget::Texture1DArray;
    return InitFromGLTexture(flags, texture, isArray ? CL_GL_OBJECT_TEXTURE1D_ARRAY : CL_GL_OBJECT_TEXTURE1D);
}

cl_int COCLGLImage::InitFromGLTexture2D(cl_mem_flags flags, const GLTextureLevel& texture) {
    const bool isArray =
        texture.target == GLTarget::Texture2DArray || texture.target == GLTarget::Texture2DMultisampleArray;
    return InitFromGLTexture(flags, texture, isArray ? CL_GL_OBJECT_TEXTURE2D_ARRAY : CL_GL_OBJECT_TEXTURE2D);
}

cl_int COCLGLImage::InitFromGLTexture3D(cl_mem_flags flags, const GLTextureLevel& texture) {
    return InitFromGLTexture(flags, texture, CL_GL_OBJECT_TEXTURE3D);
}

cl_int COCLGLImage::InitFromGLTextureBuffer(cl_mem_flags flags, cl_GLuint name) {
    // The mip level is left at its default of 0, so the image covers a single level; the same goes
    // for renderbuffers.
    return InitFromGLTexture(flags, {GLTarget::TextureBuffer, name}, CL_GL_OBJECT_TEXTURE_BUFFER);
}

cl_int COCLGLImage::InitFromGLRenderbuffer(cl_mem_flags flags, cl_GLuint name) {
    return InitFromGLTexture(flags, {GLTarget::Renderbuffer, name}, CL_GL_OBJECT_RENDERBUFFER);
}

cl_int COCLGLImage::InitFromGLTexture(cl_mem_flags flags, const GLTextureLevel& source, cl_gl_object_type objectType) {
    // These members are set before the driver is called because the steps below read them:
    // FindDriverCalls the object type, DescribeFromTexture the flags and the image type.
    m_objectType = objectType;
    m_target = source.target;
    m_name = source.name;
    m_type = MemObjectTypeOf(objectType);
    m_flags = flags;
    // A negative level asks for all levels, so the view starts at 0 and DescribeFromTexture sets
    // the level count.
    m_view.baseMipLevel = std::max(source.mipLevel, 0);
    const bool isFace = IsCubeFace(source.target);
    if (isFace) {
        // The face targets are consecutive, so the distance from the first is the index: 0x8517 -
        // 0x8515 = 2, and the last face, 0x851A, gives 5.
        m_view.cubeFaceBits =
            kCubeFaceBits[static_cast<uint32_t>(source.target) - static_cast<uint32_t>(GLTarget::CubeMapPositiveX)];
    }

    const CGLContextSwitch current = SwitchToGLContext(Context());
    if (!FindDriverCalls()) return CL_INVALID_CONTEXT;
    // The driver is asked for the whole cube map, while m_target keeps the single face for
    // GetGLTextureInfo to report.
    CGLSharedTextureInfo info{.name = source.name, .target = isFace ? GLTarget::CubeMap : source.target};
    if (!m_driver.Acquire(Context(), info)) return info.outOfResources ? CL_OUT_OF_RESOURCES : CL_INVALID_GL_OBJECT;
    if (info.unshareable) return CL_INVALID_OPERATION;
    // The result passes through CloseAfterCreation whether the description succeeded or failed.
    return CloseAfterCreation(DescribeFromTexture(info, source.mipLevel));
}

cl_int COCLGLImage::DescribeFromTexture(const CGLSharedTextureInfo& info, cl_GLint mipLevel) {
    // Has to come first, since the level count and the level check below read the description that
    // it opens.
    CL_TRY(OpenResources(info));
    const uint32_t lastLevel = LumoResGetMaxLod(*Description());
    // The highest level counts from 0, so a last level of 3 means 4 levels.
    if (mipLevel < 0) m_mipLevelCount = lastLevel + 1;
    std::optional<CImageFormatRecord> format = MapGLFormatToClFormat(info);
    if (!format) return CL_INVALID_IMAGE_FORMAT_DESCRIPTOR;
    if (m_view.baseMipLevel > lastLevel) return CL_INVALID_MIP_LEVEL;
    CL_TRY(Context().ImageFormats().FindFormat(*format, m_flags, m_type));
    // Set after the lookup so that the surface format the driver reports is the one that SetFormat
    // receives.
    format->surfaceFormat = info.surfaceFormat;
    SetFormat(*format);
    return CL_SUCCESS;
}

bool COCLGLImage::FindDriverCalls() {
    // Renderbuffers have their own pair of entry points, though they share the info structure with
    // textures.
    if (m_objectType == CL_GL_OBJECT_RENDERBUFFER) {
        return m_driver.Find("wglAcquireSharedRenderBufferZORVA", "wglReleaseSharedRenderBufferZORVA");
    }
    return m_driver.Find("wglAcquireSharedTextureZORVA", "wglReleaseSharedTextureZORVA");
}

cl_int COCLGLImage::OpenResources(const CGLSharedTextureInfo& info) {
    LumoResourcePtr description = OpenSharedAllocation(info.shareHandle);
    if (!description) return OpenResourceFailed(CL_OUT_OF_RESOURCES);
    // The description that was in use stays alive in m_previousDescription until the next opening
    // replaces it.
    m_previousDescription = std::exchange(m_resource.description, std::move(description));

    const bool isRenderbuffer = m_objectType == CL_GL_OBJECT_RENDERBUFFER;
    const bool multisampled = LumoResGetNumSamples(*Description()) > 1;
    if (isRenderbuffer && multisampled) return CL_INVALID_OPERATION;
    // The MCS resource is opened only for multisampled color textures for which the driver names
    // one; depth formats go without it, even if a handle is given.
    if (multisampled && !IsGLDepthFormat(info.format) && info.mcsShareHandle != 0) {
        LumoResourcePtr mcs = OpenAllocation(m_mcs, info.mcsShareHandle);
        if (!mcs) return NotifyContext("Open device for MCS resource failure.", CL_OUT_OF_RESOURCES);
        m_previousMcsDescription = std::exchange(m_mcs.description, std::move(mcs));
    }

    m_sampleCount = info.sampleCount;
    if (m_objectType == CL_GL_OBJECT_TEXTURE_BUFFER) {
        // A buffer texture is a window into a buffer, so its width, row pitch and offset come from
        // the driver, and they are in place before the layout is set up.
        m_view.width = info.bufferWidth;
        m_view.rowPitch = info.bufferRowPitch;
        m_offset = info.bufferOffset;
        SetupFromSharedResource(SharedLayout::BufferView);
    } else {
        SetupFromSharedResource(isRenderbuffer ? SharedLayout::PlainPitches : SharedLayout::Texture);
    }
    return FitSurfaceTypeToObject() ? CL_SUCCESS : CL_INVALID_GL_OBJECT;
}

// The driver may keep a 1D texture as a 2D resource of one row.
bool COCLGLImage::FitSurfaceTypeToObject() {
    const SurfaceType wanted = SurfaceTypeOf(m_type);
    // This is the one mismatch that is tolerated. A 3D texture that came back as a 2D resource,
    // for example, would return false and fail the opening with CL_INVALID_GL_OBJECT.
    if (wanted == SurfaceType::Image1D && m_surfaceType == SurfaceType::Image2D) m_surfaceType = wanted;
    return m_surfaceType == wanted;
}

cl_int COCLGLImage::OpenSharedResource() {
    CGLSharedTextureInfo info{.name = m_name};
    if (!m_driver.Acquire(Context(), info)) return CL_INVALID_GL_OBJECT;
    CL_TRY(OpenResources(info));
    const std::optional<CImageFormatRecord> format = MapGLFormatToClFormat(info);
    if (!format) return CL_INVALID_GL_OBJECT;
    // The format is read again on every acquire, but only these three fields are replaced; the
    // rest of m_format stays as creation left it.
    m_format.channelOrder = format->channelOrder;
    m_format.channelType = format->channelType;
    m_format.surfaceFormat = info.surfaceFormat;
    return CL_SUCCESS;
}

cl_int COCLGLImage::ReturnSharedResource(const CCommandDescriptor& command) {
    // The sync record tells the driver which work of this command its own later use of the texture
    // must wait for.
    const CGLSharedTextureInfo info{
        .name = m_name, .shareHandle = m_sharedHandle, .syncRecord = command.syncRecord.get()};
    return m_driver.Release(Context(), info) ? CL_SUCCESS : CL_INVALID_GL_OBJECT;
}

void COCLGLImage::InheritSharing(const COCLMemObject& parent) {
    // The type is fixed rather than taken from the parent, so only the name is asked for; null
    // skips the other output.
    m_objectType = CL_GL_OBJECT_BUFFER;
    parent.GetGLObjectInfo(nullptr, &m_name);
}

cl_int COCLGLImage::GetGLObjectInfo(cl_gl_object_type* type, cl_GLuint* name) const {
    if (type) *type = m_objectType;
    if (name) *name = m_name;
    return CL_SUCCESS;
}

cl_int COCLGLImage::GetGLTextureInfo(cl_gl_texture_info param, const CInfoWriter& info) const {
    switch (param) {
    case CL_GL_TEXTURE_TARGET: return info.Write<GLTarget>(m_target);
    // An image made for all levels answers 0, because its negative level was raised to 0 at
    // creation.
    case CL_GL_MIPMAP_LEVEL: return info.Write<cl_GLint>(m_view.baseMipLevel);
    case CL_GL_NUM_SAMPLES: return GetInfo(CL_IMAGE_NUM_SAMPLES, info);
    default: return CL_INVALID_VALUE;
    }
}

}  // namespace QUARN
