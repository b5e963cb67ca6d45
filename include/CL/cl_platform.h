/* The host's view of the OpenCL C data types, their limits, and the calling convention of the API. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifndef CL_API_ENTRY
#define CL_API_ENTRY
#endif

#ifdef _WIN32
#define CL_API_CALL __stdcall
#define CL_CALLBACK __stdcall
#else
#define CL_API_CALL
#define CL_CALLBACK
#endif

#ifdef __cplusplus
#define CL_BEGIN_DECLARATIONS extern "C" {
#define CL_END_DECLARATIONS }
#else
#define CL_BEGIN_DECLARATIONS
#define CL_END_DECLARATIONS
#endif

/* The 32-bit Windows compiler cannot pass an over-aligned type by value, so with it vectors keep their elements'
 * alignment. CL_ANONYMOUS marks a struct or union without a name. */
#ifdef __GNUC__
#define CL_ALIGNED(bytes) __attribute__((aligned(bytes)))
#define CL_ANONYMOUS __extension__
#else
#define CL_ALIGNED(bytes)
#define CL_ANONYMOUS
#endif

/* Scalars */

typedef int8_t cl_char;
typedef uint8_t cl_uchar;
typedef int16_t cl_short;
typedef uint16_t cl_ushort;
typedef int32_t cl_int;
typedef uint32_t cl_uint;
typedef int64_t cl_long;
typedef uint64_t cl_ulong;
typedef uint16_t cl_half;
typedef float cl_float;
typedef double cl_double;

/* OpenGL's scalars, so that the sharing headers need no OpenGL header. */
typedef int cl_GLint;
typedef unsigned int cl_GLuint;
typedef unsigned int cl_GLenum;

/* Limits */

#define CL_CHAR_BIT 8
#define CL_SCHAR_MIN (-127 - 1)
#define CL_SCHAR_MAX 127
#define CL_CHAR_MIN CL_SCHAR_MIN
#define CL_CHAR_MAX CL_SCHAR_MAX
#define CL_UCHAR_MAX 255
#define CL_SHRT_MIN (-32767 - 1)
#define CL_SHRT_MAX 32767
#define CL_USHRT_MAX 65535
#define CL_INT_MIN (-2147483647 - 1)
#define CL_INT_MAX 2147483647
#define CL_UINT_MAX 0xFFFFFFFFU
#define CL_LONG_MIN (-CL_LONG_MAX - 1)
#define CL_LONG_MAX ((cl_long)0x7FFFFFFFFFFFFFFFLL)
#define CL_ULONG_MAX ((cl_ulong)0xFFFFFFFFFFFFFFFFULL)

#define CL_FLT_RADIX 2
#define CL_FLT_DIG 6
#define CL_FLT_MANT_DIG 24
#define CL_FLT_MIN_EXP (-125)
#define CL_FLT_MAX_EXP 128
#define CL_FLT_MIN_10_EXP (-37)
#define CL_FLT_MAX_10_EXP 38
#define CL_FLT_MIN 1.17549435082228750797e-38f
#define CL_FLT_MAX 3.40282346638528859812e+38f
#define CL_FLT_EPSILON 1.1920928955078125e-7f

#define CL_DBL_RADIX 2
#define CL_DBL_DIG 15
#define CL_DBL_MANT_DIG 53
#define CL_DBL_MIN_EXP (-1021)
#define CL_DBL_MAX_EXP 1024
#define CL_DBL_MIN_10_EXP (-307)
#define CL_DBL_MAX_10_EXP 308
#define CL_DBL_MIN 2.22507385850720138309e-308
#define CL_DBL_MAX 1.79769313486231570815e+308
#define CL_DBL_EPSILON 2.22044604925031308085e-16

#ifdef __GNUC__
#define CL_HUGE_VALF (__builtin_huge_valf())
#define CL_HUGE_VAL (__builtin_huge_val())
#define CL_NAN (__builtin_nanf(""))
#else
#define CL_HUGE_VALF ((cl_float)CL_HUGE_VAL)
#define CL_HUGE_VAL (1e300 * 1e300)
#define CL_NAN (CL_HUGE_VALF * 0.0f)
#endif
#define CL_INFINITY CL_HUGE_VALF
#define CL_MAXFLOAT CL_FLT_MAX

/* Mathematical constants */

#define CL_M_E 2.7182818284590452354
#define CL_M_LOG2E 1.4426950408889634074
#define CL_M_LOG10E 0.43429448190325182765
#define CL_M_LN2 0.69314718055994530942
#define CL_M_LN10 2.30258509299404568402
#define CL_M_PI 3.14159265358979323846
#define CL_M_PI_2 1.57079632679489661923
#define CL_M_PI_4 0.78539816339744830962
#define CL_M_1_PI 0.31830988618379067154
#define CL_M_2_PI 0.63661977236758134308
#define CL_M_2_SQRTPI 1.12837916709551257390
#define CL_M_SQRT2 1.41421356237309504880
#define CL_M_SQRT1_2 0.70710678118654752440

#define CL_M_E_F ((cl_float)CL_M_E)
#define CL_M_LOG2E_F ((cl_float)CL_M_LOG2E)
#define CL_M_LOG10E_F ((cl_float)CL_M_LOG10E)
#define CL_M_LN2_F ((cl_float)CL_M_LN2)
#define CL_M_LN10_F ((cl_float)CL_M_LN10)
#define CL_M_PI_F ((cl_float)CL_M_PI)
#define CL_M_PI_2_F ((cl_float)CL_M_PI_2)
#define CL_M_PI_4_F ((cl_float)CL_M_PI_4)
#define CL_M_1_PI_F ((cl_float)CL_M_1_PI)
#define CL_M_2_PI_F ((cl_float)CL_M_2_PI)
#define CL_M_2_SQRTPI_F ((cl_float)CL_M_2_SQRTPI)
#define CL_M_SQRT2_F ((cl_float)CL_M_SQRT2)
#define CL_M_SQRT1_2_F ((cl_float)CL_M_SQRT1_2)

/* Vectors: cl_<scalar>2, 3, 4, 8 and 16. Each is aligned to its size, and a 3-vector is stored as a 4-vector.
 * Components are reached as s[i], as x, y, z, w, as s0 to sF or sf, or by halves as lo and hi. */

#define CL_HAS_NAMED_VECTOR_FIELDS 1
#define CL_HAS_HI_LO_VECTOR_FIELDS 1

/* clang-format off */
#define CL_DECLARE_VECTORS(T)                                                                          \
    typedef union {                                                                                    \
        T s[2] CL_ALIGNED(2 * sizeof(T));                                                              \
        CL_ANONYMOUS struct { T x, y; };                                                               \
        CL_ANONYMOUS struct { T s0, s1; };                                                             \
        CL_ANONYMOUS struct { T lo, hi; };                                                             \
    } T##2;                                                                                            \
    typedef union {                                                                                    \
        T s[4] CL_ALIGNED(4 * sizeof(T));                                                              \
        CL_ANONYMOUS struct { T x, y, z, w; };                                                         \
        CL_ANONYMOUS struct { T s0, s1, s2, s3; };                                                     \
        CL_ANONYMOUS struct { T##2 lo, hi; };                                                          \
    } T##4;                                                                                            \
    typedef T##4 T##3;                                                                                 \
    typedef union {                                                                                    \
        T s[8] CL_ALIGNED(8 * sizeof(T));                                                              \
        CL_ANONYMOUS struct { T x, y, z, w; };                                                         \
        CL_ANONYMOUS struct { T s0, s1, s2, s3, s4, s5, s6, s7; };                                     \
        CL_ANONYMOUS struct { T##4 lo, hi; };                                                          \
    } T##8;                                                                                            \
    typedef union {                                                                                    \
        T s[16] CL_ALIGNED(16 * sizeof(T));                                                            \
        CL_ANONYMOUS struct { T x, y, z, w; };                                                         \
        CL_ANONYMOUS struct { T s0, s1, s2, s3, s4, s5, s6, s7, s8, s9, sA, sB, sC, sD, sE, sF; };     \
        CL_ANONYMOUS struct { T below_sa[10], sa, sb, sc, sd, se, sf; };                               \
        CL_ANONYMOUS struct { T##8 lo, hi; };                                                          \
    } T##16
/* clang-format on */

CL_DECLARE_VECTORS(cl_char);
CL_DECLARE_VECTORS(cl_uchar);
CL_DECLARE_VECTORS(cl_short);
CL_DECLARE_VECTORS(cl_ushort);
CL_DECLARE_VECTORS(cl_int);
CL_DECLARE_VECTORS(cl_uint);
CL_DECLARE_VECTORS(cl_long);
CL_DECLARE_VECTORS(cl_ulong);
CL_DECLARE_VECTORS(cl_half);
CL_DECLARE_VECTORS(cl_float);
CL_DECLARE_VECTORS(cl_double);

#undef CL_DECLARE_VECTORS
