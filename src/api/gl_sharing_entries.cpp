// Entry points for sharing with OpenGL.

#include <CL/cl_gl_ext.h>

#include "api/sharing_frame.h"
#include "memory/gl_image.h"

using namespace QUARN;

namespace {

// What clCreateFromGLTexture2D makes of any target; the context then refuses those that are not 2D.
cl_gl_object_type ObjectTypeOf2D(GLTarget target) {
    const bool isArray = target == GLTarget::Texture2DArray || target == GLTarget::Texture2DMultisampleArray;
    return isArray ? CL_GL_OBJECT_TEXTURE2D_ARRAY : CL_GL_OBJECT_TEXTURE2D;
}

// 0 for a target that cannot be shared.
cl_gl_object_type ObjectTypeOf(GLTarget target) {
    switch (target) {
    case GLTarget::Texture1D: return CL_GL_OBJECT_TEXTURE1D;
    case GLTarget::Texture1DArray: return CL_GL_OBJECT_TEXTURE1D_ARRAY;
    case GLTarget::Texture3D: return CL_GL_OBJECT_TEXTURE3D;
    case GLTarget::TextureBuffer: return CL_GL_OBJECT_TEXTURE_BUFFER;
    case GLTarget::Texture2D:
    case GLTarget::TextureRectangle:
    case GLTarget::Texture2DArray:
    case GLTarget::Texture2DMultisample:
    case GLTarget::Texture2DMultisampleArray: return ObjectTypeOf2D(target);
    default: return IsCubeFace(target) ? CL_GL_OBJECT_TEXTURE2D : 0;
    }
}

// A negative level asks for all levels, which takes the mipmapped images of OpenCL 2.0.
cl_mem ShareTexture(cl_context context, cl_mem_flags flags, const GLImageSource& source, cl_int* errcodeOut,
                    cl_int targetCode = CL_SUCCESS) {
    return Returning<cl_mem>(errcodeOut, [&](cl_mem& image) {
        if (source.mipLevel < 0 && RequireLevel(OpenCLLevel::V2_0) != CL_SUCCESS) return CL_INVALID_MIP_LEVEL;
        CL_TRY(ValidateSharingMemFlags(flags));
        CL_TRY(targetCode);
        return CreateEntry(context, CL_INVALID_CONTEXT, [&](COCLContext& owner) {
            if (source.objectType == 0) return CL_INVALID_VALUE;
            if (source.objectType == CL_GL_OBJECT_TEXTURE_BUFFER && source.mipLevel != 0) return CL_INVALID_MIP_LEVEL;
            return owner.CreateFromGLTexture(ApplyDefaultAccessFlag(flags), source, image);
        });
    });
}

}  // namespace

cl_int CL_API_CALL clGetGLContextInfoKHR(const cl_context_properties* properties, cl_gl_context_info param, size_t capacity,
                                         void* value, size_t* sizeOut) {
    if (!value && !sizeOut) return CL_INVALID_VALUE;
    return CatchOutOfMemory(
        [&] { return PlatformInstance.GetGLContextInfoKHR(properties, param, {capacity, value, sizeOut}); });
}

cl_mem CL_API_CALL clCreateFromGLBuffer(cl_context context, cl_mem_flags flags, cl_GLuint name, cl_int* errcodeOut) {
    return ShareEntry(context, flags, errcodeOut, [&](COCLContext& owner, cl_mem& buffer) {
        return owner.CreateFromGLBuffer(ApplyDefaultAccessFlag(flags), name, buffer);
    });
}

cl_mem CL_API_CALL clCreateFromGLTexture(cl_context context, cl_mem_flags flags, cl_GLenum target, cl_GLint mipLevel,
                                         cl_GLuint name, cl_int* errcodeOut) {
    return ShareTexture(context, flags, {ObjectTypeOf(GLTarget{target}), GLTarget{target}, name, mipLevel}, errcodeOut);
}

cl_mem CL_API_CALL clCreateFromGLTexture2D(cl_context context, cl_mem_flags flags, cl_GLenum target, cl_GLint mipLevel,
                                           cl_GLuint name, cl_int* errcodeOut) {
    return ShareTexture(context, flags, {ObjectTypeOf2D(GLTarget{target}), GLTarget{target}, name, mipLevel}, errcodeOut);
}

cl_mem CL_API_CALL clCreateFromGLTexture3D(cl_context context, cl_mem_flags flags, cl_GLenum target, cl_GLint mipLevel,
                                           cl_GLuint name, cl_int* errcodeOut) {
    const bool hasDepth = GLTarget{target} == GLTarget::Texture3D || GLTarget{target} == GLTarget::Texture2DArray;
    return ShareTexture(context, flags, {CL_GL_OBJECT_TEXTURE3D, GLTarget{target}, name, mipLevel}, errcodeOut,
                        hasDepth ? CL_SUCCESS : CL_INVALID_VALUE);
}

// This entry alone has no default access.
cl_mem CL_API_CALL clCreateFromGLRenderbuffer(cl_context context, cl_mem_flags flags, cl_GLuint name, cl_int* errcodeOut) {
    return ShareEntry(context, flags, errcodeOut, [&](COCLContext& owner, cl_mem& image) {
        return owner.CreateFromGLTexture(flags, {CL_GL_OBJECT_RENDERBUFFER, GLTarget::Renderbuffer, name}, image);
    });
}

cl_int CL_API_CALL clGetGLObjectInfo(cl_mem object, cl_gl_object_type* type, cl_GLuint* name) {
    return CallEntry(object, CL_INVALID_MEM_OBJECT, [&](COCLContext& owner) { return owner.GetGLObjectInfo(object, type, name); });
}

cl_int CL_API_CALL clGetGLTextureInfo(cl_mem object, cl_gl_texture_info param, size_t capacity, void* value,
                                      size_t* sizeOut) {
    if (!value && !sizeOut) return CL_INVALID_VALUE;
    return CallEntry(object, CL_INVALID_MEM_OBJECT,
                     [&](COCLContext& owner) { return owner.GetGLTextureInfo(object, param, {capacity, value, sizeOut}); });
}

cl_int CL_API_CALL clEnqueueAcquireGLObjects(cl_command_queue queue, cl_uint count, const cl_mem* objects, cl_uint waitCount,
                                             const cl_event* waitList, cl_event* event) {
    return ObjectListEntry(queue, CL_INVALID_CONTEXT, count, objects, [&](COCLContext& owner, auto list) {
        return owner.EnqueueAcquireGLObjects(queue, list, {waitCount, waitList, event});
    });
}

cl_int CL_API_CALL clEnqueueReleaseGLObjects(cl_command_queue queue, cl_uint count, const cl_mem* objects, cl_uint waitCount,
                                             const cl_event* waitList, cl_event* event) {
    return ObjectListEntry(queue, CL_INVALID_COMMAND_QUEUE, count, objects, [&](COCLContext& owner, auto list) {
        return owner.EnqueueReleaseGLObjects(queue, list, {waitCount, waitList, event});
    });
}

cl_event CL_API_CALL clCreateEventFromGLsyncKHR(cl_context context, cl_GLsync sync, cl_int* errcodeOut) {
    return Returning<cl_event>(errcodeOut, [&](cl_event& event) {
        if (!sync) return CL_INVALID_GL_OBJECT;
        return CreateEntry(context, CL_INVALID_CONTEXT, [&](COCLContext& owner) { return owner.CreateEventFromGLsync(sync, event); });
    });
}
