/*
 * Runs the registered benchmarks and gives them their tools: OpenCL objects that release
 * themselves, timing, memory figures and a line of output per figure. Benchmarks enter a shared
 * map while static objects are built, before main reads it. main turns away unknown names, prints
 * the header and runs the chosen benchmarks in the order of their names, each with a Session of
 * its own. An OpenCL call that fails ends the process through Check, so callers handle no error
 * codes themselves.
 */
#include "bench.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace quarn_bench {
namespace {

// Built at the first call, so the static Benchmark objects of other source files can register in
// whatever order those files are initialized.
auto& Benchmarks() {
    static std::map<std::string, void (*)(Session&)> benchmarks;
    return benchmarks;
}

// 0.0005 s is below 1e-3 and prints as 500.00 us, 0.25 s as 250.00 ms. The text is 12 characters
// wide for such values, which keeps the columns under main's header.
std::string Formatted(double value, Unit unit) {
    const auto [scale, name] = unit == Unit::Bytes ? std::pair(1.0 / (1 << 20), "MiB")
                               : value < 1e-3      ? std::pair(1e6, "us")
                                                   : std::pair(1e3, "ms");
    char text[32];
    std::snprintf(text, sizeof(text), "%8.2f %-3s", value * scale, name);
    return text;
}

}  // namespace

// The default for `site` is evaluated where Check is called, so the message names the caller's
// line.
void Check(cl_int code, std::source_location site) {
    if (code == CL_SUCCESS) return;
    std::fprintf(stderr, "%s:%u: OpenCL error %d\n", site.file_name(), static_cast<unsigned>(site.line()), code);
    std::exit(EXIT_FAILURE);
}

// A function pointer as deleter has to be given at construction. The queue is declared last and so
// is released before its context.
Session::Session() : m_context(nullptr, clReleaseContext), m_queue(nullptr, clReleaseCommandQueue) {
    cl_platform_id platform;
    cl_device_id device;
    Check(clGetPlatformIDs(1, &platform, nullptr));
    Check(clGetDeviceIDs(platform, CL_DEVICE_TYPE_GPU, 1, &device, nullptr));

    cl_int code;
    m_context.reset(clCreateContext(nullptr, 1, &device, nullptr, nullptr, &code));
    Check(code);
    m_queue.reset(clCreateCommandQueue(Context(), device, 0, &code));
    Check(code);
}

Owned<cl_mem> Session::MakeBuffer(size_t size, cl_mem_flags flags, void* host) const {
    cl_int code;
    Owned<cl_mem> buffer(clCreateBuffer(Context(), flags, size, host, &code), clReleaseMemObject);
    Check(code);
    return buffer;
}

Owned<cl_kernel> Session::BuildKernel(const char* source, const char* name) const {
    cl_int code;
    const Owned<cl_program> program(clCreateProgramWithSource(Context(), 1, &source, nullptr, &code), clReleaseProgram);
    Check(code);
    // No device list means every device of the program, and no callback makes the call wait for
    // the build.
    Check(clBuildProgram(program.get(), 0, nullptr, "", nullptr, nullptr));
    // The kernel holds its own reference to the program, which may therefore be released on
    // return.
    Owned<cl_kernel> kernel(clCreateKernel(program.get(), name, &code), clReleaseKernel);
    Check(code);
    return kernel;
}

void Session::Enqueue(cl_kernel kernel, size_t globalSize) const {
    Check(clEnqueueNDRangeKernel(Queue(), kernel, 1, nullptr, &globalSize, nullptr, 0, nullptr, nullptr));
}

// `runs` must be at least 1. Of 9 sorted times the median is number 4 counted from 0; of 10,000 it
// is the upper of the two middle ones.
Timing Measure(int runs, const std::function<void()>& work) {
    work();
    std::vector<double> times(runs);
    for (double& time : times) {
        const auto start = std::chrono::steady_clock::now();
        work();
        time = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::ranges::sort(times);
    return {.median = times[times.size() / 2], .worst = times.back()};
}

double ResidentBytes() {
    size_t totalPages = 0;
    size_t residentPages = 0;
    std::ifstream("/proc/self/statm") >> totalPages >> residentPages;
    return static_cast<double>(residentPages) * sysconf(_SC_PAGESIZE);
}

double PeakResidentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The number starts after the 6 characters of the label and is in kB; stod skips the
        // blanks and stops at the unit.
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) * 1024;
    }
    std::fprintf(stderr, "The kernel reports no peak resident memory.\n");
    std::exit(EXIT_FAILURE);
}

// The kernel then takes what is resident now as the peak.
void ResetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    // Without the flush a refused write would show only when the stream is destroyed, where nobody
    // looks.
    if (clear << "5" << std::flush) return;
    std::fprintf(stderr, "The kernel cannot reset the peak resident memory.\n");
    std::exit(EXIT_FAILURE);
}

void Report(const char* figure, double value, const char* baselineName, double baseline, double goal, Unit unit) {
    const double ratio = value / baseline;
    std::printf("%-38s %s  %-30s %s %6.2f %5.2f%s\n", figure, Formatted(value, unit).c_str(), baselineName,
                Formatted(baseline, unit).c_str(), ratio, goal, ratio <= goal ? "" : "  missed");
    std::fflush(stdout);
}

// emplace keeps the entry that is there, so the first of two equal names stays.
Benchmark::Benchmark(const char* name, void (*run)(Session&)) { Benchmarks().emplace(name, run); }

}  // namespace quarn_bench

int main(int argc, char** argv) {
    using namespace quarn_bench;
    const std::vector<std::string> chosen(argv + 1, argv + argc);
    // All names are checked before anything runs.
    for (const std::string& name : chosen) {
        if (Benchmarks().contains(name)) continue;
        std::fprintf(stderr, "There is no benchmark \"%s\". Choose from:\n", name.c_str());
        for (const auto& [known, run] : Benchmarks()) std::fprintf(stderr, "  %s\n", known.c_str());
        return EXIT_FAILURE;
    }

    std::printf("%-52s %-43s %6s %5s\n", "figure", "baseline", "ratio", "goal");
    for (const auto& [name, run] : Benchmarks()) {
        if (!chosen.empty() && std::ranges::find(chosen, name) == chosen.end()) continue;
        Session session;
        run(session);
    }
    return EXIT_SUCCESS;
}
