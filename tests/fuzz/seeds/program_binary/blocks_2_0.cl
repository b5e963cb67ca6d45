global int counter = 1;
global int* global pointer = &counter;

kernel void parent(global int* out, int value) {
    enqueue_kernel(get_default_queue(), CLK_ENQUEUE_FLAGS_NO_WAIT, ndrange_1D(4), ^{ *out = *pointer + value; });
}
