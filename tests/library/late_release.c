/* late_release <library>: uses its queue and context at exit, as the destructor of an application's static object does.
 * That object is older than the library, which an ICD loader opens only at the first call. */

#include <CL/cl.h>
#include <dlfcn.h>
#include <stdlib.h>

/* The library's export of that name, with the type that the header gives it. */
#define CL(name) ((__typeof__(&name))dlsym(library, #name))

static void* library;
static cl_context context;
static cl_command_queue queue;

static void ReleaseAtExit(void) {
    if (CL(clFinish)(queue) || CL(clReleaseCommandQueue)(queue) || CL(clReleaseContext)(context)) _Exit(EXIT_FAILURE);
}

int main(int argc, char** argv) {
    cl_device_id device = NULL;
    atexit(ReleaseAtExit);
    if (argc != 2 || !(library = dlopen(argv[1], RTLD_NOW))) _Exit(EXIT_FAILURE);

    context = CL(clCreateContextFromType)(NULL, CL_DEVICE_TYPE_GPU, NULL, NULL, NULL);
    CL(clGetContextInfo)(context, CL_CONTEXT_DEVICES, sizeof(device), &device, NULL);
    queue = CL(clCreateCommandQueue)(context, device, 0, NULL);
    return EXIT_SUCCESS;
}
