// The helpers that LLVM's i386 code generator calls. A code block gets its own copy of those it needs.
#include <stddef.h>
#include <stdint.h>

void* memcpy(void* target, const void* source, size_t size) {
    void* to = target;
    __asm__ volatile("rep movsb" : "+D"(to), "+S"(source), "+c"(size) : : "memory");
    return target;
}

void* memmove(void* target, const void* source, size_t size) {
    if ((uintptr_t)target - (uintptr_t)source >= size) return memcpy(target, source, size);
    while (size-- > 0) ((char*)target)[size] = ((const char*)source)[size];
    return target;
}

void* memset(void* target, int value, size_t size) {
    void* to = target;
    __asm__ volatile("rep stosb" : "+D"(to), "+c"(size) : "a"(value) : "memory");
    return target;
}

uint64_t __udivdi3(uint64_t dividend, uint64_t divisor) {
    if (dividend < divisor) return 0;
    if (dividend >> 32 == 0) return (uint32_t)dividend / (uint32_t)divisor;

    uint64_t quotient = 0;
    for (int shift = __builtin_clzll(divisor) - __builtin_clzll(dividend); shift >= 0; --shift) {
        if (dividend >= divisor << shift) {
            dividend -= divisor << shift;
            quotient |= 1ULL << shift;
        }
    }
    return quotient;
}

uint64_t __umoddi3(uint64_t dividend, uint64_t divisor) { return dividend - __udivdi3(dividend, divisor) * divisor; }

static uint64_t Magnitude(int64_t value) { return value < 0 ? -(uint64_t)value : (uint64_t)value; }

int64_t __divdi3(int64_t dividend, int64_t divisor) {
    const uint64_t quotient = __udivdi3(Magnitude(dividend), Magnitude(divisor));
    return (dividend < 0) == (divisor < 0) ? quotient : -quotient;
}

int64_t __moddi3(int64_t dividend, int64_t divisor) {
    return (uint64_t)dividend - (uint64_t)__divdi3(dividend, divisor) * (uint64_t)divisor;
}

typedef union {
    float value;
    uint32_t bits;
} Float;

enum {
    kHalfSign = 0x8000,
    kHalfInfinity = 0x7C00,
    kHalfQuietNan = 0x7E00,
    kFloatInfinity = 0x7F800000,
    kExtraMantissaBits = 13,
};

// Shifted into a float's place, a half is too small by the difference of the two exponent biases.
float __gnu_h2f_ieee(uint16_t half) {
    Float result = {.bits = (half & ~kHalfSign) << kExtraMantissaBits};
    if ((half & kHalfInfinity) == kHalfInfinity) {
        result.bits |= kFloatInfinity;
    } else if (half & kHalfInfinity) {
        result.value *= 0x1p112f;
    } else {
        // Shifted, a subnormal half would be a subnormal float, which a device without them reads as zero.
        result.value = (float)(half & ~kHalfSign) * 0x1p-24f;
    }
    result.bits |= (uint32_t)(half & kHalfSign) << 16;
    return result.value;
}

// Rounds to nearest even.
uint16_t __gnu_f2h_ieee(float value) {
    const uint16_t sign = (Float){value}.bits >> 16 & kHalfSign;
    const float magnitude = __builtin_fabsf(value);
    if (magnitude != magnitude) return sign | kHalfQuietNan;
    if (magnitude >= 0x1p16f) return sign | kHalfInfinity;

    // At one half, the last place of a float is that of a subnormal half, so the addition does the rounding.
    if (magnitude < 0x1p-14f) return sign | ((Float){magnitude + 0.5f}.bits - (Float){0.5f}.bits);

    const uint32_t bits = (Float){magnitude * 0x1p-112f}.bits;
    const uint32_t belowHalfway = (1 << (kExtraMantissaBits - 1)) - 1;
    return sign | (bits + belowHalfway + (bits >> kExtraMantissaBits & 1)) >> kExtraMantissaBits;
}
