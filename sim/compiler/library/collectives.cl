// The work-group and sub-group functions. A sub-group is a hardware thread.
#include "library.clh"

#define SLOTS_PER_THREAD 32

static uint WholeGroupItems(void) {
    return __sim_whole_group_size(0) * __sim_whole_group_size(1) * __sim_whole_group_size(2);
}

BUILTIN uint get_max_sub_group_size(void) { return min(__sim_simd_size(), WholeGroupItems()); }
BUILTIN uint get_sub_group_size(void) { return min(popcount(__sim_execution_mask()), __sim_simd_size()); }
BUILTIN uint get_num_sub_groups(void) { return __sim_threads_per_group(); }
BUILTIN uint get_enqueued_num_sub_groups(void) {
    return (WholeGroupItems() + __sim_simd_size() - 1) / __sim_simd_size();
}
BUILTIN uint get_sub_group_id(void) { return __sim_thread_index(); }
BUILTIN uint get_sub_group_local_id(void) { return __sim_lane(); }
BUILTIN void sub_group_barrier(cl_mem_fence_flags flags) { __sim_thread_barrier(); }
BUILTIN void sub_group_barrier(cl_mem_fence_flags flags, memory_scope scope) {
    __sync_synchronize();
    __sim_thread_barrier();
}

// The work items that take part in a collective function, each with a slot in the exchange area.
typedef struct {
    global ulong* slots;
    uint size;
    uint self;
    bool isSubGroup;
} Team;

static void Meet(Team team) { team.isSubGroup ? __sim_thread_barrier() : __sim_group_barrier(); }

static Team sub_group(void) {
    return (Team){__sim_group_exchange() + __sim_thread_index() * SLOTS_PER_THREAD, get_sub_group_size(), __sim_lane(),
                  true};
}

static Team work_group(void) {
    // Some sub-group may still be using the slots.
    __sim_group_barrier();
    return (Team){__sim_group_exchange(), get_local_size(0) * get_local_size(1) * get_local_size(2),
                  get_local_linear_id(), false};
}

#define SLOT(T, index) (*(global T*)(team.slots + (index)))
#define add(a, b) (a + b)

// Scan##operation gives the combination of the first `count` values.
#define SCAN(T, operation, identity)                                                                               \
    static BUILTIN T Scan##operation(Team team, T value, uint count) {                                             \
        SLOT(T, team.self) = value;                                                                                \
        Meet(team);                                                                                                \
        for (uint i = 1; team.self == 0 && i < team.size; ++i) SLOT(T, i) = operation(SLOT(T, i - 1), SLOT(T, i)); \
        Meet(team);                                                                                                \
        value = count ? SLOT(T, count - 1) : identity;                                                             \
        Meet(team);                                                                                                \
        return value;                                                                                              \
    }                                                                                                              \
    SCANS_OF(work_group, T, operation)                                                                             \
    SCANS_OF(sub_group, T, operation)

#define SCAN_FUNCTION(scope, T, name, operation, count) \
    BUILTIN T scope##_##name##_##operation(T value) {   \
        const Team team = scope();                      \
        return Scan##operation(team, value, count);     \
    }
#define SCANS_OF(scope, T, operation)                                 \
    SCAN_FUNCTION(scope, T, reduce, operation, team.size)             \
    SCAN_FUNCTION(scope, T, scan_inclusive, operation, team.self + 1) \
    SCAN_FUNCTION(scope, T, scan_exclusive, operation, team.self)

#define COLLECTIVES(T, lowest, highest)                                                                   \
    SCAN(T, add, 0)                                                                                       \
    SCAN(T, min, highest)                                                                                 \
    SCAN(T, max, lowest)                                                                                  \
    static BUILTIN T Broadcast(Team team, T value, uint source) {                                         \
        if (team.self == source) SLOT(T, 0) = value;                                                      \
        Meet(team);                                                                                       \
        value = SLOT(T, 0);                                                                               \
        Meet(team);                                                                                       \
        return value;                                                                                     \
    }                                                                                                     \
    BUILTIN T sub_group_broadcast(T value, uint source) { return Broadcast(sub_group(), value, source); } \
    BUILTIN T work_group_broadcast(T value, size_t x) { return Broadcast(work_group(), value, x); }       \
    BUILTIN T work_group_broadcast(T value, size_t x, size_t y) {                                         \
        return work_group_broadcast(value, y * get_local_size(0) + x);                                    \
    }                                                                                                     \
    BUILTIN T work_group_broadcast(T value, size_t x, size_t y, size_t z) {                               \
        return work_group_broadcast(value, x, z * get_local_size(1) + y);                                 \
    }
COLLECTIVES(int, INT_MIN, INT_MAX)
COLLECTIVES(uint, 0, UINT_MAX)
COLLECTIVES(long, LONG_MIN, LONG_MAX)
COLLECTIVES(ulong, 0, ULONG_MAX)
COLLECTIVES(float, -INFINITY, INFINITY)
COLLECTIVES(half, -INFINITY, INFINITY)

BUILTIN int work_group_all(int predicate) { return work_group_reduce_min(predicate != 0); }
BUILTIN int work_group_any(int predicate) { return work_group_reduce_max(predicate != 0); }
BUILTIN int sub_group_all(int predicate) { return sub_group_reduce_min(predicate != 0); }
BUILTIN int sub_group_any(int predicate) { return sub_group_reduce_max(predicate != 0); }
