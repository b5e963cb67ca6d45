// The frame of the benchmarks. Each figure stands beside a baseline from the same run, so that the ratio says more
// about the code than about the machine.
#pragma once

#include <CL/cl.h>

#include <functional>
#include <memory>
#include <source_location>
#include <type_traits>

namespace quarn_bench {

// Ends the program when a call has failed.
void Check(cl_int code, std::source_location site = std::source_location::current());

template <typename Handle>
using Owned = std::unique_ptr<std::remove_pointer_t<Handle>, cl_int(CL_API_CALL*)(Handle)>;

// A context and a queue, made anew for each benchmark.
class Session {
public:
    Session();

    cl_context Context() const { return m_context.get(); }
    cl_command_queue Queue() const { return m_queue.get(); }

    Owned<cl_mem> MakeBuffer(size_t size, cl_mem_flags flags = CL_MEM_READ_WRITE, void* host = nullptr) const;
    Owned<cl_kernel> BuildKernel(const char* source, const char* name) const;
    void Enqueue(cl_kernel kernel, size_t globalSize) const;
    void Finish() const { Check(clFinish(Queue())); }

private:
    Owned<cl_context> m_context;
    Owned<cl_command_queue> m_queue;
};

template <typename T>
void SetArg(cl_kernel kernel, cl_uint index, const T& value) {
    Check(clSetKernelArg(kernel, index, sizeof(T), &value));
}

// In seconds, over several runs after one that warms up.
struct Timing {
    double median;
    double worst;
};
Timing Measure(int runs, const std::function<void()>& work);

// Keeps the compiler from dropping the writes to `memory`.
inline void Consume(const void* memory) { asm volatile("" : : "r"(memory) : "memory"); }

// What the process holds in memory now, and the most that it has held since ResetPeakResident.
double ResidentBytes();
double PeakResidentBytes();
void ResetPeakResident();

enum class Unit { Seconds, Bytes };

// Prints one line. The goal is met when value / baseline is at most `goal`.
void Report(const char* figure, double value, const char* baselineName, double baseline, double goal,
            Unit unit = Unit::Seconds);

// Defining one of these at namespace scope adds a benchmark. The command line may choose benchmarks by name.
struct Benchmark {
    Benchmark(const char* name, void (*run)(Session& session));
};

}  // namespace quarn_bench
