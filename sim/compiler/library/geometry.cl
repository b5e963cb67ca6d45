// The common and the geometric functions.
#include "library.clh"

#define COMMON_AT(N, T)                                                                  \
    BUILTIN T##N min(T##N a, T##N b) { return b < a ? b : a; }                           \
    BUILTIN T##N max(T##N a, T##N b) { return a < b ? b : a; }                           \
    BUILTIN T##N clamp(T##N a, T##N low, T##N high) { return fmin(fmax(a, low), high); } \
    BUILTIN T##N mix(T##N a, T##N b, T##N weight) { return a + (b - a) * weight; }       \
    BUILTIN T##N step(T##N edge, T##N a) { return a < edge ? (T##N)0 : (T##N)1; }        \
    BUILTIN T##N smoothstep(T##N low, T##N high, T##N a) {                               \
        const T##N t = clamp((a - low) / (high - low), (T##N)0, (T##N)1);                \
        return t * t * ((T)3 - (T)2 * t);                                                \
    }

#define SCALAR_OPERANDS_AT(N, T)                                                          \
    VECTOR_WITH_SCALAR_AT(N, T, min, T)                                                   \
    VECTOR_WITH_SCALAR_AT(N, T, max, T)                                                   \
    BUILTIN T##N clamp(T##N a, T low, T high) { return clamp(a, (T##N)low, (T##N)high); } \
    BUILTIN T##N mix(T##N a, T##N b, T weight) { return mix(a, b, (T##N)weight); }        \
    BUILTIN T##N step(T edge, T##N a) { return step((T##N)edge, a); }                     \
    BUILTIN T##N smoothstep(T low, T high, T##N a) { return smoothstep((T##N)low, (T##N)high, a); }

// A double holds the square of every float, so nothing overflows or vanishes on the way.
#define GEOMETRIC_AT(N, T, count)                                                                      \
    static BUILTIN double Length(T##N a) {                                                             \
        const T* elements = (const T*)&a;                                                              \
        double sum = 0;                                                                                \
        for (int i = 0; i < count; ++i) sum += (double)(float)elements[i] * (float)elements[i];        \
        return __builtin_sqrt(sum);                                                                    \
    }                                                                                                  \
    BUILTIN T dot(T##N a, T##N b) {                                                                    \
        const T##N products = a * b;                                                                   \
        T sum = *(const T*)&products;                                                                  \
        for (int i = 1; i < count; ++i) sum += ((const T*)&products)[i];                               \
        return sum;                                                                                    \
    }                                                                                                  \
    BUILTIN T length(T##N a) { return (float)Length(a); }                                              \
    BUILTIN T distance(T##N a, T##N b) { return length(a - b); }                                       \
    BUILTIN T##N normalize(T##N a) {                                                                   \
        if (Length(a) == INFINITY) a = copysign(isinf(a) ? (T##N)1 : (T##N)0, a);                      \
        const double size = Length(a);                                                                 \
        T* elements = (T*)&a;                                                                          \
        for (int i = 0; size != 0 && i < count; ++i) elements[i] = (float)((float)elements[i] / size); \
        return a;                                                                                      \
    }

#define COMMON_FUNCTIONS(T, S, U)                                                \
    ALL_WIDTHS(COMMON_AT, T)                                                     \
    VECTOR_WIDTHS(SCALAR_OPERANDS_AT, T)                                         \
    DEFINE_1(T, degrees, T, (float)((float)a * (180 / M_PI)))                    \
    DEFINE_1(T, radians, T, (float)((float)a * (M_PI / 180)))                    \
    DEFINE_1(T, sign, T, a > 0 ? 1 : a < 0 ? -1 : a == 0 ? a : 0)                \
    GEOMETRIC_AT(, T, 1)                                                         \
    GEOMETRIC_AT(2, T, 2)                                                        \
    GEOMETRIC_AT(3, T, 3)                                                        \
    GEOMETRIC_AT(4, T, 4)                                                        \
    BUILTIN T##3 cross(T##3 a, T##3 b) { return a.yzx * b.zxy - a.zxy * b.yzx; } \
    BUILTIN T##4 cross(T##4 a, T##4 b) { return (T##4)(cross(a.xyz, b.xyz), 0); }
FLOAT_TYPES(COMMON_FUNCTIONS)

#define FAST_AT(N)                                                                     \
    BUILTIN float fast_length(float##N a) { return sqrt(dot(a, a)); }                  \
    BUILTIN float fast_distance(float##N a, float##N b) { return fast_length(a - b); } \
    BUILTIN float##N fast_normalize(float##N a) { return dot(a, a) == 0 ? a : a / fast_length(a); }
FAST_AT()
FAST_AT(2)
FAST_AT(3)
FAST_AT(4)
