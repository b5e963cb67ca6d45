#pragma once

#include "memory/buffer.h"
#include "memory/gl_driver.h"

namespace QUARN {

// An OpenGL buffer object as an OpenCL buffer, or a sub-buffer of one. The driver may move the storage whenever OpenGL
// has the buffer, so every acquire cycle asks for it anew.
class COCLGLBuffer final : public COCLBuffer {
public:
    explicit COCLGLBuffer(COCLContext& context);

    cl_int InitFromGLBuffer(cl_mem_flags flags, cl_GLuint name);

    void InheritSharing(const COCLMemObject& parent) override;
    cl_int GetGLObjectInfo(cl_gl_object_type* type, cl_GLuint* name) const override;

private:
    cl_int OpenSharedResource() override;
    cl_int ReturnSharedResource(const CCommandDescriptor& command) override;
    cl_int WrapSystemMemory(void* memory);
    bool OpenResource(const CGLSharedBufferInfo& info);

    CGLSharingCalls<CGLSharedBufferInfo> m_driver;
    cl_GLuint m_name = 0;
    // A kernel's arguments may be set on one thread while another replaces the description, so the old one stays a
    // while.
    LumoResourcePtr m_previousDescription;
};

}  // namespace QUARN
