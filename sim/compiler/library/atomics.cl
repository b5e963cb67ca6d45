// The atomic functions of OpenCL 1.x and 2.0. All are sequentially consistent at the widest scope, which satisfies any
// order and scope that is asked for.
#include "library.clh"

#define FETCH_add __sync_fetch_and_add
#define FETCH_sub __sync_fetch_and_sub
#define FETCH_and __sync_fetch_and_and
#define FETCH_or __sync_fetch_and_or
#define FETCH_xor __sync_fetch_and_xor
#define FETCH_min FetchMin
#define FETCH_max FetchMax

static BUILTIN int FetchMin(volatile int* pointer, int value) { return __sync_fetch_and_min(pointer, value); }
static BUILTIN int FetchMax(volatile int* pointer, int value) { return __sync_fetch_and_max(pointer, value); }
static BUILTIN uint FetchMin(volatile uint* pointer, uint value) { return __sync_fetch_and_umin(pointer, value); }
static BUILTIN uint FetchMax(volatile uint* pointer, uint value) { return __sync_fetch_and_umax(pointer, value); }

static uint Load(volatile uint* pointer) {
    const uint value = *pointer;
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    return value;
}

#define LEGACY_UPDATE(prefix, space, T, operation) \
    BUILTIN T prefix##operation(volatile space T* pointer, T value) { return FETCH##operation(pointer, value); }
#define LEGACY(prefix, space, T)                                                                        \
    LEGACY_UPDATE(prefix, space, T, _add)                                                               \
    LEGACY_UPDATE(prefix, space, T, _sub)                                                               \
    LEGACY_UPDATE(prefix, space, T, _and)                                                               \
    LEGACY_UPDATE(prefix, space, T, _or)                                                                \
    LEGACY_UPDATE(prefix, space, T, _xor)                                                               \
    LEGACY_UPDATE(prefix, space, T, _min)                                                               \
    LEGACY_UPDATE(prefix, space, T, _max)                                                               \
    BUILTIN T prefix##_inc(volatile space T* pointer) { return FETCH_add(pointer, 1); }                 \
    BUILTIN T prefix##_dec(volatile space T* pointer) { return FETCH_sub(pointer, 1); }                 \
    BUILTIN T prefix##_xchg(volatile space T* pointer, T value) { return __sync_swap(pointer, value); } \
    BUILTIN T prefix##_cmpxchg(volatile space T* pointer, T expected, T value) {                        \
        return __sync_val_compare_and_swap(pointer, expected, value);                                   \
    }
#define LEGACY_IN(space)                                                           \
    LEGACY(atomic, space, int)                                                     \
    LEGACY(atomic, space, uint)                                                    \
    LEGACY(atom, space, int)                                                       \
    LEGACY(atom, space, uint)                                                      \
    BUILTIN float atomic_xchg(volatile space float* pointer, float value) {        \
        return as_float(atomic_xchg((volatile space int*)pointer, as_int(value))); \
    }
LEGACY_IN(global)
LEGACY_IN(local)

// A function with its two explicit forms.
#define ORDERED(R, f, body, ...)                                      \
    BUILTIN R f(__VA_ARGS__) { body; }                                \
    BUILTIN R f##_explicit(__VA_ARGS__, memory_order order) { body; } \
    BUILTIN R f##_explicit(__VA_ARGS__, memory_order order, memory_scope scope) { body; }

#define WORD(pointer) ((volatile uint*)pointer)

static bool CompareExchange(volatile uint* object, uint* expected, uint desired) {
    const uint wanted = *expected, found = __sync_val_compare_and_swap(object, wanted, desired);
    if (found != wanted) *expected = found;
    return found == wanted;
}

#define COMPARE_EXCHANGE(T, f)                                                                           \
    BUILTIN bool f(volatile atomic_##T* object, T* expected, T desired) {                                \
        return CompareExchange(WORD(object), (uint*)expected, as_uint(desired));                         \
    }                                                                                                    \
    BUILTIN bool f##_explicit(volatile atomic_##T* object, T* expected, T desired, memory_order success, \
                              memory_order failure) {                                                    \
        return f(object, expected, desired);                                                             \
    }                                                                                                    \
    BUILTIN bool f##_explicit(volatile atomic_##T* object, T* expected, T desired, memory_order success, \
                              memory_order failure, memory_scope scope) {                                \
        return f(object, expected, desired);                                                             \
    }

// Clang declares this one function for the named address spaces as well.
#define INIT(space, T) \
    BUILTIN void atomic_init(volatile space atomic_##T* object, T value) { *WORD(object) = as_uint(value); }

#define ACCESSES(T)                                                                                              \
    INIT(generic, T)                                                                                             \
    INIT(global, T)                                                                                              \
    INIT(local, T)                                                                                               \
    ORDERED(T, atomic_load, return as_##T(Load(WORD(object))), volatile atomic_##T * object)                     \
    ORDERED(void, atomic_store, __sync_swap(WORD(object), as_uint(value)), volatile atomic_##T* object, T value) \
    ORDERED(T, atomic_exchange, return as_##T(__sync_swap(WORD(object), as_uint(value))),                        \
            volatile atomic_##T * object, T value)                                                               \
    COMPARE_EXCHANGE(T, atomic_compare_exchange_strong)                                                          \
    COMPARE_EXCHANGE(T, atomic_compare_exchange_weak)
ACCESSES(int)
ACCESSES(uint)
ACCESSES(float)

#define UPDATE(T, V, operation)                                                              \
    ORDERED(T, atomic_fetch##operation, return FETCH##operation((volatile T*)object, value), \
            volatile atomic_##T * object, V value)
#define UPDATES(T)     \
    UPDATE(T, T, _add) \
    UPDATE(T, T, _sub) \
    UPDATE(T, T, _and) \
    UPDATE(T, T, _or)  \
    UPDATE(T, T, _xor) \
    UPDATE(T, T, _min) \
    UPDATE(T, T, _max)
UPDATES(int)
UPDATES(uint)
// The overloads for an atomic_uintptr_t and a ptrdiff_t.
UPDATE(uint, int, _add)
UPDATE(uint, int, _sub)

ORDERED(bool, atomic_flag_test_and_set, return __sync_swap(WORD(flag), 1), volatile atomic_flag* flag)
ORDERED(void, atomic_flag_clear, __sync_swap(WORD(flag), 0), volatile atomic_flag* flag)
