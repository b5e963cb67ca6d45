// Goes through local memory and a barrier, so that the simulator's fibers run as well.
kernel void scale(global int* values, int factor) {
    local int group[64];
    group[get_local_id(0)] = values[get_global_id(0)];
    barrier(CLK_LOCAL_MEM_FENCE);
    values[get_global_id(0)] = factor * group[63 - get_local_id(0)];
}
