/* The extensions that build on OpenGL sharing. */
#pragma once

#include <CL/cl_gl.h>

CL_BEGIN_DECLARATIONS

/* Depth and depth-stencil textures; their formats are CL_DEPTH, CL_DEPTH_STENCIL and CL_UNORM_INT24. */

#define cl_khr_gl_depth_images 1

/* Multisampled textures; their query is CL_GL_NUM_SAMPLES. */

#define cl_khr_gl_msaa_sharing 1

/* Events made from OpenGL fences */

#define cl_khr_gl_event 1

#define CL_COMMAND_GL_FENCE_SYNC_OBJECT_KHR 0x200D

extern CL_API_ENTRY cl_event CL_API_CALL clCreateEventFromGLsyncKHR(cl_context context, cl_GLsync sync,
                                                                    cl_int* errcode_ret);
typedef cl_event(CL_API_CALL* clCreateEventFromGLsyncKHR_fn)(cl_context context, cl_GLsync sync, cl_int* errcode_ret);

CL_END_DECLARATIONS
