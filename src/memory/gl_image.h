#pragma once

#include "memory/gl_driver.h"
#include "memory/image.h"

namespace QUARN {

// What the application names when it shares a texture.
struct GLTextureLevel {
    GLTarget target = GLTarget::None;
    cl_GLuint name = 0;
    cl_GLint mipLevel = 0;  // negative for all levels
};

// One level, one cube face or the whole of an OpenGL texture or renderbuffer as an OpenCL image, or an image made from
// an OpenGL-shared object. Every acquire cycle asks the driver for the storage anew.
class COCLGLImage final : public COCLImage {
public:
    explicit COCLGLImage(COCLContext& context);

    cl_int InitFromGLTexture1D(cl_mem_flags flags, const GLTextureLevel& texture);
    cl_int InitFromGLTexture2D(cl_mem_flags flags, const GLTextureLevel& texture);
    cl_int InitFromGLTexture3D(cl_mem_flags flags, const GLTextureLevel& texture);
    cl_int InitFromGLTextureBuffer(cl_mem_flags flags, cl_GLuint name);
    cl_int InitFromGLRenderbuffer(cl_mem_flags flags, cl_GLuint name);

    void InheritSharing(const COCLMemObject& parent) override;
    cl_int GetGLObjectInfo(cl_gl_object_type* type, cl_GLuint* name) const override;
    cl_int GetGLTextureInfo(cl_gl_texture_info param, const CInfoWriter& info) const override;

private:
    cl_int InitFromGLTexture(cl_mem_flags flags, const GLTextureLevel& source, cl_gl_object_type objectType);
    cl_int OpenSharedResource() override;
    cl_int ReturnSharedResource(const CCommandDescriptor& command) override;
    bool FindDriverCalls();
    // Everything that creation reads from the opened resources.
    cl_int DescribeFromTexture(const CGLSharedTextureInfo& info, cl_GLint mipLevel);
    cl_int OpenResources(const CGLSharedTextureInfo& info);
    bool FitSurfaceTypeToObject();

    CGLSharingCalls<CGLSharedTextureInfo> m_driver;
    cl_gl_object_type m_objectType = 0;
    GLTarget m_target = GLTarget::None;
    cl_GLuint m_name = 0;
    // A kernel's arguments may be set on one thread while another replaces the descriptions, so the old ones stay a
    // while.
    LumoResourcePtr m_previousDescription;
    LumoResourcePtr m_previousMcsDescription;
};

}  // namespace QUARN
