// The kernels of builtins/copy_kernels.cl, by their position in the context's copy program.
#pragma once

#include <cstdint>

namespace QUARN {

// The shapes in which a family of kernels comes, in their order. The rectangle families have the first two.
enum class KernelShape : uint32_t { Volume, Plane, Row, BufferRow };

// A family is named by its first kernel.
enum class TransferKernel : uint32_t {
    AlignedCopyBuffer = 0,
    MisAlignedCopyBuffer = 1,
    ByteCopyBuffer = 2,

    AlignedBufferRect = 3,
    MisAlignedBufferRect = 5,
    ByteBufferRect = 7,

    // One kernel for each pattern size from 1 to 128 bytes.
    FillBuffer = 9,

    AlignedImg2Buff = 17,
    Img2BuffMiddle = 21,
    Img2BuffByteMisAligned = 25,
    Img2BuffLeft = 29,
    Img2BuffRight = 33,
    Img2Buff8 = 37,
    Img2Buff4 = 41,
    Img2Buff2 = 45,
    Img2Buff1 = 49,

    AlignedBuff2Img = 53,
    Buff2ImgMiddle = 57,
    Buff2Img8 = 61,
    Buff2Img4 = 65,
    Buff2Img2 = 69,
    Buff2Img1 = 73,

    Img2Img = 77,
    FillImageUI = 78,
    FillImageI = 79,
    FillImageF = 80,
};

}  // namespace QUARN
