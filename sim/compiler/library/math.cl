// The math functions. What the processor cannot do exactly is computed in double precision and rounded once; the
// overloads for half go through float.
#include "library.clh"

#define MATH_1(f, expression)             \
    DEFINE_1(float, f, float, expression) \
    DEFINE_1(half, f, half, f((float)a))
#define MATH_2(f, expression)                    \
    DEFINE_2(float, f, float, float, expression) \
    DEFINE_2(half, f, half, half, f((float)a, (float)b))
#define MATH_3(f, expression)      \
    DEFINE_3(float, f, expression) \
    DEFINE_3(half, f, f((float)a, (float)b, (float)c))
#define MATH_WITH_INT(f, expression)           \
    DEFINE_2(float, f, float, int, expression) \
    DEFINE_2(half, f, half, int, f((float)a, b))

#define HOST_1(f) MATH_1(f, __sim_##f(a))
#define HOST_2(f) MATH_2(f, __sim_##f(a, b))
HOST_1(acos)
HOST_1(acosh)
HOST_1(asin)
HOST_1(asinh)
HOST_1(atan)
HOST_1(atanh)
HOST_1(cbrt)
HOST_1(cos)
HOST_1(cosh)
HOST_1(erf)
HOST_1(erfc)
HOST_1(exp)
HOST_1(exp2)
HOST_1(expm1)
HOST_1(lgamma)
HOST_1(log)
HOST_1(log10)
HOST_1(log1p)
HOST_1(log2)
HOST_1(sin)
HOST_1(sinh)
HOST_1(tan)
HOST_1(tanh)
HOST_1(tgamma)
HOST_2(atan2)
HOST_2(fmod)
HOST_2(pow)
HOST_2(remainder)

MATH_1(ceil, __builtin_ceilf(a))
MATH_1(floor, __builtin_floorf(a))
MATH_1(rint, __builtin_rintf(a))
MATH_1(trunc, __builtin_truncf(a))
MATH_1(round, fabs(a - trunc(a)) >= 0.5f ? trunc(a) + copysign(1.0f, a) : trunc(a))
MATH_1(fabs, __builtin_fabsf(a))
MATH_1(sqrt, __builtin_sqrtf(a))
MATH_1(rsqrt, 1 / __builtin_sqrt(a))
MATH_2(copysign, __builtin_copysignf(a, b))
MATH_2(fmax, __builtin_fmaxf(a, b))
MATH_2(fmin, __builtin_fminf(a, b))
MATH_2(fdim, a <= b ? 0 : a - b)
MATH_2(maxmag, fabs(a) > fabs(b) ? a : fabs(b) > fabs(a) ? b : fmax(a, b))
MATH_2(minmag, fabs(a) < fabs(b) ? a : fabs(b) < fabs(a) ? b : fmin(a, b))
MATH_2(hypot, isinf(a) || isinf(b) ? INFINITY : __builtin_sqrt((double)a * a + (double)b * b))
MATH_3(mad, (a * b) + c)

// The sum is rounded to odd, so that the second rounding cannot go wrong.
static float FusedMultiplyAdd(float a, float b, float c) {
    const double product = (double)a * b, sum = product + c, part = sum - product;
    const double error = (product - (sum - part)) + (c - part);
    const long bits = as_long(sum);
    if (!(error < 0 || error > 0) || (bits & 1)) return sum;
    return as_double(bits + ((error > 0) == (sum > 0) ? 1 : -1));
}
MATH_3(fma, FusedMultiplyAdd(a, b, c))

// The argument is brought into [-1, 1] exactly before it meets pi.
static double HalfTurns(float a) { return a - 2 * __builtin_rint(a * 0.5); }

static double SinPi(float a) {
    const double turns = HalfTurns(a);
    const double folded = __builtin_fabs(turns) > 0.5 ? __builtin_copysign(1, turns) - turns : turns;
    return folded == 0 ? __builtin_copysign(0, a) : __sim_sin(M_PI * folded);
}
static double CosPi(float a) { return __sim_sin(M_PI * (0.5 - __builtin_fabs(HalfTurns(a)))); }

MATH_1(sinpi, SinPi(a))
MATH_1(cospi, CosPi(a))
MATH_1(tanpi, SinPi(a) / CosPi(a))
MATH_1(acospi, __sim_acos(a) / M_PI)
MATH_1(asinpi, __sim_asin(a) / M_PI)
MATH_1(atanpi, __sim_atan(a) / M_PI)
MATH_2(atan2pi, __sim_atan2(a, b) / M_PI)

static float Root(float a, int degree) {
    if (degree == 0 || (a < 0 && degree % 2 == 0)) return NAN;
    const float root = __sim_pow(fabs(a), 1.0 / degree);
    return degree % 2 ? copysign(root, a) : root;
}

MATH_1(exp10, __sim_pow(10, a))
MATH_2(powr, __sim_exp2(__sim_log2(a) * b))
MATH_WITH_INT(pown, __sim_pow(a, b))
MATH_WITH_INT(rootn, Root(a, b))

// As a double, a subnormal float has an exponent of its own.
#define DOUBLE_MANTISSA_BITS 52
#define DOUBLE_BIAS 1023
static int Exponent(float a) { return (as_long((double)fabs(a)) >> DOUBLE_MANTISSA_BITS) - DOUBLE_BIAS; }
static double PowerOfTwo(int n) { return as_double((long)(clamp(n, -512, 512) + DOUBLE_BIAS) << DOUBLE_MANTISSA_BITS); }

MATH_WITH_INT(ldexp, PowerOfTwo(b) * a)
MATH_1(logb, a == 0 ? -INFINITY : isfinite(a) ? Exponent(a) : fabs(a))
DEFINE_1(int, ilogb, float, a == 0 ? FP_ILOGB0 : isnan(a) ? FP_ILOGBNAN : isinf(a) ? INT_MAX : Exponent(a))
DEFINE_1(int, ilogb, half, ilogb((float)a))

#define BY_BITS(T, S, U)                                                                \
    DEFINE_1(T, nan, U, as_##T((U)(as_##U((T)NAN) | a)))                                \
    DEFINE_2(T, nextafter, T, T,                                                        \
             a != a || b != b ? a + b                                                   \
             : a == b         ? b                                                       \
             : a == 0         ? copysign(as_##T((U)1), b)                               \
                              : as_##T((U)(as_##U(a) + ((a < b) == (a > 0) ? 1 : -1)))) \
    VECTOR_WIDTHS(VECTOR_WITH_SCALAR_AT, T, fmax, T)                                    \
    VECTOR_WIDTHS(VECTOR_WITH_SCALAR_AT, T, fmin, T)                                    \
    VECTOR_WIDTHS(VECTOR_WITH_SCALAR_AT, T, ldexp, int)
FLOAT_TYPES(BY_BITS)

// Functions with two results: the first is returned, the second is stored through a pointer.

static float Fract(float a, private float* whole, float belowOne) {
    *whole = floor(a);
    return isinf(a) || a == 0 ? copysign(0.0f, a) : isnan(a) ? a : fmin(a - *whole, belowOne);
}
static float FractFloat(float a, private float* whole) { return Fract(a, whole, 1 - FLT_EPSILON / 2); }
static float FractHalf(float a, private float* whole) { return Fract(a, whole, 1 - (float)HALF_EPSILON / 2); }

static float Modf(float a, private float* whole) {
    *whole = trunc(a);
    return copysign(isinf(a) ? 0.0f : a - *whole, a);
}

static float SinCos(float a, private float* cosine) {
    *cosine = cos(a);
    return sin(a);
}

static float Frexp(float a, private int* exponent) {
    *exponent = a != 0 && isfinite(a) ? Exponent(a) + 1 : 0;
    return ldexp(a, -*exponent);
}

static float LogGamma(float a, private int* sign) {
    *sign = a > 0 ? 1 : a == floor(a) ? 0 : SinPi(a) < 0 ? -1 : 1;
    return lgamma(a);
}

static float Remquo(float a, float b, private int* quotient) {
    const int kQuotientRange = 128;
    const double divisor = fabs(b), rest = __sim_fmod(fabs(a), kQuotientRange * divisor);
    const double count = __builtin_rint((rest - __sim_remainder(rest, divisor)) / divisor);
    *quotient = count > 0 ? (int)count % kQuotientRange * (signbit(a) == signbit(b) ? 1 : -1) : 0;
    return remainder(a, b);
}

// The second result is an O for the caller and a W for `helper`.
#define PAIR(space, T, f, O, W, helper)     \
    BUILTIN T f(T a, space O* out) {        \
        W second;                           \
        const T first = helper(a, &second); \
        *out = second;                      \
        return first;                       \
    }                                       \
    VECTOR_WIDTHS(PAIR_AT, space, T, f, O)
#define PAIR_AT(N, space, T, f, O) BUILTIN T##N f(T##N a, space O##N* out) ELEMENTWISE(N, T, f(a[i], (space O*)out + i))

#define REMQUO_AT(N, space, T) \
    BUILTIN T##N remquo(T##N a, T##N b, space int##N* out) ELEMENTWISE(N, T, remquo(a[i], b[i], (space int*)out + i))

#define PAIRS(space, T, fractHelper)             \
    PAIR(space, T, fract, T, float, fractHelper) \
    PAIR(space, T, modf, T, float, Modf)         \
    PAIR(space, T, sincos, T, float, SinCos)     \
    PAIR(space, T, frexp, int, int, Frexp)       \
    PAIR(space, T, lgamma_r, int, int, LogGamma) \
    BUILTIN T remquo(T a, T b, space int* out) { \
        int quotient;                            \
        const T rest = Remquo(a, b, &quotient);  \
        *out = quotient;                         \
        return rest;                             \
    }                                            \
    VECTOR_WIDTHS(REMQUO_AT, space, T)
WRITABLE_SPACES(PAIRS, float, FractFloat)
WRITABLE_SPACES(PAIRS, half, FractHalf)

// The variants of reduced accuracy have the full one.
#define RELAXED_1(f, expression)                 \
    DEFINE_1(float, half_##f, float, expression) \
    DEFINE_1(float, native_##f, float, expression)
#define RELAXED_2(f, expression)                        \
    DEFINE_2(float, half_##f, float, float, expression) \
    DEFINE_2(float, native_##f, float, float, expression)
#define RELAXED(f) RELAXED_1(f, f(a))
RELAXED(cos)
RELAXED(exp)
RELAXED(exp2)
RELAXED(exp10)
RELAXED(log)
RELAXED(log2)
RELAXED(log10)
RELAXED(rsqrt)
RELAXED(sin)
RELAXED(sqrt)
RELAXED(tan)
RELAXED_1(recip, 1 / a)
RELAXED_2(divide, a / b)
RELAXED_2(powr, powr(a, b))
