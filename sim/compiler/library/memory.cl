// Vector loads and stores, and the copies between global and local memory.
#include "library.clh"

#define LOAD(space, N, T)                                               \
    BUILTIN T##N vload##N(size_t offset, const space T* pointer) {      \
        T##N result;                                                    \
        __builtin_memcpy(&result, pointer + offset * N, N * sizeof(T)); \
        return result;                                                  \
    }
#define STORE(space, N, T)                                               \
    BUILTIN void vstore##N(T##N data, size_t offset, space T* pointer) { \
        __builtin_memcpy(pointer + offset * N, &data, N * sizeof(T));    \
    }
#define LOADS_AND_STORES_AT(N, T) \
    READABLE_SPACES(LOAD, N, T)   \
    WRITABLE_SPACES(STORE, N, T)

#define LOAD_HALF_AT(N, space)                                               \
    BUILTIN float##N vload_half##N(size_t offset, const space half* pointer) \
        ELEMENTWISE(N, float, pointer[offset * N + i])
// The aligned forms step over a 3-vector as over a 4-vector.
#define ALIGNED_LOAD_HALF_AT(N, space)                                          \
    BUILTIN float##N vloada_half##N(size_t offset, const space half* pointer) { \
        return vload_half##N(0, pointer + offset * vec_step(float##N));         \
    }
#define LOAD_HALF(space, ...)                                                                       \
    BUILTIN float vload_half(size_t offset, const space half* pointer) { return pointer[offset]; }  \
    BUILTIN float vloada_half(size_t offset, const space half* pointer) { return pointer[offset]; } \
    VECTOR_WIDTHS(LOAD_HALF_AT, space)                                                              \
    VECTOR_WIDTHS(ALIGNED_LOAD_HALF_AT, space)
READABLE_SPACES(LOAD_HALF, )

#define STORE_HALF_AT(N, space, suffix, mode)                                                 \
    BUILTIN void vstore_half##N##suffix(float##N data, size_t offset, space half* pointer) {  \
        for (int i = 0; i < N; ++i) pointer[offset * N + i] = RoundToHalf(data[i], mode);     \
    }                                                                                         \
    BUILTIN void vstorea_half##N##suffix(float##N data, size_t offset, space half* pointer) { \
        vstore_half##N##suffix(data, 0, pointer + offset * vec_step(data));                   \
    }
#define STORE_HALF(space, suffix, mode)                                                 \
    BUILTIN void vstore_half##suffix(float data, size_t offset, space half* pointer) {  \
        pointer[offset] = RoundToHalf(data, mode);                                      \
    }                                                                                   \
    BUILTIN void vstorea_half##suffix(float data, size_t offset, space half* pointer) { \
        pointer[offset] = RoundToHalf(data, mode);                                      \
    }                                                                                   \
    VECTOR_WIDTHS(STORE_HALF_AT, space, suffix, mode)
WRITABLE_SPACES(STORE_HALF, , ROUND_rte)
WRITABLE_SPACES(STORE_HALF, _rte, ROUND_rte)
WRITABLE_SPACES(STORE_HALF, _rtz, ROUND_rtz)
WRITABLE_SPACES(STORE_HALF, _rtp, ROUND_rtp)
WRITABLE_SPACES(STORE_HALF, _rtn, ROUND_rtn)

// Every work item copies its share at once, so waiting for the copy is a barrier.
#define COPY(T, to, from, toStride, fromStride)                                                                      \
    BUILTIN event_t async_work_group_strided_copy(to T* target, const from T* source, size_t count, size_t stride,   \
                                                  event_t event) {                                                   \
        const size_t items = get_local_size(0) * get_local_size(1) * get_local_size(2);                              \
        for (size_t i = get_local_linear_id(); i < count; i += items) target[i * toStride] = source[i * fromStride]; \
        return event;                                                                                                \
    }                                                                                                                \
    BUILTIN event_t async_work_group_copy(to T* target, const from T* source, size_t count, event_t event) {         \
        return async_work_group_strided_copy(target, source, count, 1, event);                                       \
    }
#define COPIES_AT(N, T)                  \
    COPY(T##N, local, global, 1, stride) \
    COPY(T##N, global, local, stride, 1) \
    BUILTIN void prefetch(const global T##N* pointer, size_t count) {}

BUILTIN void wait_group_events(int count, private event_t* events) { __sim_group_barrier(); }
BUILTIN void wait_group_events(int count, generic event_t* events) { __sim_group_barrier(); }

#define MEMORY_FUNCTIONS(T, S, U)         \
    VECTOR_WIDTHS(LOADS_AND_STORES_AT, T) \
    ALL_WIDTHS(COPIES_AT, T)
ALL_TYPES(MEMORY_FUNCTIONS)
