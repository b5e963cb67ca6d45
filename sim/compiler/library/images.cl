// The image functions, and the access of the built-in media kernels to their images and accelerators.
#include "library.clh"

#pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable
#pragma OPENCL EXTENSION cl_khr_gl_msaa_sharing : enable

// The handle of a sampler that the source declares is its CLK_* properties, as in SPIR 1.2. That of an argument is this
// bit with the offset of its state.
#define SAMPLER_ARGUMENT 0x80000000
#define ADDRESS_PROPERTIES (CLK_ADDRESS_CLAMP_TO_EDGE | CLK_ADDRESS_CLAMP | CLK_ADDRESS_MIRRORED_REPEAT)

// Fields of a sampler state.
enum { ADDRESS_WRAP = 0, ADDRESS_MIRROR = 1, ADDRESS_EDGE = 2, ADDRESS_BORDER = 4 };
#define LINEAR_FILTERS (1 << 17 | 1 << 14)
#define NEAREST_MIP_FILTER (1 << 20)
#define HIGHEST_MAX_LOD (14 * 256 << 8)
#define UNNORMALIZED_COORDINATES (1 << 10)

static global const uchar* StateOfArgument(uint handle) { return __sim_sampler_states() + (handle & ~SAMPLER_ARGUMENT); }

static uint4 SamplerState(uint sampler) {
    if (sampler & SAMPLER_ARGUMENT) return *(global const uint4*)StateOfArgument(sampler);

    const uint mode = sampler & ADDRESS_PROPERTIES;
    const uint address = mode == CLK_ADDRESS_CLAMP             ? ADDRESS_BORDER
                         : mode == CLK_ADDRESS_REPEAT          ? ADDRESS_WRAP
                         : mode == CLK_ADDRESS_MIRRORED_REPEAT ? ADDRESS_MIRROR
                                                               : ADDRESS_EDGE;
    return (uint4)(NEAREST_MIP_FILTER | (sampler & CLK_FILTER_LINEAR ? LINEAR_FILTERS : 0), HIGHEST_MAX_LOD, 0,
                   address << 6 | address << 3 | address |
                       (sampler & CLK_NORMALIZED_COORDS_TRUE ? 0 : UNNORMALIZED_COORDINATES));
}

static uint4 Read(uint image, int3 position, int level) {
    const int4 coordinate = (int4)(position, level);
    uint4 texel;
    __sim_read_image(image, &coordinate, &texel);
    return texel;
}

static void Write(uint image, int3 position, int level, uint4 texel) {
    const int4 coordinate = (int4)(position, level);
    __sim_write_image(image, &coordinate, &texel);
}

static uint4 Sample(uint image, uint sampler, float3 position, float lod) {
    const uint4 state = SamplerState(sampler);
    const float4 coordinate = (float4)(position, lod);
    uint4 texel;
    __sim_sample_image(image, &state, &coordinate, &texel);
    return texel;
}

// The first `dimensions` values are in texels; the one after them may be a layer.
static float3 TexelCenter(int3 position, int dimensions) {
    return __builtin_convertvector(position, float3) + ((int3)(0, 1, 2) < dimensions ? 0.5f : 0.0f);
}

static float LodOfGradients(uint image, float3 alongX, float3 alongY) {
    const float3 size = (float3)(__sim_image_width(image), __sim_image_height(image), __sim_image_depth(image));
    return log2(max(length(alongX * size), length(alongY * size)));
}

#define WIDEN(T)                                               \
    static BUILTIN T##3 Widen(T a) { return (T##3)(a, 0, 0); } \
    static BUILTIN T##3 Widen(T##2 a) { return (T##3)(a, 0); } \
    static BUILTIN T##3 Widen(T##4 a) { return a.xyz; }
WIDEN(int)
WIDEN(float)

#define FROM_TEXEL_float4(texel) as_float4(texel)
#define FROM_TEXEL_int4(texel) as_int4(texel)
#define FROM_TEXEL_uint4(texel) texel
#define FROM_TEXEL_half4(texel) __builtin_convertvector(as_float4(texel), half4)
#define FROM_TEXEL_float(texel) as_float4(texel).x
#define TO_TEXEL_float4(color) as_uint4(color)
#define TO_TEXEL_int4(color) as_uint4(color)
#define TO_TEXEL_uint4(color) color
#define TO_TEXEL_half4(color) as_uint4(__builtin_convertvector(color, float4))
#define TO_TEXEL_float(color) as_uint4((float4)color)

// In these, f is the functions' suffix, T the colour type, I the image type, C the width of a coordinate and G that of
// a gradient.
#define COLOR(M, ...)         \
    M(f, float4, __VA_ARGS__) \
    M(i, int4, __VA_ARGS__)   \
    M(ui, uint4, __VA_ARGS__) \
    M(h, half4, __VA_ARGS__)
#define DEPTH(M, ...) M(f, float, __VA_ARGS__)

#define READ(f, T, I, C)                                                \
    BUILTIN T read_image##f(I image, int##C position) {                 \
        return FROM_TEXEL_##T(Read(HANDLE(image), Widen(position), 0)); \
    }

#define WRITE(f, T, I, C)                                                       \
    BUILTIN void write_image##f(I image, int##C position, int level, T color) { \
        Write(HANDLE(image), Widen(position), level, TO_TEXEL_##T(color));      \
    }                                                                           \
    BUILTIN void write_image##f(I image, int##C position, T color) { write_image##f(image, position, 0, color); }

#define READ_SAMPLE(f, T, I, C)                                              \
    BUILTIN T read_image##f(I image, int##C position, int sample) {          \
        return FROM_TEXEL_##T(Read(HANDLE(image), Widen(position), sample)); \
    }

#define SAMPLE(f, T, I, C, G, dimensions)                                                                            \
    BUILTIN T read_image##f(I image, sampler_t sampler, float##C position, float lod) {                              \
        return FROM_TEXEL_##T(Sample(HANDLE(image), HANDLE(sampler), Widen(position), lod));                         \
    }                                                                                                                \
    BUILTIN T read_image##f(I image, sampler_t sampler, float##C position) {                                         \
        return read_image##f(image, sampler, position, 0.0f);                                                        \
    }                                                                                                                \
    BUILTIN T read_image##f(I image, sampler_t sampler, float##C position, float##G alongX, float##G alongY) {       \
        return read_image##f(image, sampler, position, LodOfGradients(HANDLE(image), Widen(alongX), Widen(alongY))); \
    }                                                                                                                \
    BUILTIN T read_image##f(I image, sampler_t sampler, int##C position) {                                           \
        return FROM_TEXEL_##T(Sample(HANDLE(image), HANDLE(sampler), TexelCenter(Widen(position), dimensions), 0));  \
    }

// The runtime leaves a count at 0 where the image has just the one.
#define QUERY_OF(R, property, I) \
    BUILTIN R get_image_##property(I image) { return max(__sim_image_##property(HANDLE(image)), 1u); }
#define EVERY_ACCESS(M, R, property, I) \
    M(R, property, read_only I)         \
    M(R, property, write_only I)        \
    M(R, property, read_write I)
#define QUERY(R, property, I) EVERY_ACCESS(QUERY_OF, R, property, I)

#define DIM_2_OF(R, property, I) \
    BUILTIN int2 get_image_dim(I image) { return (int2)(get_image_width(image), get_image_height(image)); }
#define DIM_3_OF(R, property, I)                                                                   \
    BUILTIN int4 get_image_dim(I image) {                                                          \
        return (int4)(get_image_width(image), get_image_height(image), get_image_depth(image), 0); \
    }

#define QUERIES_1(I)                 \
    QUERY(int, width, I)             \
    QUERY(int, channel_data_type, I) \
    QUERY(int, channel_order, I)
#define QUERIES_2(I)      \
    QUERIES_1(I)          \
    QUERY(int, height, I) \
    EVERY_ACCESS(DIM_2_OF, , , I)
#define QUERIES_3(I)      \
    QUERIES_1(I)          \
    QUERY(int, height, I) \
    QUERY(int, depth, I)  \
    EVERY_ACCESS(DIM_3_OF, , , I)

#define UNFILTERED_IMAGE(COLORS, I, C) \
    COLORS(READ, read_only I, C)       \
    COLORS(READ, read_write I, C)      \
    COLORS(WRITE, write_only I, C)     \
    COLORS(WRITE, read_write I, C)
#define IMAGE(COLORS, I, C, G, dimensions) \
    UNFILTERED_IMAGE(COLORS, I, C)         \
    QUERIES_##dimensions(I)                \
    QUERY(int, num_mip_levels, I)          \
    COLORS(SAMPLE, read_only I, C, G, dimensions)
#define MULTISAMPLED_IMAGE(COLORS, I, C) \
    COLORS(READ_SAMPLE, read_only I, C)  \
    COLORS(READ_SAMPLE, read_write I, C) \
    QUERIES_2(I)                         \
    QUERY(int, num_samples, I)

UNFILTERED_IMAGE(COLOR, image1d_buffer_t, )
QUERIES_1(image1d_buffer_t)
IMAGE(COLOR, image1d_t, , , 1)
IMAGE(COLOR, image1d_array_t, 2, , 1)
QUERY(size_t, array_size, image1d_array_t)
IMAGE(COLOR, image2d_t, 2, 2, 2)
IMAGE(COLOR, image2d_array_t, 4, 2, 2)
QUERY(size_t, array_size, image2d_array_t)
IMAGE(COLOR, image3d_t, 4, 4, 3)
IMAGE(DEPTH, image2d_depth_t, 2, 2, 2)
IMAGE(DEPTH, image2d_array_depth_t, 4, 2, 2)
QUERY(size_t, array_size, image2d_array_depth_t)
MULTISAMPLED_IMAGE(COLOR, image2d_msaa_t, 2)
MULTISAMPLED_IMAGE(COLOR, image2d_array_msaa_t, 4)
QUERY(size_t, array_size, image2d_array_msaa_t)
MULTISAMPLED_IMAGE(DEPTH, image2d_msaa_depth_t, 2)
MULTISAMPLED_IMAGE(DEPTH, image2d_array_msaa_depth_t, 4)
QUERY(size_t, array_size, image2d_array_msaa_depth_t)

int __zorva_read_media(read_only image2d_t image, int2 position) {
    return __sim_read_media(HANDLE(image), position.x, position.y);
}
BUILTIN global const uint* __zorva_surface_state(read_only image2d_t image) {
    return __sim_surface_state(HANDLE(image));
}
BUILTIN global const uint* __zorva_surface_state(write_only image2d_t image) {
    return __sim_surface_state(HANDLE(image));
}

global const uint* __zorva_accelerator_state(sampler_t accelerator) {
    return (global const uint*)StateOfArgument(HANDLE(accelerator));
}

uint __zorva_motion_parameter(sampler_t accelerator, uint index) {
    switch (index) {
    case 0: return __sim_motion_block_type(HANDLE(accelerator));
    case 1: return __sim_motion_subpixel_mode(HANDLE(accelerator));
    case 2: return __sim_motion_sad_adjust_mode(HANDLE(accelerator));
    default: return __sim_motion_search_path_type(HANDLE(accelerator));
    }
}
