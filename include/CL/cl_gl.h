/* Sharing buffers, textures and renderbuffers with OpenGL. */
#pragma once

#include <CL/cl.h>

CL_BEGIN_DECLARATIONS

#define cl_khr_gl_sharing 1

#define CL_INVALID_GL_SHAREGROUP_REFERENCE_KHR (-1000)

typedef struct __GLsync* cl_GLsync;

/* Context properties that name the OpenGL context */
#define CL_GL_CONTEXT_KHR 0x2008
#define CL_EGL_DISPLAY_KHR 0x2009
#define CL_GLX_DISPLAY_KHR 0x200A
#define CL_WGL_HDC_KHR 0x200B
#define CL_CGL_SHAREGROUP_KHR 0x200C

typedef cl_uint cl_gl_platform_info;

typedef cl_uint cl_gl_context_info;
#define CL_CURRENT_DEVICE_FOR_GL_CONTEXT_KHR 0x2006
#define CL_DEVICES_FOR_GL_CONTEXT_KHR 0x2007

typedef cl_uint cl_gl_object_type;
#define CL_GL_OBJECT_BUFFER 0x2000
#define CL_GL_OBJECT_TEXTURE2D 0x2001
#define CL_GL_OBJECT_TEXTURE3D 0x2002
#define CL_GL_OBJECT_RENDERBUFFER 0x2003
#define CL_GL_OBJECT_TEXTURE2D_ARRAY 0x200E
#define CL_GL_OBJECT_TEXTURE1D 0x200F
#define CL_GL_OBJECT_TEXTURE1D_ARRAY 0x2010
#define CL_GL_OBJECT_TEXTURE_BUFFER 0x2011

typedef cl_uint cl_gl_texture_info;
#define CL_GL_TEXTURE_TARGET 0x2004
#define CL_GL_MIPMAP_LEVEL 0x2005
#define CL_GL_NUM_SAMPLES 0x2012

extern CL_API_ENTRY cl_int CL_API_CALL clGetGLContextInfoKHR(const cl_context_properties* properties,
                                                             cl_gl_context_info param_name, size_t param_value_size,
                                                             void* param_value, size_t* param_value_size_ret);
typedef cl_int(CL_API_CALL* clGetGLContextInfoKHR_fn)(const cl_context_properties* properties,
                                                      cl_gl_context_info param_name, size_t param_value_size,
                                                      void* param_value, size_t* param_value_size_ret);

extern CL_API_ENTRY cl_mem CL_API_CALL clCreateFromGLBuffer(cl_context context, cl_mem_flags flags, cl_GLuint bufobj,
                                                            cl_int* errcode_ret);
extern CL_API_ENTRY cl_mem CL_API_CALL clCreateFromGLTexture(cl_context context, cl_mem_flags flags, cl_GLenum target,
                                                             cl_GLint miplevel, cl_GLuint texture, cl_int* errcode_ret);
extern CL_API_ENTRY cl_mem CL_API_CALL clCreateFromGLRenderbuffer(cl_context context, cl_mem_flags flags,
                                                                  cl_GLuint renderbuffer, cl_int* errcode_ret);
extern CL_API_ENTRY cl_int CL_API_CALL clGetGLObjectInfo(cl_mem memobj, cl_gl_object_type* gl_object_type,
                                                         cl_GLuint* gl_object_name);
extern CL_API_ENTRY cl_int CL_API_CALL clGetGLTextureInfo(cl_mem memobj, cl_gl_texture_info param_name,
                                                          size_t param_value_size, void* param_value,
                                                          size_t* param_value_size_ret);
extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueAcquireGLObjects(cl_command_queue command_queue, cl_uint num_objects,
                                                                 const cl_mem* mem_objects,
                                                                 cl_uint num_events_in_wait_list,
                                                                 const cl_event* event_wait_list, cl_event* event);
extern CL_API_ENTRY cl_int CL_API_CALL clEnqueueReleaseGLObjects(cl_command_queue command_queue, cl_uint num_objects,
                                                                 const cl_mem* mem_objects,
                                                                 cl_uint num_events_in_wait_list,
                                                                 const cl_event* event_wait_list, cl_event* event);

/* Deprecated since OpenCL 1.2 */

extern CL_API_ENTRY cl_mem CL_API_CALL clCreateFromGLTexture2D(cl_context context, cl_mem_flags flags, cl_GLenum target,
                                                               cl_GLint miplevel, cl_GLuint texture,
                                                               cl_int* errcode_ret);
extern CL_API_ENTRY cl_mem CL_API_CALL clCreateFromGLTexture3D(cl_context context, cl_mem_flags flags, cl_GLenum target,
                                                               cl_GLint miplevel, cl_GLuint texture,
                                                               cl_int* errcode_ret);

CL_END_DECLARATIONS
