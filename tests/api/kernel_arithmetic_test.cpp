// The kernel library's integer, math and conversion functions against results computed on the host.

#include <array>
#include <bit>
#include <cfenv>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <random>
#include <sstream>

#include "support/api_test.h"

using namespace quarn_test;

namespace {

// Names the OpenCL C type that has the size and signedness of T, so uint8_t gives "uchar" and
// int64_t gives "long". The size decides rather than the host's type name, because an OpenCL long
// has 64 bits whatever the host's long has. The name is also pasted into as_ and convert_ calls.
template <typename T>
const std::string kTypeName = [] {
    if (std::is_floating_point_v<T>) return std::string("float");
    const std::string name = sizeof(T) == 1 ? "char" : sizeof(T) == 2 ? "short" : sizeof(T) == 4 ? "int" : "long";
    return std::is_signed_v<T> ? name : "u" + name;
}();

// An OpenCL C expression in a, b and c, in which N is the vector width, and the host's version of it.
template <typename In, typename Out>
struct Case {
    std::string expression;
    // A plain function pointer, so the lambda that fills it must not capture anything.
    Out (*reference)(In a, In b, In c);
    bool exact = true;  // else one unit in the last place is allowed
};

// NaN matches NaN whatever its payload. Other floats are compared by their bits, so with exact set
// +0 and -0 differ.
template <typename T>
bool Matches(T actual, T expected, bool exact) {
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(actual) || std::isnan(expected)) return std::isnan(actual) && std::isnan(expected);
        // Neighbouring floats of one sign have neighbouring bit patterns: 1.0f is 0x3F800000 and
        // the next float 0x3F800001, a distance of one. The subtraction is done in 64 bits because
        // patterns of opposite sign can lie further apart than an int32_t can hold.
        return std::abs(int64_t{std::bit_cast<int32_t>(actual)} - std::bit_cast<int32_t>(expected)) <= (exact ? 0 : 1);
    }
    return actual == expected;
}

// The ends of the type and their neighbours, and values of every magnitude.
template <typename T>
std::vector<T> InterestingValues() {
    using Limits = std::numeric_limits<T>;
    // For an unsigned T, T(-1) and T(-2) repeat the two largest values; duplicates do no harm
    // here.
    std::vector<T> values = {
        0, 1, 2, 3, T(-1), T(-2), Limits::max(), T(Limits::max() - 1), Limits::lowest(), T(Limits::lowest() + 1)};
    // The fixed seed gives the same operands in each run, so a failure can be repeated.
    std::mt19937_64 random(1);
    if constexpr (std::is_floating_point_v<T>) {
        // Ties such as 0.5, 1.5 and 2.5 tell the rounding modes apart. 0.49999997f is the float
        // just below one half: adding 0.5 to it in float gives 1, so a round() built that way
        // would show up. The powers of two lie at or beyond the ends of the integer types.
        values.insert(values.end(),
                      {-0.0f, 0.5f, -0.5f, 1.5f, 2.5f, -2.5f, 0.49999997f, 255.5f, 0x1p31f, -0x1p31f, 0x1p32f, 0x1p63f,
                       -1e-30f, Limits::denorm_min(), Limits::min(), INFINITY, -INFINITY, NAN});
        while (values.size() < 48) values.push_back(std::ldexp(int32_t(random()) / 0x1p31f, random() % 12 - 2));
    }
    while (values.size() < 48) values.push_back(T(int64_t(random()) >> random() % 64));
    // There are 48 values for each type. Verify pairs them into 48 * 48 = 2304 operands, which
    // must stay a multiple of the vector width 4.
    return values;
}

// What a device makes of a value that it reads or computes: one without subnormal floats turns them into zero of the
// same sign.
float Kept(float value) { return value; }
// Zeros, infinities, NaN and normal values pass through unchanged; -1e-40f becomes -0.0f.
float Flushed(float value) { return std::fpclassify(value) == FP_SUBNORMAL ? std::copysign(0.0f, value) : value; }

// Verify turns a table of cases into one program, runs it and compares each result with the host's
// reference through the member Matches. The tests below mostly supply tables; those that need
// other operands or stricter comparisons build their own kernels and use m_keepsSubnormals
// directly.
class ArithmeticTest : public ApiTest {
protected:
    // Nonzero capability bits become true. The flag decides whether flushed results are accepted
    // at all, so a device that claims subnormals is held to the host's result.
    const bool m_keepsSubnormals =
        Info<cl_device_fp_config>(clGetDeviceInfo, device, CL_DEVICE_SINGLE_FP_CONFIG) & CL_FP_DENORM;

    // A device without subnormals reads them as zero. A result that would be one, there or on the way to it, may be
    // flushed to a zero of either sign; one that is only moved keeps its bits.
    template <typename In, typename Out>
    bool Matches(const Case<In, Out>& test, Out actual, In a, In b, In c) const {
        // The qualified name reaches the free function, which this member would otherwise hide.
        if (::Matches(actual, test.reference(a, b, c), test.exact)) return true;
        if constexpr (std::is_same_v<In, float>) {
            if (m_keepsSubnormals) return false;
            // Evaluating the reference again on flushed operands covers results that are not small
            // themselves. Rounding the smallest subnormal up to an integer gives 1 on the host but
            // 0 once the operand is read as zero, and either is accepted.
            const Out flushed = test.reference(Flushed(a), Flushed(b), Flushed(c));
            if constexpr (std::is_same_v<Out, float>) {
                // Both sides count as zero after flushing, so neither the sign nor the remaining
                // subnormal bits matter.
                if (Flushed(actual) == 0 && Flushed(flushed) == 0) return true;
            }
            return ::Matches(actual, flushed, test.exact);
        }
        return false;
    }

    // Runs every case on all pairs of interesting values, on scalars and on vectors.
    template <typename In, typename Out>
    void Verify(const std::vector<Case<In, Out>>& cases) {
        const std::vector<In> values = InterestingValues<In>();
        const size_t count = values.size() * values.size();
        // One buffer holds all of a, then all of b, then all of c. Scalar and vector kernels can
        // share it, since n work items of the given width always span exactly one of these blocks.
        std::vector<In> operands(3 * count);
        for (size_t i = 0; i < count; ++i) {
            operands[i] = values[i % values.size()];
            operands[count + i] = values[i / values.size()];
            // The third operand is shifted by 7 places for each new b. At i = 48, a is values[0],
            // b is values[1] and c is values[7]. As 7 and 48 have no common factor, c takes on
            // each value against each a and each b.
            operands[2 * count + i] = values[(i + i / values.size() * 7) % values.size()];
        }

        // Two macros are needed because ## pastes its arguments unexpanded. NAME expands N first
        // and JOIN then pastes, so NAME(int, N, ) becomes int4, or int where N is empty.
        std::string source = "#define JOIN(a, b, c) a##b##c\n#define NAME(a, b, c) JOIN(a, b, c)\n";
        for (const auto& [kernel, width] : {std::pair{"scalars", ""}, std::pair{"vectors", "4"}}) {
            // N is redefined before each kernel, so one expression text serves both widths. The
            // variables second and number give the expressions somewhere to put results returned
            // through pointers.
            source += std::string("#undef N\n#define N ") + width + "\nkernel void " + kernel + "(global " +
                      kTypeName<In> + width + "* in, global " + kTypeName<Out> + width +
                      "* out) {\n    const size_t i = get_global_id(0), n = get_global_size(0);\n    " + kTypeName<In> +
                      width + " a = in[i], b = in[n + i], c = in[2 * n + i], second;\n    NAME(int, N, ) number;\n";
            // The inner parentheses make an expression with a top-level comma a single argument,
            // whose value is that of its last part. as_ reinterprets the bits, which accepts
            // functions such as abs that return the unsigned type. Moving out by n puts each
            // case's results in a block of their own.
            for (const auto& test : cases)
                source += "    out[i] = NAME(as_" + kTypeName<Out> + ", N, )((" + test.expression + ")); out += n;\n";
            source += "}\n";
        }

        const auto program = BuildProgram(source);
        const auto in = MakeBuffer(operands);
        for (const auto& [name, width] : {std::pair{"scalars", 1}, std::pair{"vectors", 4}}) {
            const auto out = MakeBuffer(cases.size() * count * sizeof(Out));
            const auto kernel = MakeKernel(program, name);
            SetArgs(kernel, in, out);
            // The vector kernel runs 2304 / 4 = 576 work items, which cover the same elements as
            // the 2304 scalar ones.
            Launch(kernel, {{count / width}});
            const std::vector<Out> results = ReadBuffer<Out>(out);
            // Walks the result blocks in the order in which the kernel's source was generated, so
            // both loops over the cases must keep the same order.
            for (const Out* actual = results.data(); const auto& test : cases) {
                for (size_t i = 0; i < count; ++i) {
                    const In a = operands[i], b = operands[count + i], c = operands[2 * count + i];
                    if (Matches(test, actual[i], a, b, c)) continue;
                    // The unary plus promotes 8-bit integers to int, so that they print as numbers
                    // and not as characters. The break limits the output to the first mismatch of
                    // a case, and actual still advances by a whole block afterwards.
                    ADD_FAILURE() << test.expression << " on " << kTypeName<In> << " " << name << " " << +a << ", "
                                  << +b << ", " << +c << " gives " << +actual[i] << ", not "
                                  << +test.reference(a, b, c);
                    break;
                }
                actual += count;
            }
        }
    }

    template <typename T>
    void VerifyIntegerFunctions();
    template <typename In, typename Out>
    void VerifyConversionsToInteger();
    template <typename In>
    void VerifyConversionsToFloat();
};

// The place of use must define Result, which converts the host's value to the case's output type,
// wrapping where an unsigned value goes into a signed one. The operands are copies that the host
// expression may overwrite. Commas in the host expression must stand inside parentheses, or the
// preprocessor splits it.
#define CASE(text, host)                                                                            \
    {                                                                                               \
        text, [](auto a, [[maybe_unused]] auto b, [[maybe_unused]] auto c) { return Result(host); } \
    }
// The operands are widened first, so the host computes in long double and rounds to float once at
// the end. The false lets the device's result be one unit in the last place away.
#define NEAR(text, host)                                         \
    {                                                            \
        text,                                                    \
            [](auto x, auto y, auto) {                           \
                [[maybe_unused]] const long double a = x, b = y; \
                return float(host);                              \
            },                                                   \
            false                                                \
    }

// A long double holds every 64-bit integer.
template <typename T>
T Saturate(long double value) {
    using Limits = std::numeric_limits<T>;
    // The clamp must come before the cast, as converting an out-of-range value is undefined. The
    // cast then drops the fraction: for int8_t, 300 gives 127 and -2.5 gives -2. NaN would pass
    // the clamp, so it is handled first.
    return std::isnan(value) ? 0 : T(std::clamp<long double>(value, Limits::lowest(), Limits::max()));
}

// a * b + c as a number of 128 bits, by shifting and adding.
template <typename T>
std::pair<uint64_t, uint64_t> WideMultiplyAdd(T a, T b, T c) {
    // The upper 64 bits of the value extended to 128: all ones for a negative number, zero
    // otherwise.
    const auto extension = [](T value) { return std::cmp_less(value, 0) ? ~uint64_t{0} : 0; };
    uint64_t high = 0, low = 0;
    // The builtin returns the carry out of the low half, which goes into the high half together
    // with the sign extension.
    const auto add = [&](T value) { high += extension(value) + __builtin_add_overflow(low, uint64_t(value), &low); };
    // Takes the bits of b from the top, doubling the sum before each step. For a = 3 and b = 5,
    // the bits 1, 0, 1 give 3, then 6, then 12 + 3 = 15. Running over all 128 bits of the extended
    // b makes negative factors come out right modulo 2^128.
    for (int bit = 127; bit >= 0; --bit) {
        high = high << 1 | low >> 63;
        low <<= 1;
        // Bits from 64 up come from the sign extension, since shifting a 64-bit value that far is
        // undefined.
        if ((bit < 64 ? uint64_t(b) >> bit : extension(b)) & 1) add(a);
    }
    add(c);
    return {high, low};
}

template <typename T>
T MultiplyHigh(T a, T b) {
    const auto [high, low] = WideMultiplyAdd<T>(a, b, 0);
    // Up to 32 bits the whole product fits in the low half and is shifted down by the width of T:
    // for int8_t, 100 * 100 = 10000 gives 10000 >> 8 = 39. The % 64 keeps the shift count valid
    // for 64-bit types as well, where the high half is the answer.
    return sizeof(T) == 8 ? high : low >> 8 * sizeof(T) % 64;
}

template <typename T>
T MultiplyAddSaturated(T a, T b, T c) {
    const auto [high, low] = WideMultiplyAdd(a, b, c);
    // The high half carries the sign. The cast to long double in the other branch matters: with
    // two integer types the conditional would be unsigned, and a high half of -1 would become a
    // huge positive number. For -1 the sum is -2^64 + (2^64 - 1), which is exact.
    return Saturate<T>((std::is_signed_v<T> ? int64_t(high) : (long double)high) * 0x1p64L + low);
}

template <typename T>
void ArithmeticTest::VerifyIntegerFunctions() {
    using Result = T;
    using U = std::make_unsigned_t<T>;
    using Exact = long double;
    // Sums and differences are formed in long double, where they cannot overflow before being
    // saturated. std::midpoint rounds towards its first argument, so for 1 and 2 hadd, with the
    // smaller first, gives 1 and rhadd gives 2. abs goes through U because the magnitude of the
    // lowest value, 128 for int8_t, does not fit in T. rotate reduces its count modulo the width,
    // so negative counts work too.
    Verify<T, T>({
        CASE("abs(a)", U(std::fabs(Exact(a)))),
        CASE("abs_diff(a, b)", U(std::fabs(Exact(a) - b))),
        CASE("add_sat(a, b)", Saturate<T>(Exact(a) + b)),
        CASE("sub_sat(a, b)", Saturate<T>(Exact(a) - b)),
        CASE("hadd(a, b)", std::midpoint(std::min(a, b), std::max(a, b))),
        CASE("rhadd(a, b)", std::midpoint(std::max(a, b), std::min(a, b))),
        CASE("clamp(a, min(b, c), max(b, c))", std::clamp(a, std::min(b, c), std::max(b, c))),
        CASE("clz(a)", std::countl_zero(U(a))),
        CASE("ctz(a)", std::countr_zero(U(a))),
        CASE("popcount(a)", std::popcount(U(a))),
        CASE("rotate(a, b)", std::rotl(U(a), U(b) % (8 * sizeof(T)))),
        CASE("mul_hi(a, b)", MultiplyHigh(a, b)),
        CASE("mad_hi(a, b, c)", U(MultiplyHigh(a, b)) + U(c)),
        CASE("mad_sat(a, b, c)", MultiplyAddSaturated(a, b, c)),
        CASE("bitselect(a, b, c)", (a & ~c) | (b & c)),
    });
}

// 32 and 64 bits run with both signs; 8 and 16 bits run with one sign each.
TEST_F(ArithmeticTest, IntegerFunctions) {
    VerifyIntegerFunctions<int8_t>();
    VerifyIntegerFunctions<uint16_t>();
    VerifyIntegerFunctions<int32_t>();
    VerifyIntegerFunctions<uint32_t>();
    VerifyIntegerFunctions<int64_t>();
    VerifyIntegerFunctions<uint64_t>();
}

// The divisions that the host's processor would trap on are run too; only their results are left out.
TEST_F(ArithmeticTest, DivisionNeverTraps) {
    // Work item i takes a from i % count and b from i / count, so all pairs are divided. The int
    // divisions use the upper half of a and the lower half of b: INT64_MIN and -1 become INT_MIN /
    // -1, the overflowing case in 32 bits.
    const auto kernel = BuildKernel(R"(
        kernel void divide(global const long* in, uint count, global long4* out, global int2* narrow) {
            const size_t i = get_global_id(0);
            const long a = in[i % count], b = in[i / count];
            out[i] = (long4)(a / b, a % b, (ulong)a / b, (ulong)a % b);
            narrow[i] = (int2)((int)(a >> 32) / (int)b, (int)(a >> 32) % (int)b);
        })",
                                    "divide");
    const std::vector<int64_t> values = InterestingValues<int64_t>();
    const size_t count = values.size();
    const auto in = MakeBuffer(values);
    const auto out = MakeBuffer(count * count * sizeof(cl_long4));
    // Receives the 32-bit quotients and remainders; it is not read back.
    const auto narrow = MakeBuffer(count * count * sizeof(cl_int2));
    SetArgs(kernel, in, cl_uint(count), out, narrow);
    Launch(kernel, {{count * count}});

    const auto results = ReadBuffer<std::array<int64_t, 4>>(out);
    for (size_t i = 0; i < results.size(); ++i) {
        const int64_t a = values[i % count], b = values[i / count];
        // In these cases the same division on the host would be undefined: the divisor is zero, or
        // the quotient 2^63 does not fit.
        if (b == 0 || (b == -1 && a == INT64_MIN)) continue;
        // In the unsigned divisions b is converted to unsigned as well, on both sides. For a = -1
        // and b = 2 the signed quotient is 0 and the unsigned one is 2^63 - 1.
        ASSERT_EQ(results[i],
                  (std::array<int64_t, 4>{a / b, a % b, int64_t(uint64_t(a) / b), int64_t(uint64_t(a) % b)}));
    }
}

// These results must agree in every bit, including the sign of a zero, apart from what the member
// Matches allows for subnormals.
TEST_F(ArithmeticTest, ExactMathFunctions) {
    using Result = float;
    // fmax may return either zero for zeros of opposite sign, and adding 0.0f turns -0 into +0.
    // remquo is compared modulo 8 because C promises just the low three bits of the quotient, and
    // as 0 where the remainder is NaN. Relational functions give 1 for scalars but -1 for vectors,
    // which is what select expects at each width. The lambdas called on the spot provide a
    // variable for the host function's pointer argument.
    Verify<float, float>({
        CASE("ceil(a)", std::ceil(a)),
        CASE("floor(a)", std::floor(a)),
        CASE("trunc(a)", std::trunc(a)),
        CASE("rint(a)", std::rint(a)),
        CASE("round(a)", std::round(a)),
        CASE("sqrt(a)", std::sqrt(a)),
        CASE("copysign(a, b)", std::copysign(a, b)),
        CASE("fmax(a, b) + 0.0f", std::fmax(a, b) + 0.0f),
        CASE("fdim(a, b)", std::fdim(a, b)),
        CASE("fma(a, b, c)", std::fma(a, b, c)),
        CASE("fma(a, b, -(a * b))", std::fma(a, b, -(a * b))),
        CASE("fmod(a, b)", std::fmod(a, b)),
        CASE("nextafter(a, b)", std::nextafter(a, b)),
        CASE("logb(a)", std::logb(a)),
        CASE("ldexp(a, NAME(convert_int, N, _sat)(b))", std::ldexp(a, Saturate<int>(b))),
        CASE("modf(a, &second)", std::modf(a, &c)),
        CASE("modf(a, &second), second", std::trunc(a)),
        CASE("fract(a, &second), second", std::floor(a)),
        CASE("frexp(a, &number)", [&](int exponent) { return std::frexp(a, &exponent); }(0)),
        CASE("second = frexp(a, &number), ldexp(second, number)", a),
        CASE("remquo(a, b, &number)", std::remainder(a, b)),
        CASE("remquo(a, b, &number), NAME(convert_float, N, )(number % 8)",
             [&](int quotient) { return std::isnan(std::remquo(a, b, &quotient)) ? 0 : quotient % 8; }(0)),
        CASE("sign(a)", std::isnan(a) ? 0
                        : a == 0      ? a
                                      : std::copysign(1.0f, a)),
        CASE("step(a, b)", b < a ? 0 : 1),
        CASE("select(a, b, isless(a, b))", a < b ? b : a),
        CASE("select(a, b, isnormal(c))", std::isnormal(c) ? b : a),
        CASE("select(a, b, signbit(c))", std::signbit(c) ? b : a),
        CASE("select(a, b, isfinite(c) & islessgreater(a, c))", std::isfinite(c) && std::islessgreater(a, c) ? b : a),
    });
}

TEST_F(ArithmeticTest, TranscendentalFunctions) {
    // Must be constexpr, since the lambdas made by NEAR use it without capturing it.
    constexpr long double pi = std::numbers::pi_v<long double>;
// Turns a function's name into both the kernel expression and the host call: LIKE_HOST(cos)
// compares "cos(a)" with std::cos.
#define LIKE_HOST(f) NEAR(#f "(a)", std::f(a))
    // sinpi and cospi first reduce a with fmod, which is exact. Their zeros are given explicitly
    // because pi is rounded, and the sine or cosine of a rounded multiple would be slightly off
    // zero. In pown the cube is formed in long double: for a = 2^63 it is 2^189, too large for a
    // float.
    Verify<float, float>({
        LIKE_HOST(acos),
        LIKE_HOST(acosh),
        LIKE_HOST(asin),
        LIKE_HOST(asinh),
        LIKE_HOST(atan),
        LIKE_HOST(atanh),
        LIKE_HOST(cbrt),
        LIKE_HOST(cos),
        LIKE_HOST(cosh),
        LIKE_HOST(erf),
        LIKE_HOST(erfc),
        LIKE_HOST(exp),
        LIKE_HOST(exp2),
        LIKE_HOST(expm1),
        LIKE_HOST(lgamma),
        LIKE_HOST(log),
        LIKE_HOST(log10),
        LIKE_HOST(log1p),
        LIKE_HOST(log2),
        LIKE_HOST(sin),
        LIKE_HOST(sinh),
        LIKE_HOST(tan),
        LIKE_HOST(tanh),
        LIKE_HOST(tgamma),
        NEAR("atan2(a, b)", std::atan2(a, b)),
        NEAR("atan2pi(a, b)", std::atan2(a, b) / pi),
        NEAR("pow(a, b)", std::pow(a, b)),
        NEAR("pown(a, -3)", 1 / (a * a * a)),
        NEAR("rootn(a, 3)", std::cbrt(a)),
        NEAR("hypot(a, b)", std::hypot(a, b)),
        NEAR("exp10(a)", std::pow(10, a)),
        NEAR("rsqrt(a)", 1 / std::sqrt(a)),
        NEAR("sincos(a, &second), second", std::cos(a)),
        NEAR("sinpi(a)", std::fmod(a, 1) == 0 ? std::copysign(0, a) : std::sin(pi * std::fmod(a, 2))),
        NEAR("cospi(a)", std::fabs(std::fmod(a, 1)) == 0.5 ? 0 : std::cos(pi * std::fmod(a, 2))),
        NEAR("radians(a)", a * pi / 180),
    });
}

// Without them a device reads subnormal operands as zero and gives zero of the same sign for a result that would be
// subnormal; with them it computes as the host does. A move of the bits keeps them either way.
TEST_F(ArithmeticTest, SubnormalsAreKeptOnlyWhereTheDeviceClaimsThem) {
    using Flush = float (*)(float);
    // Each host function also receives the flush in force, for results on the way to the final
    // one; the plain product in mad uses it.
    struct Operation {
        const char* expression;
        float (*host)(float a, float b, float c, Flush flush);
        bool exact = true;
        bool movesBits = false;
        // What the operation may give instead, as mad may be fused or not.
        float (*otherwise)(float a, float b, float c, Flush flush) = nullptr;
    };
    // In the last expression & binds tighter than ^, so just the sign bit of b is applied to a. It
    // is an integer operation, and a subnormal a must come back with its bits intact.
    const Operation operations[] = {
        {"a * b", [](float a, float b, float, Flush) { return a * b; }},
        {"a + b", [](float a, float b, float, Flush) { return a + b; }},
        {"a / b", [](float a, float b, float, Flush) { return a / b; }},
        {"fma(a, b, c)", [](float a, float b, float c, Flush) { return std::fma(a, b, c); }},
        {"mad(a, b, c)", [](float a, float b, float c, Flush flush) { return flush(a * b) + c; }, true, false,
         [](float a, float b, float c, Flush) { return std::fma(a, b, c); }},
        {"sqrt(fabs(a))", [](float a, float, float, Flush) { return std::sqrt(std::fabs(a)); }},
        {"exp(a)", [](float a, float, float, Flush) { return std::exp(a); }, false},
        {"as_float(as_uint(a) ^ as_uint(b) & 0x80000000)",
         [](float a, float b, float, Flush) { return std::signbit(b) ? -a : a; }, true, true},
    };
    constexpr float kMin = std::numeric_limits<float>::min();
    // In the second row the product is -2^-140. A fused mad subtracts it from 2^-125, while an
    // unfused one that flushes the product returns 2^-125 itself, so two answers are allowed. In
    // the third row 2^-140 * 2^100 is the normal number 2^-40, but zero if the operand is flushed.
    const std::vector<std::array<float, 3>> operands = {
        {0x1p-70f, 0x1p-70f, 0},           // a product that underflows
        {-0x1p-70f, 0x1p-70f, 0x1p-125f},  // and a fused one that does not
        {0x1p-140f, 0x1p100f, 0x1p-140f},  // subnormal operands of normal results
        {0x1p60f, 0x1p-140f, 0},
        {-0x1p-149f, 0, 0},
        {kMin, -0x1.000002p-126f, 0x1p-130f},  // a difference of one step
        {kMin, 0x1p20f, 0x1p20f},              // a quotient
        {-100, 0.5f, -kMin},                   // exp(-100) is subnormal
        {1.5f, -2, 3},
    };

    // Groups are spread over the GPU's threads, and the kernel with a barrier runs its work items on fibers.
    constexpr size_t kGroups = 64;
    // The local id selects the operands and the global id the place for the results, so each group
    // computes the full table. WAIT is defined in front of this text, which yields two programs
    // that differ just in the barrier.
    std::string source = R"(
        kernel void compute(global const float* in, global float* out) {
            const size_t i = get_local_id(0);
            out += get_global_id(0) * )" +
                         std::to_string(std::size(operations)) + R"(;
            const float a = in[3 * i], b = in[3 * i + 1], c = in[3 * i + 2];
            WAIT
)";
    for (size_t k = 0; k < std::size(operations); ++k) {
        source += "out[" + std::to_string(k) + "] = " + operations[k].expression + ";\n";
    }
    source += "}\n";
    const auto program = BuildProgram("#define WAIT\n" + source);
    const auto waiting = BuildProgram("#define WAIT barrier(CLK_GLOBAL_MEM_FENCE);\n" + source);
    const auto in = MakeBuffer(std::vector<float>(operands[0].data(), operands[0].data() + 3 * operands.size()));

    // One function stands for the device's behaviour and is applied to operands, intermediate
    // values and results alike.
    const Flush flush = m_keepsSubnormals ? Kept : Flushed;
    for (const cl_program built : {program.Get(), waiting.Get()}) {
        const auto kernel = MakeKernel(built, "compute");
        const auto out = MakeBuffer(kGroups * operands.size() * std::size(operations) * sizeof(float));
        SetArgs(kernel, in, out);
        // A group has as many work items as there are operand rows, so each local id finds its
        // row.
        Launch(kernel, {{kGroups * operands.size()}, {operands.size()}});

        const std::vector<float> results = ReadBuffer<float>(out);
        for (size_t group = 0; group < kGroups; ++group) {
            // Results are ordered by group, then operand row, then operation, and the loops below
            // must follow that order.
            const float* actual = &results[group * operands.size() * std::size(operations)];
            for (const auto [a, b, c] : operands) {
                for (const Operation& operation : operations) {
                    // Operations that move bits get Kept throughout, so nothing is flushed for
                    // them even on a device without subnormals.
                    const auto on = [&](auto host) {
                        return operation.movesBits ? host(a, b, c, Kept)
                                                   : flush(host(flush(a), flush(b), flush(c), flush));
                    };
                    const float expected = on(operation.host);
                    const float other = operation.otherwise ? on(operation.otherwise) : expected;
                    // Stricter than the member Matches: a flushed result must keep its sign. For
                    // -2^-70 * 2^-70 a flushing device must give -0, and +0 fails.
                    ASSERT_TRUE(::Matches(*actual, expected, operation.exact) ||
                                ::Matches(*actual, other, operation.exact))
                        << std::hexfloat << operation.expression << " on " << a << ", " << b << ", " << c
                        << " in group " << group << (built == waiting.Get() ? " after a barrier" : "") << " gives "
                        << *actual << ", not " << expected << " or " << other;
                    ++actual;
                }
            }
        }
    }
}

// How far a result lies from the exact value, in units in the last place of a float of the exact value's size.
double UlpsFrom(float actual, double exact) {
    using Limits = std::numeric_limits<float>;
    int exponent = 0;
    std::frexp(exact, &exponent);
    // frexp writes the value as m * 2^exponent with m in [0.5, 1), so the unit is 2^(exponent -
    // 24); for 1.0 the exponent is 1 and the unit 2^-23. The lower limit of -125 gives 2^-149, the
    // constant spacing of subnormal floats.
    return std::abs(actual - exact) / std::ldexp(1.0, std::max(exponent, Limits::min_exponent) - Limits::digits);
}

// With -cl-fast-relaxed-math a division may be 2.5 units in the last place off for divisors in [2^-62, 2^62], a
// reciprocal as much for values in [2^-126, 2^126]; the roots keep their bounds, and the reciprocal of a square root is
// held to that of rsqrt, which it may become. This holds for every vector width, though the code generator treats each
// differently, and also where the device flushes subnormals: then a result that would be subnormal may be zero, and a
// subnormal operand may count as zero.
TEST_F(ArithmeticTest, RelaxedDivisionsAndRootsKeepTheirBounds) {
    constexpr float kMin = std::numeric_limits<float>::min(), kMax = std::numeric_limits<float>::max();
    // The reference is computed in double, whose error is negligible against bounds of a few float
    // units.
    struct Bound {
        const char* expression;
        double (*exact)(double a, double b);
        double ulps;
        float lowest = 0, highest = kMax;  // of |a|, outside which the bound does not hold
    };
    const Bound bounds[] = {
        {"a / b", [](double a, double b) { return a / b; }, 2.5},
        {"1 / a", [](double a, double) { return 1 / a; }, 2.5, 0x1p-126f, 0x1p126f},
        {"sqrt(fabs(a))", [](double a, double) { return std::sqrt(std::fabs(a)); }, 3, kMin},
        {"rsqrt(fabs(a))", [](double a, double) { return 1 / std::sqrt(std::fabs(a)); }, 2, kMin},
        {"1 / sqrt(fabs(a))", [](double a, double) { return 1 / std::sqrt(std::fabs(a)); }, 2, kMin},
    };

    // Quotients of every size from subnormal to nearly the largest float, those near the subnormals twice.
    constexpr int kSmallestQuotient = -150, kLargestQuotient = 126;
    // Must be a multiple of 16, the widest vector. After the two fixed pairs 318 are generated, so
    // the 277 quotient exponents run through once and the first 41, from -150 to -110, a second
    // time.
    constexpr size_t kCount = 320;
    std::vector<std::array<float, 2>> operands = {
        {0x1.0691d2p-57f, -0x1.dd94aep+57f},   // a quotient whose refinement would be subnormal
        {-0x1.09ce42p-38f, -0x1.0b2ffap-44f},  // one that a single refinement leaves more than 2.5 off
    };
    std::mt19937 random(1);
    const auto signedMantissa = [&] {
        return std::uniform_real_distribution<float>(1, 2)(random) * (random() % 2 ? 1 : -1);
    };
    for (int i = 0; operands.size() < kCount; ++i) {
        const int quotient = kSmallestQuotient + i % (kLargestQuotient - kSmallestQuotient + 1);
        // Limits the divisor's exponent so that the dividend's, the sum of the two, stays between
        // -149 and 126. For a quotient exponent of -150 the divisor's runs from 1 to 62; for 126
        // it runs from -62 to 0. The two mantissas multiply to less than 4, which leaves room for
        // one more doubling below the largest float.
        const int divisor =
            std::uniform_int_distribution(std::max(-62, -149 - quotient), std::min(62, 126 - quotient))(random);
        const float b = std::ldexp(signedMantissa(), divisor);
        // The dividend is derived from the wanted quotient. The product is exact in double and is
        // rounded just once, on conversion to float.
        operands.push_back({float(std::ldexp(double(signedMantissa()), quotient) * b), b});
    }
    std::vector<float> in(2 * kCount);
    for (size_t i = 0; i < kCount; ++i) {
        in[i] = operands[i][0];
        in[kCount + i] = operands[i][1];
    }

    constexpr size_t kWidths[] = {1, 2, 4, 8, 16};
    std::string source;
    for (const size_t width : kWidths) {
        // OpenCL C has no float1, so width 1 needs the plain name.
        const std::string type = width == 1 ? "float" : "float" + std::to_string(width);
        source += "kernel void relaxed" + std::to_string(width) + "(global const " + type + "* in, global " + type +
                  "* out) {\n    const size_t i = get_global_id(0), n = get_global_size(0);\n    const " + type +
                  " a = in[i], b = in[n + i];\n";
        for (const Bound& bound : bounds) source += "    out[i] = " + std::string(bound.expression) + "; out += n;\n";
        source += "}\n";
    }
    const auto program = BuildProgram(source, "-cl-fast-relaxed-math");
    const auto input = MakeBuffer(in);

    for (const size_t width : kWidths) {
        const auto kernel = MakeKernel(program, ("relaxed" + std::to_string(width)).c_str());
        const auto out = MakeBuffer(std::size(bounds) * kCount * sizeof(float));
        SetArgs(kernel, input, out);
        Launch(kernel, {{kCount / width}});

        const std::vector<float> results = ReadBuffer<float>(out);
        // The outer loop follows the order of the kernel's statements, and actual steps through
        // one block of kCount results for each bound.
        for (const float* actual = results.data(); const Bound& bound : bounds) {
            size_t failures = 0;
            std::ostringstream first;
            for (const auto [a, b] : operands) {
                const double exact = bound.exact(a, b), flushed = bound.exact(Flushed(a), Flushed(b));
                // Values outside the range are still computed and stepped over, but not judged:
                // for 1 / a these are the subnormals and values above 2^126.
                const bool inDomain = std::abs(a) >= bound.lowest && std::abs(a) <= bound.highest;
                const bool near = UlpsFrom(*actual, exact) <= bound.ulps;
                // Accepts a result within the bound for flushed operands, or a zero of either sign
                // where the exact result is below the smallest normal float.
                const bool flushedAway = !m_keepsSubnormals && (UlpsFrom(*actual, flushed) <= bound.ulps ||
                                                                (std::abs(exact) < kMin && *actual == 0));
                // The increment comes last in the chain, so it counts failures alone, and just the
                // first of them is described.
                if (inDomain && !near && !flushedAway && failures++ == 0) {
                    first << std::hexfloat << a << ", " << b << " gives " << *actual << ", not " << exact << ": "
                          << std::defaultfloat << UlpsFrom(*actual, exact) << " ulp";
                }
                ++actual;
            }
            EXPECT_EQ(failures, 0u) << bound.expression << " on float" << width << ", first on " << first.str();
        }
    }
}

template <typename In, typename Out>
void ArithmeticTest::VerifyConversionsToInteger() {
    using Result = Out;
    using Exact = long double;
    // Left open on purpose of the suffix: adding "_sat_rte)(a)" for uint8_t gives
    // NAME(convert_uchar, N, _sat_rte)(a), which becomes convert_uchar4_sat_rte(a) at width 4.
    const std::string convert = "NAME(convert_" + kTypeName<Out> + ", N, ";
    // Without a rounding suffix a conversion to an integer truncates, as the cast in Saturate
    // does. For 2.5 the four cases give 2, 2, 3 and 2; for -2.5 and a signed type they give -2,
    // -2, -2 and -3. Integer inputs are unaffected by rounding and test the clamping.
    Verify<In, Out>({
        CASE(convert + "_sat)(a)", Saturate<Out>(a)),
        CASE(convert + "_sat_rte)(a)", Saturate<Out>(std::rint(Exact(a)))),
        CASE(convert + "_sat_rtp)(a)", Saturate<Out>(std::ceil(Exact(a)))),
        CASE(convert + "_sat_rtn)(a)", Saturate<Out>(std::floor(Exact(a)))),
    });
}

// The volatile variables keep the compiler from folding the conversion or moving it out from
// between the two mode changes. The mode must be set back to nearest, because later host
// references such as std::rint depend on it.
float RoundedToFloat(long double value, int mode) {
    const volatile long double exact = value;
    std::fesetround(mode);
    const volatile float rounded = exact;
    std::fesetround(FE_TONEAREST);
    return rounded;
}

template <typename In>
void ArithmeticTest::VerifyConversionsToFloat() {
    using Result = float;
    // The largest uint64_t shows the difference between the modes: floats just below 2^64 are 2^40
    // apart, so it becomes 2^64 to nearest and upwards, but 2^64 - 2^40 towards zero and
    // downwards.
    Verify<In, float>({
        CASE("NAME(convert_float, N, )(a)", RoundedToFloat(a, FE_TONEAREST)),
        CASE("NAME(convert_float, N, _rtz)(a)", RoundedToFloat(a, FE_TOWARDZERO)),
        CASE("NAME(convert_float, N, _rtp)(a)", RoundedToFloat(a, FE_UPWARD)),
        CASE("NAME(convert_float, N, _rtn)(a)", RoundedToFloat(a, FE_DOWNWARD)),
    });
}

// The pairs cover narrowing and widening, and sources whose sign the target cannot hold: a
// negative int64_t must become 0 as uint32_t.
TEST_F(ArithmeticTest, ConversionsSaturateAndRound) {
    VerifyConversionsToInteger<float, uint8_t>();
    VerifyConversionsToInteger<float, int32_t>();
    VerifyConversionsToInteger<float, uint64_t>();
    VerifyConversionsToInteger<int64_t, uint32_t>();
    VerifyConversionsToInteger<uint64_t, int16_t>();
    VerifyConversionsToFloat<int32_t>();
    VerifyConversionsToFloat<uint64_t>();
}

TEST_F(ArithmeticTest, EveryHalfLoadsExactlyAndWhatLiesBetweenRoundsByTheMode) {
    // Each work item loads the half with bits i and its upper neighbour, then stores eight halves.
    // The middle of two neighbours needs one bit more than a half has, so a float holds it exactly
    // and it is a true tie. The offset of vstore_half2 counts pairs, so offsets 2 and 3 fill
    // elements 4 to 7.
    const auto kernel = BuildKernel(R"(
        kernel void halves(global float* loaded, global half* stored) {
            const ushort i = get_global_id(0), bits[2] = {i, i + 1};
            const float2 ends = vload_half2(0, (const half*)bits);
            const float middle = (ends.x + ends.y) / 2;
            loaded[i] = ends.x;
            stored += 8 * i;
            vstore_half2((float2)(ends.x, middle), 0, stored);
            vstore_half(nextafter(middle, ends.y), 2, stored);
            vstore_half_rtz(nextafter(ends.y, 0), 3, stored);
            vstore_half2_rtp((float2)(nextafter(ends.x, ends.y), -middle), 2, stored);
            vstore_half2_rtn((float2)(middle, -middle), 3, stored);
        })",
                                    "halves");
    // Bits from 0 up to 0x7C00 are the non-negative halves in ascending order, ending with
    // infinity, so adding one to the bits gives the next larger half.
    constexpr uint16_t kInfinity = 0x7C00, kSign = 0x8000;
    const auto loaded = MakeBuffer((kInfinity + 1) * sizeof(float));
    const auto stored = MakeBuffer((kInfinity + 1) * 8 * sizeof(uint16_t));
    SetArgs(kernel, loaded, stored);
    Launch(kernel, {{kInfinity + 1}});

    const auto values = ReadBuffer<float>(loaded);
    const auto bits = ReadBuffer<std::array<uint16_t, 8>>(stored);
    // Stops before pairs that reach infinity, as they have no finite middle.
    for (uint16_t low = 0, high = 1; high < kInfinity; ++low, ++high) {
        // Below 1024 the half is subnormal and counts steps of 2^-24. Above, the low ten bits are
        // the mantissa and the rest the exponent: 0x3C00 is 15 * 1024, so it gives 1024 * 2^-10 =
        // 1.
        ASSERT_EQ(values[low], low < 1024 ? std::ldexp(low, -24) : std::ldexp(1024 + low % 1024, low / 1024 - 25));
        // The tie goes to the neighbour whose last bit is zero: between 1 and 2 that is 2.
        const uint16_t even = low % 2 ? high : low;
        // The float after zero is subnormal, and a device without them reads it as zero.
        const uint16_t aboveLow = low == 0 && !m_keepsSubnormals ? low : high;
        // Directed modes depend on the sign: rounding -middle up gives the negated lower half,
        // rounding it down the negated upper one.
        ASSERT_EQ(bits[low], (std::array<uint16_t, 8>{low, even, high, low, aboveLow, uint16_t(kSign | low), low,
                                                      uint16_t(kSign | high)}));
    }
    EXPECT_EQ(values[kInfinity], INFINITY);
    EXPECT_EQ(bits[kInfinity][0], kInfinity);
}

}  // namespace
