// dll_host <binary of scale.cl> <free-library|exit>: uses quarn32.dll as an application would, and then leaves with its
// context, queue and worker thread still alive, and the pages of its last large copy kept for the next one. With
// free-library it lets go of the library first, which the thread that gives back those pages then holds until it ends.

#include <CL/cl.h>
#include <process.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "simulated_machine.h"

#define REQUIRE(condition) Require(condition, #condition)
// The library's export of that name, with the type that the header gives it.
#define CL(name) reinterpret_cast<decltype(&name)>(Export(#name))
#define CALL(name, ...) Require(CL(name)(__VA_ARGS__) == CL_SUCCESS, #name)
#define CREATE(name, ...) Require(CL(name)(__VA_ARGS__, nullptr), #name)

namespace {

HMODULE Library = nullptr;

template <typename T>
T Require(T result, const char* what) {
    if (result) return result;
    std::printf("failed: %s\n", what);
    std::exit(1);
}

void* Export(const char* name) { return reinterpret_cast<void*>(Require(GetProcAddress(Library, name), name)); }

// The library's tick count. Held still, it keeps the pages of a copy kept for as long as the host needs, however slow
// the machine; moved on by a minute, it makes them due at the library's next look, since nothing keeps pages that long.
std::atomic<ULONGLONG> HeldTicks = 0;

ULONGLONG WINAPI LibraryTickCount() {
    const ULONGLONG held = HeldTicks;
    return held ? held : GetTickCount64();
}

// The threads that the library has started, so that the host can wait for those that outlive its FreeLibrary.
std::mutex LibraryThreadsLock;
std::vector<HANDLE> LibraryThreads;

uintptr_t __cdecl StartLibraryThread(void* security, unsigned stackSize, unsigned(__stdcall* start)(void*),
                                     void* argument, unsigned flags, unsigned* id) {
    const uintptr_t thread = _beginthreadex(security, stackSize, start, argument, flags, id);
    HANDLE own = nullptr;
    if (thread) {
        REQUIRE(DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(thread), GetCurrentProcess(), &own, 0,
                                FALSE, DUPLICATE_SAME_ACCESS));
        const std::scoped_lock lock(LibraryThreadsLock);
        LibraryThreads.push_back(own);
    }
    return thread;
}

std::vector<HANDLE> LibraryThreadsStartedSince(size_t count) {
    const std::scoped_lock lock(LibraryThreadsLock);
    return {LibraryThreads.begin() + count, LibraryThreads.end()};
}

size_t LibraryThreadsStarted() {
    const std::scoped_lock lock(LibraryThreadsLock);
    return LibraryThreads.size();
}

// Each thread has ended by returning 0, rather than by a fault that ends the process under it.
bool EndWithinAMinute(const std::vector<HANDLE>& threads) {
    if (WaitForMultipleObjects(threads.size(), threads.data(), TRUE, 60000) != WAIT_OBJECT_0) return false;
    return std::ranges::all_of(threads, [](HANDLE thread) {
        DWORD exitCode = STILL_ACTIVE;
        return GetExitCodeThread(thread, &exitCode) && exitCode == 0;
    });
}

bool HoldsAnImage(const void* address) {
    MEMORY_BASIC_INFORMATION region{};
    return VirtualQuery(address, &region, sizeof(region)) == sizeof(region) && region.State != MEM_FREE &&
           region.Type == MEM_IMAGE;
}

std::vector<cl_int> Sequence(size_t count) {
    std::vector<cl_int> values(count);
    std::iota(values.begin(), values.end(), 1);
    return values;
}

struct Application {
    cl_device_id device = nullptr;
    cl_context context = nullptr;
    cl_command_queue queue = nullptr;

    Application() {
        cl_platform_id platform = nullptr;
        CALL(clGetPlatformIDs, 1, &platform, nullptr);
        CALL(clGetDeviceIDs, platform, CL_DEVICE_TYPE_GPU, 1, &device, nullptr);
        char name[MAX_PATH];
        CALL(clGetDeviceInfo, device, CL_DEVICE_NAME, sizeof(name), name, nullptr);
        std::printf("device: %s\n", name);
        context = CREATE(clCreateContext, nullptr, 1, &device, nullptr, nullptr);
        queue = CREATE(clCreateCommandQueue, context, device, 0);
    }

    void RoundTripBuffer() const {
        // Large enough for its staging copy to be kept once the write is done.
        const std::vector<cl_int> written = Sequence((4 << 20) / sizeof(cl_int) + 1);
        std::vector<cl_int> read(written.size());
        const size_t size = written.size() * sizeof(cl_int);
        const cl_mem buffer = CREATE(clCreateBuffer, context, CL_MEM_READ_WRITE, size, nullptr);
        CALL(clEnqueueWriteBuffer, queue, buffer, CL_TRUE, 0, size, written.data(), 0, nullptr, nullptr);
        CALL(clEnqueueReadBuffer, queue, buffer, CL_TRUE, 0, size, read.data(), 0, nullptr, nullptr);
        REQUIRE(read == written);
        CALL(clReleaseMemObject, buffer);
    }

    void RoundTripImage() const {
        const size_t origin[3] = {}, region[3] = {67, 31, 1};
        const std::vector<cl_int> written = Sequence(region[0] * region[1]);
        std::vector<cl_int> read(written.size());
        const cl_image_format format = {CL_RGBA, CL_UNORM_INT8};
        const cl_mem image =
            CREATE(clCreateImage2D, context, CL_MEM_READ_WRITE, &format, region[0], region[1], 0, nullptr);
        CALL(clEnqueueWriteImage, queue, image, CL_TRUE, origin, region, 0, 0, written.data(), 0, nullptr, nullptr);
        CALL(clEnqueueReadImage, queue, image, CL_TRUE, origin, region, 0, 0, read.data(), 0, nullptr, nullptr);
        REQUIRE(read == written);
        CALL(clReleaseMemObject, image);
    }

    void RunKernel(const std::string& binary) const {
        const size_t binarySize = binary.size();
        const auto* bytes = reinterpret_cast<const unsigned char*>(binary.data());
        const cl_program program = CREATE(clCreateProgramWithBinary, context, 1, &device, &binarySize, &bytes, nullptr);
        CALL(clBuildProgram, program, 0, nullptr, "", nullptr, nullptr);
        const cl_kernel kernel = CREATE(clCreateKernel, program, "scale");

        const size_t count = 4096, group = 64, size = count * sizeof(cl_int);
        const cl_int factor = 3;
        std::vector<cl_int> values = Sequence(count);
        const cl_mem buffer = CREATE(clCreateBuffer, context, CL_MEM_COPY_HOST_PTR, size, values.data());
        CALL(clSetKernelArg, kernel, 0, sizeof(buffer), &buffer);
        CALL(clSetKernelArg, kernel, 1, sizeof(factor), &factor);
        cl_event event = nullptr;
        CALL(clEnqueueNDRangeKernel, queue, kernel, 1, nullptr, &count, &group, 0, nullptr, &event);

        const HANDLE calledBack = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        CALL(clSetEventCallback, event, CL_COMPLETE, OnComplete, calledBack);
        CALL(clFlush, queue);
        REQUIRE(WaitForSingleObject(calledBack, INFINITE) == WAIT_OBJECT_0);

        CALL(clEnqueueReadBuffer, queue, buffer, CL_TRUE, 0, size, values.data(), 0, nullptr, nullptr);
        for (size_t i = 0; i < count; ++i) REQUIRE(values[i] == factor * static_cast<cl_int>((i ^ (group - 1)) + 1));
    }

    static void CL_CALLBACK OnComplete(cl_event, cl_int status, void* calledBack) {
        REQUIRE(status == CL_COMPLETE);
        SetEvent(calledBack);
    }
};

}  // namespace

int main(int argc, char** argv) {
    REQUIRE(argc == 3);
    std::ifstream file(argv[1], std::ios::binary);
    const std::string binary{std::istreambuf_iterator<char>(file), {}};
    const bool freeLibrary = std::string(argv[2]) == "free-library";

    Library = REQUIRE(LoadLibraryA("quarn32.dll"));
    ConnectToSimulator(Library, freeLibrary ? AdapterDiscovery::Dxgi : AdapterDiscovery::Gdi);
    ReplaceImport(Library, "GetTickCount64", LibraryTickCount);
    ReplaceImport(Library, "_beginthreadex", StartLibraryThread);

    const Application application;
    application.RoundTripImage();
    application.RunKernel(binary);
    // Last, so that the library goes while the pages of its copy are still kept.
    HeldTicks = GetTickCount64();
    const size_t threadsBefore = LibraryThreadsStarted();
    application.RoundTripBuffer();
    // The thread that gives back the kept pages, which holds the library until it ends.
    const std::vector<HANDLE> givers = LibraryThreadsStartedSince(threadsBefore);

    if (freeLibrary) {
        REQUIRE(!givers.empty());
        REQUIRE(FreeLibrary(Library));
        REQUIRE(GetModuleHandleA("quarn32.dll") == Library);
        HeldTicks += 60000;
        // The giver unloads the library as it ends. Had it been left to return into the library's code, it would have
        // crashed by the time it counts as ended.
        REQUIRE(EndWithinAMinute(givers));
        REQUIRE(!GetModuleHandleA("quarn32.dll"));
        REQUIRE(!HoldsAnImage(Library));
    }
    std::puts("done");
    return 0;
}
