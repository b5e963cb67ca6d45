// Gives libFuzzer the coverage of code that GCC compiled. GCC reports each basic block by a call, a form that libFuzzer
// no longer takes, so the calls are diverted here and counted by edge in its spare counters.

#include <cstdint>

namespace {

constexpr unsigned kCounterBits = 16;

[[gnu::section("__libfuzzer_extra_counters"), gnu::used]] uint8_t Counters[1 << kCounterBits];
thread_local uint32_t PreviousBlock = 0;

}  // namespace

extern "C" [[gnu::no_sanitize_address]] void __wrap___sanitizer_cov_trace_pc() {
    constexpr uint32_t kGoldenRatio = 0x9E3779B1;
    const uint32_t block =
        reinterpret_cast<uintptr_t>(__builtin_return_address(0)) * kGoldenRatio >> (32 - kCounterBits);
    ++Counters[block ^ PreviousBlock];
    PreviousBlock = block >> 1;
}

// Comparisons of floating-point numbers, which libFuzzer has no use for.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
