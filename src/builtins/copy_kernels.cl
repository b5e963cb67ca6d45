// The kernels that carry out every read, write, copy, fill and map. The runtime finds them by position, so their order
// is that of TransferKernel in command/transfer_kernels.h; the splitters beside it decide what each one is given.
//
// The runtime chooses the local size and may split the range, so a kernel depends on its global IDs alone. Images are
// bound as raw elements of 1 to 16 bytes, whatever their format.

#pragma OPENCL EXTENSION cl_khr_3d_image_writes : enable

#define X ((uint)get_global_id(0))
#define Y ((uint)get_global_id(1))
#define Z ((uint)get_global_id(2))

// Most data moves in units of 16 bytes. Where the alignment differs from row to row, 16 work items share each row.
#define UNIT_BYTES 16
#define UNIT_DWORDS 4
#define ITEMS_PER_ROW 16

// Application memory has no alignment to rely on.
#define DEFINE_UNALIGNED(type) typedef type __attribute__((aligned(1))) unaligned_##type;
DEFINE_UNALIGNED(uchar)
DEFINE_UNALIGNED(ushort)
DEFINE_UNALIGNED(uint)
DEFINE_UNALIGNED(uint2)
DEFINE_UNALIGNED(uint4)
DEFINE_UNALIGNED(uint8)
DEFINE_UNALIGNED(uint16)
DEFINE_UNALIGNED(ulong16)

#define AT(type, pointer) (*(global unaligned_##type*)(pointer))
#define BYTES(pointer) ((global uchar*)(pointer))

// The first of a row's `units` that belongs to the given work item.
static uint ShareStart(uint item, uint units) { return item * units / ITEMS_PER_ROW; }

#define FOR_SHARE_OF(unit, units) for (uint unit = ShareStart(X, units); unit < ShareStart(X + 1, units); ++unit)

// Buffer copies. The offsets count elements of the pointers' type.

kernel void AlignedCopyBuffer(const global uint* src, global uint* dst, uint srcOffset, uint dstOffset) {
    AT(uint4, dst + dstOffset + UNIT_DWORDS * X) = AT(uint4, src + srcOffset + UNIT_DWORDS * X);
}

// The source starts `byteOffset` bits into its dword; `Mask` selects as many of the next dword.
kernel void MisAlignedCopyBuffer(const global uint* src, global uint* dst, uint srcOffset, uint dstOffset,
                                 uint bitShift, uint Mask, uint byteOffset) {
    const global uint* from = src + srcOffset + UNIT_DWORDS * X;
    AT(uint4, dst + dstOffset + UNIT_DWORDS * X) =
        (AT(uint4, from) >> byteOffset) | ((AT(uint4, from + 1) & Mask) << bitShift);
}

kernel void ByteCopyBuffer(const global char* src, global char* dst, uint srcOffset, uint dstOffset) {
    dst[dstOffset + X] = src[srcOffset + X];
}

// Rectangles. A pitch is (row, slice); the aligned kernels count origins and pitches in dwords, the others in bytes.

#define RECT_ROW_2D(origin, pitch) (origin.x + (origin.y + Y) * pitch.x)
#define RECT_ROW_3D(origin, pitch) (RECT_ROW_2D(origin, pitch) + (origin.z + Z) * pitch.y)

#define ALIGNED_RECT(shape)                                                                         \
    kernel void AlignedBufferRect##shape(const global uint* src, global uint* dst, uint4 srcOrigin, \
                                         uint4 dstOrigin, uint2 srcPitch, uint2 dstPitch) {         \
        AT(uint4, dst + RECT_ROW_##shape(dstOrigin, dstPitch) + UNIT_DWORDS * X) =                  \
            AT(uint4, src + RECT_ROW_##shape(srcOrigin, srcPitch) + UNIT_DWORDS * X);               \
    }

#define MISALIGNED_RECT(shape)                                                                              \
    kernel void MisAlignedBufferRect##shape(const global uint* src, global uint* dst, uint4 SrcOrigin,      \
                                            uint4 DstOrigin, uint2 SrcPitch, uint2 DstPitch, uint Region) { \
        const global uchar* from = BYTES(src) + RECT_ROW_##shape(SrcOrigin, SrcPitch);                      \
        global uchar* to = BYTES(dst) + RECT_ROW_##shape(DstOrigin, DstPitch);                              \
        const uint units = Region / UNIT_BYTES;                                                             \
        FOR_SHARE_OF(unit, units) AT(uint4, to + UNIT_BYTES * unit) = AT(uint4, from + UNIT_BYTES * unit);  \
        const uint rest = UNIT_BYTES * units + X;                                                           \
        if (rest < Region) to[rest] = from[rest];                                                           \
    }

#define BYTE_RECT(shape)                                                                                 \
    kernel void ByteBufferRect##shape(const global char* src, global char* dst, uint4 SrcOrigin,         \
                                      uint4 DstOrigin, uint2 SrcPitch, uint2 DstPitch) {                 \
        dst[RECT_ROW_##shape(DstOrigin, DstPitch) + X] = src[RECT_ROW_##shape(SrcOrigin, SrcPitch) + X]; \
    }

ALIGNED_RECT(3D)
ALIGNED_RECT(2D)
MISALIGNED_RECT(3D)
MISALIGNED_RECT(2D)
BYTE_RECT(3D)
BYTE_RECT(2D)

// Fills. A work item writes the pattern once; `dstOffset` counts units of `offsetUnit` bytes.

#define FILL_BUFFER(name, type, offsetUnit)                                  \
    kernel void name(global uchar* dst, uint dstOffset, type pattern) {      \
        AT(type, dst + offsetUnit * dstOffset + sizeof(type) * X) = pattern; \
    }

FILL_BUFFER(fillbufferbyte1, uchar, 1)
FILL_BUFFER(fillbufferbyte2, ushort, 2)
FILL_BUFFER(fillbufferbyte4, uint, 4)
FILL_BUFFER(fillbufferbyte8, uint2, 8)
FILL_BUFFER(fillbuffer16, uint4, 4)
FILL_BUFFER(fillbuffer32, uint8, 32)
FILL_BUFFER(fillbuffer64, uint16, 64)
FILL_BUFFER(fillbuffer128, ulong16, 128)

// Between images and linear memory. Each family comes in four shapes; 3D also serves 2D arrays, and 2D 1D arrays. The
// aligned kernels count the linear offset and pitches in dwords, the others in bytes.

#define IN_EVERY_SHAPE(FAMILY, ...)    \
    FAMILY(3D, image3d_t, __VA_ARGS__) \
    FAMILY(2D, image2d_t, __VA_ARGS__) \
    FAMILY(1D, image1d_t, __VA_ARGS__) \
    FAMILY(1DBuff, image1d_buffer_t, __VA_ARGS__)

// The element `dx` to the right of the origin, in this work item's row.
#define TEXEL_3D(origin, dx) (origin + (int4)((int)(dx), (int)Y, (int)Z, 0))
#define TEXEL_2D(origin, dx) (origin.xy + (int2)((int)(dx), (int)Y))
#define TEXEL_1D(origin, dx) (origin.x + (int)(dx))
#define TEXEL_1DBuff TEXEL_1D

// Where this work item's row starts in linear memory.
#define ROW_3D(offset) ((uint)offset + Y * Pitch.x + Z * Pitch.y)
#define ROW_2D(offset) ((uint)offset + Y * Pitch.x)
#define ROW_1D(offset) ((uint)offset)
#define ROW_1DBuff ROW_1D

#define READ_ARGUMENTS(image_t, linear) \
    read_only image_t input, global linear* dst, int4 srcOffset, int dstOffset, uint2 Pitch
#define WRITE_ARGUMENTS(image_t, linear) \
    const global linear* src, write_only image_t output, int srcOffset, int4 dstOffset, uint2 Pitch
#define READ(shape, dx) read_imageui(input, TEXEL_##shape(srcOffset, dx))
#define WRITE(shape, dx, value) write_imageui(output, TEXEL_##shape(dstOffset, dx), value)

// A row of `Region` bytes is a head of `LSize` bytes, whole units of the image, and a tail.
#define MIDDLE_UNITS ((Region - LSize) / UNIT_BYTES)
#define TAIL_START (LSize + UNIT_BYTES * MIDDLE_UNITS)

#define ALIGNED_READ(shape, image_t, name)                                          \
    kernel void name##shape(READ_ARGUMENTS(image_t, uint)) {                        \
        AT(uint4, dst + ROW_##shape(dstOffset) + UNIT_DWORDS * X) = READ(shape, X); \
    }

// The image is viewed as units, and the origin is the first whole one.
#define MIDDLE_READ(shape, image_t, name)                                                           \
    kernel void name##shape(READ_ARGUMENTS(image_t, uint), uint LSize, uint Region) {               \
        global uchar* middle = BYTES(dst) + ROW_##shape(dstOffset) + LSize;                         \
        FOR_SHARE_OF(unit, MIDDLE_UNITS) AT(uint4, middle + UNIT_BYTES * unit) = READ(shape, unit); \
    }

// The image is viewed as bytes.
#define HEAD_AND_TAIL_READ(shape, image_t, name)                                          \
    kernel void name##shape(READ_ARGUMENTS(image_t, uchar), uint LSize, uint Region) {    \
        global uchar* row = dst + ROW_##shape(dstOffset);                                 \
        if (X < LSize) row[X] = READ(shape, X).x;                                         \
        if (TAIL_START + X < Region) row[TAIL_START + X] = READ(shape, TAIL_START + X).x; \
    }

#define HEAD_READ(shape, image_t, name)                                    \
    kernel void name##shape(READ_ARGUMENTS(image_t, uchar), uint LSize) {  \
        if (X < LSize) dst[ROW_##shape(dstOffset) + X] = READ(shape, X).x; \
    }

// For a tail that lies beyond the reach of a byte view: one work item takes it from the unit after the middle.
#define TAIL_READ(shape, image_t, name)                                                \
    kernel void name##shape(READ_ARGUMENTS(image_t, uchar), uint LSize, uint Region) { \
        if (TAIL_START == Region) return;                                              \
        global uchar* tail = dst + ROW_##shape(dstOffset) + TAIL_START;                \
        const uchar16 unit = as_uchar16(READ(shape, MIDDLE_UNITS));                    \
        for (uint i = 0; i < Region - TAIL_START; ++i) tail[i] = unit[i];              \
    }

#define ELEMENT_READ(shape, image_t, name, linear, element, channels)                                     \
    kernel void name##shape(READ_ARGUMENTS(image_t, linear)) {                                            \
        AT(element, BYTES(dst) + ROW_##shape(dstOffset) + sizeof(element) * X) = READ(shape, X).channels; \
    }

IN_EVERY_SHAPE(ALIGNED_READ, AlignedImg2Buff)
IN_EVERY_SHAPE(MIDDLE_READ, Img2BuffMiddle)
IN_EVERY_SHAPE(HEAD_AND_TAIL_READ, Img2BuffByteMisAligned)
IN_EVERY_SHAPE(HEAD_READ, Img2BuffLeft)
IN_EVERY_SHAPE(TAIL_READ, Img2BuffRight)
IN_EVERY_SHAPE(ELEMENT_READ, Img2Buff8, uint, uint2, xy)
IN_EVERY_SHAPE(ELEMENT_READ, Img2Buff4, uint, uint, x)
IN_EVERY_SHAPE(ELEMENT_READ, Img2Buff2, ushort, ushort, x)
IN_EVERY_SHAPE(ELEMENT_READ, Img2Buff1, uchar, uchar, x)

#define ALIGNED_WRITE(shape, image_t, name)                                         \
    kernel void name##shape(WRITE_ARGUMENTS(image_t, uint)) {                       \
        WRITE(shape, X, AT(uint4, src + ROW_##shape(srcOffset) + UNIT_DWORDS * X)); \
    }

// `Middle` counts units.
#define MIDDLE_WRITE(shape, image_t, name)                                                    \
    kernel void name##shape(WRITE_ARGUMENTS(image_t, uint), uint Middle) {                    \
        const global uchar* middle = BYTES(src) + ROW_##shape(srcOffset);                     \
        FOR_SHARE_OF(unit, Middle) WRITE(shape, unit, AT(uint4, middle + UNIT_BYTES * unit)); \
    }

#define ELEMENT_WRITE(shape, image_t, name, linear, element, channels)                           \
    kernel void name##shape(WRITE_ARGUMENTS(image_t, linear)) {                                  \
        uint4 texel = 0;                                                                         \
        texel.channels = AT(element, BYTES(src) + ROW_##shape(srcOffset) + sizeof(element) * X); \
        WRITE(shape, X, texel);                                                                  \
    }

IN_EVERY_SHAPE(ALIGNED_WRITE, AlignedBuff2Img)
IN_EVERY_SHAPE(MIDDLE_WRITE, Buff2ImgMiddle)
IN_EVERY_SHAPE(ELEMENT_WRITE, Buff2Img8, uint, uint2, xy)
IN_EVERY_SHAPE(ELEMENT_WRITE, Buff2Img4, uint, uint, x)
IN_EVERY_SHAPE(ELEMENT_WRITE, Buff2Img2, ushort, ushort, x)
IN_EVERY_SHAPE(ELEMENT_WRITE, Buff2Img1, uchar, uchar, x)

// These serve images of every type: the GPU takes the type from the surface state.

kernel void Img2Img(read_only image3d_t input, write_only image3d_t output, int4 srcOffset, int4 dstOffset) {
    WRITE(3D, X, READ(3D, X));
}

#define FILL_IMAGE(name, type, write)                                           \
    kernel void name(write_only image3d_t output, type color, int4 dstOffset) { \
        write(output, TEXEL_3D(dstOffset, X), color);                           \
    }

FILL_IMAGE(FillImageUI, uint4, write_imageui)
FILL_IMAGE(FillImageI, int4, write_imagei)
FILL_IMAGE(FillImageF, float4, write_imagef)
