/* An ordinary OpenCL program: it lists the device, builds a matrix product from source, runs it, checks the result
 * against the host's and prints the profiling times. */

#include <CL/cl.h>
#include <stdio.h>
#include <stdlib.h>

/* kOrder must be a multiple of kTile. With 250 and 16 the kernel's last pass would start at 240
   and read up to index 255, past the end of a row. */
enum { kOrder = 256, kTile = 16 };

/* Each group of 16 x 16 items computes one tile of the product in 16 passes, and in each pass
   every item loads one element of either matrix into local memory. The item at column 20, row 5
   has x = 4 and y = 5; at start = 16 it loads a[5][20] and b[21][20]. The first barrier lets all
   elements arrive before they are summed, the second lets all items finish reading before the next
   pass overwrites the tiles. */
static const char* kSource =
    "kernel void multiply(global const float* a, global const float* b, global float* product, int order) {\n"
    "    local float tileA[TILE][TILE], tileB[TILE][TILE];\n"
    "    const int x = get_local_id(0), y = get_local_id(1);\n"
    "    const int column = get_global_id(0), row = get_global_id(1);\n"
    "    float sum = 0;\n"
    "    for (int start = 0; start < order; start += TILE) {\n"
    "        tileA[y][x] = a[row * order + start + x];\n"
    "        tileB[y][x] = b[(start + y) * order + column];\n"
    "        barrier(CLK_LOCAL_MEM_FENCE);\n"
    "        for (int k = 0; k < TILE; ++k) sum += tileA[y][k] * tileB[k][x];\n"
    "        barrier(CLK_LOCAL_MEM_FENCE);\n"
    "    }\n"
    "    product[row * order + column] = sum;\n"
    "}\n";

/* Rows lie one after another, which is the row * order + column that the kernel computes. At 256
   KiB each they are kept off the stack. */
static float a[kOrder][kOrder], b[kOrder][kOrder], product[kOrder][kOrder];

static void Check(cl_int code, const char* what) {
    if (code == CL_SUCCESS) return;
    fprintf(stderr, "%s failed with error %d\n", what, code);
    exit(EXIT_FAILURE);
}

/* Passes the call's own text along, so that the message quotes the failed call. */
#define CHECK(call) Check(call, #call)

static void PrintDevice(cl_platform_id platform, cl_device_id device) {
    char text[1024];
    cl_uint computeUnits;
    cl_ulong memory;
    CHECK(clGetPlatformInfo(platform, CL_PLATFORM_NAME, sizeof(text), text, NULL));
    printf("Platform  %s\n", text);
    CHECK(clGetDeviceInfo(device, CL_DEVICE_NAME, sizeof(text), text, NULL));
    printf("Device    %s\n", text);
    CHECK(clGetDeviceInfo(device, CL_DEVICE_VERSION, sizeof(text), text, NULL));
    CHECK(clGetDeviceInfo(device, CL_DEVICE_MAX_COMPUTE_UNITS, sizeof(computeUnits), &computeUnits, NULL));
    CHECK(clGetDeviceInfo(device, CL_DEVICE_GLOBAL_MEM_SIZE, sizeof(memory), &memory, NULL));
    /* `text` holds the device version by now; the queries after it wrote elsewhere. */
    printf("          %s with %u compute units and %u MiB\n\n", text, computeUnits, (unsigned)(memory >> 20));
}

static cl_kernel BuildKernel(cl_context context, cl_device_id device) {
    cl_int code;
    cl_program program = clCreateProgramWithSource(context, 1, &kSource, NULL, &code);
    Check(code, "clCreateProgramWithSource");

    char text[4096];
    /* The same constant gives the local work size in Multiply, and the two must agree: the local
       arrays have one place per item of a group. */
    snprintf(text, sizeof(text), "-D TILE=%d", kTile);
    code = clBuildProgram(program, 1, &device, text, NULL, NULL);
    /* The log goes to `text`, while `code` keeps the build's result for the Check below. A log
       longer than the array makes the query fail, and then only the error code is printed. */
    if (code != CL_SUCCESS &&
        clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, sizeof(text), text, NULL) == CL_SUCCESS) {
        fprintf(stderr, "%s\n", text);
    }
    Check(code, "clBuildProgram");

    cl_kernel kernel = clCreateKernel(program, "multiply", &code);
    Check(code, "clCreateKernel");
    CHECK(clReleaseProgram(program));
    return kernel;
}

/* Returns the event of the kernel. */
static cl_event Multiply(cl_context context, cl_command_queue queue, cl_kernel kernel) {
    /* The null entry marks the result, which gets a buffer without initial contents. */
    void* const contents[] = {a, b, NULL};
    cl_mem buffers[3];
    for (cl_uint i = 0; i < 3; ++i) {
        cl_int code;
        const cl_mem_flags flags = contents[i] ? CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR : CL_MEM_WRITE_ONLY;
        buffers[i] = clCreateBuffer(context, flags, sizeof(product), contents[i], &code);
        Check(code, "clCreateBuffer");
        CHECK(clSetKernelArg(kernel, i, sizeof(cl_mem), &buffers[i]));
    }
    const cl_int order = kOrder;
    CHECK(clSetKernelArg(kernel, 3, sizeof(order), &order));

    const size_t globalSize[] = {kOrder, kOrder};
    const size_t localSize[] = {kTile, kTile};
    cl_event event;
    CHECK(clEnqueueNDRangeKernel(queue, kernel, 2, NULL, globalSize, localSize, 0, NULL, &event));
    /* Blocks, and the queue runs in order, so on return the kernel has ended and `product` is
       filled. */
    CHECK(clEnqueueReadBuffer(queue, buffers[2], CL_TRUE, 0, sizeof(product), product, 0, NULL, NULL));
    for (cl_uint i = 0; i < 3; ++i) CHECK(clReleaseMemObject(buffers[i]));
    /* The caller owns the event and must release it. */
    return event;
}

/* The elements are small integers, so every sum is exact in whatever order it is taken. */
static int CountWrongElements(void) {
    int wrong = 0;
    for (int row = 0; row < kOrder; ++row) {
        for (int column = 0; column < kOrder; ++column) {
            float sum = 0;
            /* Factors lie between -8 and 8, so no sum exceeds 256 * 64 = 16,384, far below the
               2^24 up to which a float holds every integer. */
            for (int k = 0; k < kOrder; ++k) sum += a[row][k] * b[k][column];
            wrong += product[row][column] != sum;
        }
    }
    return wrong;
}

/* Needs a completed command from a queue with profiling enabled. */
static void PrintTimes(cl_event event) {
    static const char* const kStages[] = {"queued", "submitted", "started", "ended"};
    cl_ulong times[4];
    for (cl_uint stage = 0; stage < 4; ++stage) {
        /* The four constants follow one another from 0x1280 to 0x1283, in the order of kStages. */
        CHECK(
            clGetEventProfilingInfo(event, CL_PROFILING_COMMAND_QUEUED + stage, sizeof(cl_ulong), &times[stage], NULL));
        /* The times are nanoseconds, shown from the moment of queueing, so the first line is
           always 0. */
        printf("  %-9s %10.3f ms\n", kStages[stage], (cl_long)(times[stage] - times[0]) / 1e6);
    }
}

int main(void) {
    cl_platform_id platform;
    cl_device_id device;
    CHECK(clGetPlatformIDs(1, &platform, NULL));
    CHECK(clGetDeviceIDs(platform, CL_DEVICE_TYPE_GPU, 1, &device, NULL));
    PrintDevice(platform, device);

    cl_int code;
    cl_context context = clCreateContext(NULL, 1, &device, NULL, NULL, &code);
    Check(code, "clCreateContext");
    cl_command_queue queue = clCreateCommandQueue(context, device, CL_QUEUE_PROFILING_ENABLE, &code);
    Check(code, "clCreateCommandQueue");
    cl_kernel kernel = BuildKernel(context, device);

    for (int row = 0; row < kOrder; ++row) {
        for (int column = 0; column < kOrder; ++column) {
            /* rand() % 17 is 0 to 16, which gives -8 to 8. Nothing seeds it, so a C library gives
               the same matrices in every run. */
            a[row][column] = rand() % 17 - 8;
            b[row][column] = rand() % 17 - 8;
        }
    }
    cl_event event = Multiply(context, queue, kernel);
    const int wrong = CountWrongElements();
    printf("Product of two %d x %d matrices: %d of %d elements match the host's\n", kOrder, kOrder,
           kOrder * kOrder - wrong, kOrder * kOrder);
    PrintTimes(event);

    CHECK(clReleaseEvent(event));
    CHECK(clReleaseKernel(kernel));
    CHECK(clReleaseCommandQueue(queue));
    CHECK(clReleaseContext(context));
    return wrong == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
