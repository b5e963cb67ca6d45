constant int kTable[3] = {1, 2, 3};
constant sampler_t kSampler = CLK_ADDRESS_CLAMP | CLK_FILTER_NEAREST;

__attribute__((reqd_work_group_size(4, 1, 1))) kernel void all(global int* out, constant int* in, local int* shared,
                                                               int2 value, read_only image2d_t image,
                                                               sampler_t sampler) {
    int large[100];
    for (int i = 0; i < 100; ++i) large[i] = in[i];
    shared[get_local_id(0)] = kTable[value.x] + large[value.y] + get_image_width(image);
    barrier(CLK_LOCAL_MEM_FENCE);
    *out = shared[1] + read_imagei(image, sampler, value).x + read_imagei(image, kSampler, value).y;
    printf("%d %s\n", (int)get_global_size(0), "text");
}
