// The integer functions.
#include "library.clh"

static ulong MulHiUnsigned(ulong a, ulong b) {
    const ulong low = (ulong)(uint)a * (uint)b;
    const ulong middle = (a >> 32) * (uint)b + (low >> 32);
    const ulong other = (b >> 32) * (uint)a + (uint)middle;
    return (a >> 32) * (b >> 32) + (middle >> 32) + (other >> 32);
}

static ulong MadSatUnsigned(ulong a, ulong b, ulong c) { return mul_hi(a, b) ? ULONG_MAX : add_sat(a * b, c); }

static long MadSatSigned(long a, long b, long c) {
    const ulong product = (ulong)a * b, low = product + c;
    const long high = mul_hi(a, b) + (c >> 63) + (low < product);
    return high == (long)low >> 63 ? low : high < 0 ? LONG_MIN : LONG_MAX;
}

DEFINE_2(ulong, mul_hi, ulong, ulong, MulHiUnsigned(a, b))
DEFINE_2(long, mul_hi, long, long, MulHiUnsigned(a, b) - (a < 0 ? b : 0) - (b < 0 ? a : 0))
DEFINE_3(ulong, mad_sat, MadSatUnsigned(a, b, c))
DEFINE_3(long, mad_sat, MadSatSigned(a, b, c))

// W is twice as wide as T.
#define WIDENING(T, U, W)                                                      \
    DEFINE_2(T, mul_hi, T, T, ((W)a * b) >> BITS(T))                           \
    DEFINE_3(T, mad_sat, clamp((W)((W)a * b + c), (W)MIN_OF(T), (W)MAX_OF(T))) \
    DEFINE_2(W, upsample, T, U, (W)a << BITS(T) | b)
WIDENING(char, uchar, short)
WIDENING(uchar, uchar, ushort)
WIDENING(short, ushort, int)
WIDENING(ushort, ushort, uint)
WIDENING(int, uint, long)
WIDENING(uint, uint, ulong)

#define ORDERING_AT(N, T)                                      \
    BUILTIN T##N min(T##N a, T##N b) { return b < a ? b : a; } \
    BUILTIN T##N max(T##N a, T##N b) { return a < b ? b : a; } \
    BUILTIN T##N clamp(T##N a, T##N low, T##N high) { return min(max(a, low), high); }

#define SCALAR_BOUNDS_AT(N, T)          \
    VECTOR_WITH_SCALAR_AT(N, T, min, T) \
    VECTOR_WITH_SCALAR_AT(N, T, max, T) \
    BUILTIN T##N clamp(T##N a, T low, T high) { return min(max(a, low), high); }

#define INTEGER_FUNCTIONS(T, S, U)                                                                      \
    ALL_WIDTHS(ORDERING_AT, T)                                                                          \
    VECTOR_WIDTHS(SCALAR_BOUNDS_AT, T)                                                                  \
    DEFINE_1(U, abs, T, a < 0 ? -(U)a : (U)a)                                                           \
    DEFINE_2(U, abs_diff, T, T, a < b ? (U)b - (U)a : (U)a - (U)b)                                      \
    DEFINE_2(T, add_sat, T, T,                                                                          \
             b < 0 ? (a < MIN_OF(T) - b ? MIN_OF(T) : a + b) : (a > MAX_OF(T) - b ? MAX_OF(T) : a + b)) \
    DEFINE_2(T, sub_sat, T, T,                                                                          \
             b < 0 ? (a > MAX_OF(T) + b ? MAX_OF(T) : a - b) : (a < MIN_OF(T) + b ? MIN_OF(T) : a - b)) \
    DEFINE_2(T, hadd, T, T, (a >> 1) + (b >> 1) + (a & b & 1))                                          \
    DEFINE_2(T, rhadd, T, T, (a >> 1) + (b >> 1) + ((a | b) & 1))                                       \
    DEFINE_1(T, clz, T, a ? __builtin_clzl((U)a) - (64 - BITS(T)) : BITS(T))                            \
    DEFINE_1(T, ctz, T, a ? __builtin_ctzl((U)a) : BITS(T))                                             \
    DEFINE_1(T, popcount, T, __builtin_popcountl((U)a))                                                 \
    DEFINE_2(T, rotate, T, T, (U)a << (b & (BITS(T) - 1)) | (U)a >> (-(U)b & (BITS(T) - 1)))            \
    DEFINE_3(T, mad_hi, (U)mul_hi(a, b) + (U)c)
INTEGER_TYPES(INTEGER_FUNCTIONS)

#define FAST_MULTIPLY(T)                        \
    DEFINE_2(T, mul24, T, T, (uint)a * (uint)b) \
    DEFINE_3(T, mad24, (uint)a * (uint)b + (uint)c)
FAST_MULTIPLY(int)
FAST_MULTIPLY(uint)
