// The convert_* functions, from any type F to any type T.
#include "library.clh"

static float RoundToInteger(float a, Rounding mode) {
    return mode == ROUND_rte ? rint(a) : mode == ROUND_rtp ? ceil(a) : mode == ROUND_rtn ? floor(a) : a;
}

static float RoundToFloat(bool negative, ulong magnitude, Rounding mode) {
    const float nearest = magnitude;
    const int excess = nearest == 0x1p64f ? 1 : ((ulong)nearest > magnitude) - ((ulong)nearest < magnitude);
    const float rounded = as_float(as_int(nearest) + RoundingStep(mode, negative, excess));
    return negative ? -rounded : rounded;
}

#define CONVERT_AT(N, T, F, suffix) \
    BUILTIN T##N convert_##T##N##suffix(F##N a) ELEMENTWISE(N, T, convert_##T##suffix(a[i]))
#define CONVERT(T, F, suffix, expression)                     \
    BUILTIN T convert_##T##suffix(F a) { return expression; } \
    VECTOR_WIDTHS(CONVERT_AT, T, F, suffix)

#define CAST_AT(N, T, F) \
    BUILTIN T##N convert_##T##N(F##N a) { return __builtin_convertvector(a, T##N); }
#define CAST(T, F)                              \
    BUILTIN T convert_##T(F a) { return (T)a; } \
    VECTOR_WIDTHS(CAST_AT, T, F)

#define EVERY_ROUNDING(M, T, F) \
    CAST(T, F)                  \
    M(T, F, _rte)               \
    M(T, F, _rtz)               \
    M(T, F, _rtp)               \
    M(T, F, _rtn)

#define INTEGER_FROM_INTEGER_ROUNDED(T, F, mode) \
    CONVERT(T, F, mode, (T)a)                    \
    CONVERT(T, F, _sat##mode, convert_##T##_sat(a))
#define INTEGER_FROM_INTEGER(T, F)                                                                                     \
    CONVERT(T, F, _sat,                                                                                                \
            a < 0 ? ((long)a < (long)MIN_OF(T) ? MIN_OF(T) : (T)a) : ((ulong)a > (ulong)MAX_OF(T) ? MAX_OF(T) : (T)a)) \
    EVERY_ROUNDING(INTEGER_FROM_INTEGER_ROUNDED, T, F)

#define INTEGER_FROM_FLOAT_ROUNDED(T, F, mode)             \
    CONVERT(T, F, mode, (T)RoundToInteger(a, ROUND##mode)) \
    CONVERT(T, F, _sat##mode, convert_##T##_sat(RoundToInteger(a, ROUND##mode)))
#define INTEGER_FROM_FLOAT(T, F)                       \
    CONVERT(T, F, _sat,                                \
            a != a                         ? 0         \
            : (float)a <= (float)MIN_OF(T) ? MIN_OF(T) \
            : (float)a >= (float)MAX_OF(T) ? MAX_OF(T) \
                                           : (T)a)     \
    EVERY_ROUNDING(INTEGER_FROM_FLOAT_ROUNDED, T, F)

// Rounding twice in one direction is the same as rounding once; to nearest, a half is infinite before a float rounds.
#define FLOAT_FROM_INTEGER(T, F, mode) CONVERT(T, F, mode, convert_##T##mode(RoundToFloat(a < 0, abs(a), ROUND##mode)))
#define FLOAT_FROM_FLOAT(T, F, mode) CONVERT(T, F, mode, a)
#define HALF_FROM_FLOAT(T, F, mode) CONVERT(T, F, mode, RoundToHalf(a, ROUND##mode))

#define INTEGER_CONVERSIONS(T, S, U)             \
    INTEGER_FROM_INTEGER(T, char)                \
    INTEGER_FROM_INTEGER(T, uchar)               \
    INTEGER_FROM_INTEGER(T, short)               \
    INTEGER_FROM_INTEGER(T, ushort)              \
    INTEGER_FROM_INTEGER(T, int)                 \
    INTEGER_FROM_INTEGER(T, uint)                \
    INTEGER_FROM_INTEGER(T, long)                \
    INTEGER_FROM_INTEGER(T, ulong)               \
    INTEGER_FROM_FLOAT(T, float)                 \
    INTEGER_FROM_FLOAT(T, half)                  \
    EVERY_ROUNDING(FLOAT_FROM_INTEGER, float, T) \
    EVERY_ROUNDING(FLOAT_FROM_INTEGER, half, T)
INTEGER_TYPES(INTEGER_CONVERSIONS)

EVERY_ROUNDING(FLOAT_FROM_FLOAT, float, float)
EVERY_ROUNDING(FLOAT_FROM_FLOAT, float, half)
EVERY_ROUNDING(FLOAT_FROM_FLOAT, half, half)
EVERY_ROUNDING(HALF_FROM_FLOAT, half, float)
