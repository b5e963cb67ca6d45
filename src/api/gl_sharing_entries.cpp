// Entry points for sharing with OpenGL.

#include <CL/cl_gl_ext.h>

#include "api/sharing_frame.h"
#include "memory/gl_image.h"

using namespace QUARN;

namespace {

// A negative level asks for all levels, which takes the mipmapped images of OpenCL 2.0.
cl_int ValidateTextureArguments(cl_mem_flags flags, cl_GLint mipLevel) {
    if (mipLevel < 0 && RequireLevel(OpenCLLevel::V2_0) != CL_SUCCESS) return CL_INVALID_MIP_LEVEL;
    return ValidateSharingMemFlags(flags);
}

cl_int CreateByTarget(COCLContext& owner, cl_mem_flags flags, const GLTextureLevel& texture, cl_mem& image) {
    switch (texture.target) {
    case GLTarget::Texture1D:
    case GLTarget::Texture1DArray: return owner.CreateFromGLTexture1D(flags, texture, image);
    case GLTarget::Texture3D: return owner.CreateFromGLTexture3D(flags, texture, image);
    case GLTarget::TextureBuffer:
        return texture.mipLevel == 0 ? owner.CreateFromGLTextureBuffer(flags, texture.name, image)
                                     : CL_INVALID_MIP_LEVEL;
    default:
        return IsTwoDimensional(texture.target) ? owner.CreateFromGLTexture2D(flags, texture, image) : CL_INVALID_VALUE;
    }
}

}  // namespace

cl_int CL_API_CALL clGetGLContextInfoKHR(const cl_context_properties* properties, cl_gl_context_info param,
                                         size_t capacity, void* value, size_t* sizeOut) {
    if (!value && !sizeOut) return CL_INVALID_VALUE;
    return CatchOutOfMemory([&] {
        return PlatformInstance.GetGLContextInfoKHR(properties, param, {capacity, value, sizeOut});
    });
}

cl_mem CL_API_CALL clCreateFromGLBuffer(cl_context context, cl_mem_flags flags, cl_GLuint name, cl_int* errcodeOut) {
    return ShareEntry(context, flags, errcodeOut, [&](COCLContext& owner, cl_mem& buffer) {
        return owner.CreateFromGLBuffer(ApplyDefaultAccessFlag(flags), name, buffer);
    });
}

cl_mem CL_API_CALL clCreateFromGLTexture(cl_context context, cl_mem_flags flags, cl_GLenum target, cl_GLint mipLevel,
                                         cl_GLuint name, cl_int* errcodeOut) {
    const GLTextureLevel texture{GLTarget{target}, name, mipLevel};
    return Returning<cl_mem>(errcodeOut, [&](cl_mem& image) {
        CL_TRY(ValidateTextureArguments(flags, mipLevel));
        return CreateEntry(context, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
            return CreateByTarget(owner, ApplyDefaultAccessFlag(flags), texture, image);
        });
    });
}

cl_mem CL_API_CALL clCreateFromGLTexture2D(cl_context context, cl_mem_flags flags, cl_GLenum target, cl_GLint mipLevel,
                                           cl_GLuint name, cl_int* errcodeOut) {
    const GLTextureLevel texture{GLTarget{target}, name, mipLevel};
    return Returning<cl_mem>(errcodeOut, [&](cl_mem& image) {
        CL_TRY(ValidateTextureArguments(flags, mipLevel));
        return CreateEntry(context, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
            return owner.CreateFromGLTexture2D(ApplyDefaultAccessFlag(flags), texture, image);
        });
    });
}

cl_mem CL_API_CALL clCreateFromGLTexture3D(cl_context context, cl_mem_flags flags, cl_GLenum target, cl_GLint mipLevel,
                                           cl_GLuint name, cl_int* errcodeOut) {
    const GLTextureLevel texture{GLTarget{target}, name, mipLevel};
    return Returning<cl_mem>(errcodeOut, [&](cl_mem& image) {
        CL_TRY(ValidateTextureArguments(flags, mipLevel));
        if (texture.target != GLTarget::Texture3D && texture.target != GLTarget::Texture2DArray) {
            return CL_INVALID_VALUE;
        }
        return CreateEntry(context, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
            return owner.CreateFromGLTexture3D(ApplyDefaultAccessFlag(flags), texture, image);
        });
    });
}

// This entry alone has no default access.
cl_mem CL_API_CALL clCreateFromGLRenderbuffer(cl_context context, cl_mem_flags flags, cl_GLuint name,
                                              cl_int* errcodeOut) {
    return ShareEntry(context, flags, errcodeOut, [&](COCLContext& owner, cl_mem& image) {
        return owner.CreateFromGLRenderbuffer(flags, name, image);
    });
}

cl_int CL_API_CALL clGetGLObjectInfo(cl_mem object, cl_gl_object_type* type, cl_GLuint* name) {
    return CallEntry(object, CL_INVALID_MEM_OBJECT,
                     [&](COCLContext& owner) { return owner.GetGLObjectInfo(object, type, name); });
}

cl_int CL_API_CALL clGetGLTextureInfo(cl_mem object, cl_gl_texture_info param, size_t capacity, void* value,
                                      size_t* sizeOut) {
    if (!value && !sizeOut) return CL_INVALID_VALUE;
    return CallEntry(object, CL_INVALID_MEM_OBJECT, [&](COCLContext& owner) {
        return owner.GetGLTextureInfo(object, param, {capacity, value, sizeOut});
    });
}

cl_int CL_API_CALL clEnqueueAcquireGLObjects(cl_command_queue queue, cl_uint count, const cl_mem* objects,
                                             cl_uint waitCount, const cl_event* waitList, cl_event* event) {
    return AcquireObjectsEntry(queue, count, objects, [&](COCLContext& owner, auto list) {
        return owner.EnqueueAcquireGLObjects(queue, list, {waitCount, waitList, event});
    });
}

cl_int CL_API_CALL clEnqueueReleaseGLObjects(cl_command_queue queue, cl_uint count, const cl_mem* objects,
                                             cl_uint waitCount, const cl_event* waitList, cl_event* event) {
    return ReleaseObjectsEntry(queue, count, objects, [&](COCLContext& owner, auto list) {
        return owner.EnqueueReleaseGLObjects(queue, list, {waitCount, waitList, event});
    });
}

cl_event CL_API_CALL clCreateEventFromGLsyncKHR(cl_context context, cl_GLsync sync, cl_int* errcodeOut) {
    return Returning<cl_event>(errcodeOut, [&](cl_event& event) {
        if (!sync) return CL_INVALID_GL_OBJECT;
        return CreateEntry(context, CL_INVALID_CONTEXT,
                           [&](COCLContext& owner) { return owner.CreateEventFromGLsync(sync, event); });
    });
}
