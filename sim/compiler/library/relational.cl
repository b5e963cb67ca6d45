// The relational functions and the shuffles.
#include "library.clh"

// The language's own comparisons already give 1 for scalars and -1 for vectors.
#define COMPARISONS(R, T, smallestNormal)                                           \
    BUILTIN R isequal(T a, T b) { return a == b; }                                  \
    BUILTIN R isnotequal(T a, T b) { return a != b; }                               \
    BUILTIN R isgreater(T a, T b) { return a > b; }                                 \
    BUILTIN R isgreaterequal(T a, T b) { return a >= b; }                           \
    BUILTIN R isless(T a, T b) { return a < b; }                                    \
    BUILTIN R islessequal(T a, T b) { return a <= b; }                              \
    BUILTIN R islessgreater(T a, T b) { return a < b || a > b; }                    \
    BUILTIN R isordered(T a, T b) { return a == a && b == b; }                      \
    BUILTIN R isunordered(T a, T b) { return a != a || b != b; }                    \
    BUILTIN R isnan(T a) { return a != a; }                                         \
    BUILTIN R isinf(T a) { return fabs(a) == (T)INFINITY; }                         \
    BUILTIN R isfinite(T a) { return fabs(a) < (T)INFINITY; }                       \
    BUILTIN R isnormal(T a) { return isfinite(a) && fabs(a) >= (T)smallestNormal; } \
    BUILTIN R signbit(T a) { return copysign((T)1, a) < (T)0; }
#define COMPARISONS_AT(N, R, T, smallestNormal) COMPARISONS(R##N, T##N, smallestNormal)
ALL_WIDTHS(COMPARISONS_AT, int, float, FLT_MIN)
COMPARISONS(int, half, HALF_MIN)
VECTOR_WIDTHS(COMPARISONS_AT, short, half, HALF_MIN)

#define ANY_ALL_AT(N, T)                          \
    BUILTIN int any(T##N a) {                     \
        T bits = 0;                               \
        for (int i = 0; i < N; ++i) bits |= a[i]; \
        return bits < 0;                          \
    }                                             \
    BUILTIN int all(T##N a) { return !any(~a); }
#define ANY_ALL(T)                         \
    BUILTIN int any(T a) { return a < 0; } \
    BUILTIN int all(T a) { return a < 0; } \
    VECTOR_WIDTHS(ANY_ALL_AT, T)
ANY_ALL(char)
ANY_ALL(short)
ANY_ALL(int)
ANY_ALL(long)

// The conditional operator tests a scalar for zero and a vector's elements for their top bit, as select must.
#define SELECT_AT(N, T, S, U)                                                                     \
    BUILTIN T##N select(T##N a, T##N b, S##N c) { return c ? b : a; }                             \
    BUILTIN T##N select(T##N a, T##N b, U##N c) { return select(a, b, as_##S##N(c)); }            \
    BUILTIN T##N bitselect(T##N a, T##N b, T##N c) {                                              \
        return as_##T##N((U##N)((as_##U##N(a) & ~as_##U##N(c)) | (as_##U##N(b) & as_##U##N(c)))); \
    }

#define SHUFFLE_ONE(M, N, T, U) BUILTIN T##N shuffle(T##M a, U##N mask) ELEMENTWISE(N, T, a[mask[i] % M])
#define SHUFFLE_TWO(M, N, T, U) \
    BUILTIN T##N shuffle2(T##M a, T##M b, U##N mask) ELEMENTWISE(N, T, mask[i] & M ? b[mask[i] % M] : a[mask[i] % M])
#define SHUFFLE_AT(M, N, T, U) \
    SHUFFLE_ONE(M, N, T, U)    \
    SHUFFLE_TWO(M, N, T, U)
#define SHUFFLE_FROM(M, T, U) \
    SHUFFLE_AT(M, 2, T, U)    \
    SHUFFLE_AT(M, 4, T, U)    \
    SHUFFLE_AT(M, 8, T, U)    \
    SHUFFLE_AT(M, 16, T, U)

#define SELECTIONS(T, S, U)        \
    ALL_WIDTHS(SELECT_AT, T, S, U) \
    SHUFFLE_FROM(2, T, U)          \
    SHUFFLE_FROM(4, T, U)          \
    SHUFFLE_FROM(8, T, U)          \
    SHUFFLE_FROM(16, T, U)
ALL_TYPES(SELECTIONS)
