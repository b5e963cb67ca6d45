// Work-item functions, barriers and fences, address-space queries, and the printf buffer.
#include "library.clh"

#define PER_DIMENSION(f, intrinsic, beyond) \
    BUILTIN size_t f(uint dimension) { return dimension < 3 ? intrinsic(dimension) : beyond; }
PER_DIMENSION(get_global_id, __sim_global_id, 0)
PER_DIMENSION(get_local_id, __sim_local_id, 0)
PER_DIMENSION(get_group_id, __sim_group_id, 0)
PER_DIMENSION(get_global_offset, __sim_global_offset, 0)
PER_DIMENSION(get_global_size, __sim_global_size, 1)
PER_DIMENSION(get_local_size, __sim_local_size, 1)
PER_DIMENSION(get_enqueued_local_size, __sim_enqueued_local_size, 1)
PER_DIMENSION(get_num_groups, __sim_group_count, 1)

BUILTIN uint get_work_dim(void) { return __sim_work_dimensions(); }

BUILTIN size_t get_global_linear_id(void) {
    size_t id = 0;
    for (int d = 2; d >= 0; --d) id = id * get_global_size(d) + get_global_id(d) - get_global_offset(d);
    return id;
}

BUILTIN size_t get_local_linear_id(void) {
    return (get_local_id(2) * get_local_size(1) + get_local_id(1)) * get_local_size(0) + get_local_id(0);
}

// A group runs on one host thread, so a barrier orders its memory accesses without a fence.
BUILTIN void barrier(cl_mem_fence_flags flags) { __sim_group_barrier(); }
BUILTIN void work_group_barrier(cl_mem_fence_flags flags) { __sim_group_barrier(); }
BUILTIN void work_group_barrier(cl_mem_fence_flags flags, memory_scope scope) {
    __sync_synchronize();
    __sim_group_barrier();
}

BUILTIN void mem_fence(cl_mem_fence_flags flags) { __sync_synchronize(); }
BUILTIN void read_mem_fence(cl_mem_fence_flags flags) { __sync_synchronize(); }
BUILTIN void write_mem_fence(cl_mem_fence_flags flags) { __sync_synchronize(); }
BUILTIN void atomic_work_item_fence(cl_mem_fence_flags flags, memory_order order, memory_scope scope) {
    __sync_synchronize();
}

// A space is a window of addresses, the same for every work item, so a pointer made by another one is judged alike.
static uint Address(const void* pointer) { return (uintptr_t)pointer; }
static bool IsLocal(const void* pointer) { return Address(pointer) - __sim_local_window() < __sim_local_window_size(); }
static bool IsPrivate(const void* pointer) {
    return Address(pointer) - __sim_private_memory() < __sim_private_memory_size();
}

local void* __to_local(void* pointer) { return IsLocal(pointer) ? (local void*)pointer : 0; }
private void* __to_private(void* pointer) { return IsPrivate(pointer) ? (private void*)pointer : 0; }
global void* __to_global(void* pointer) { return IsLocal(pointer) || IsPrivate(pointer) ? 0 : (global void*)pointer; }

BUILTIN cl_mem_fence_flags get_fence(const void* pointer) {
    return IsLocal(pointer) ? CLK_LOCAL_MEM_FENCE : CLK_GLOBAL_MEM_FENCE;
}
BUILTIN cl_mem_fence_flags get_fence(void* pointer) { return get_fence((const void*)pointer); }

#define END_OF_PRINTF_RECORDS 0xFFFFFFFF

// Word 0 of the buffer is the offset of its first free byte.
int __append_printf_record(const private uint* record, uint wordCount) {
    global uint* buffer = __sim_printf_buffer();
    const uint capacity = __sim_printf_buffer_size();
    // Once the buffer is full the offset stands still, so that it cannot wrap.
    if (*(volatile global uint*)buffer >= capacity) return -1;

    const uint offset = __sync_fetch_and_add(buffer, wordCount * sizeof(uint));
    global uint* place = buffer + offset / sizeof(uint);
    if (offset + wordCount * sizeof(uint) > capacity) {
        if (offset < capacity) *place = END_OF_PRINTF_RECORDS;
        return -1;
    }
    for (uint i = 0; i < wordCount; ++i) place[i] = record[i];
    return 0;
}
