// Splits the transfers whose sides are both linear memory: copies, rectangles and fills.

#include "command/transfer_split.h"

#include <algorithm>
#include <bit>

#include "command/transfer_pieces.h"
#include "memory/svm_allocation.h"

namespace QUARN {
namespace {

// The least that is worth a dispatch of the 16-byte kernels: one hardware thread's share.
constexpr uint32_t kCopyBlockSize = 256;
// The fill family has eight kernels, for 1, 2, 4 and so on up to 128 bytes. A larger limit would
// make FillKernelFor run into the image kernels, which begin at 17.
constexpr uint32_t kMaxPatternSize = 128;

// The outer remainder turns a full unit into 0 for an offset that lies on a boundary. With a unit
// of 4, offset 6 gives 2 and offset 8 gives 0.
constexpr uint32_t BytesToBoundary(uint32_t offset, uint32_t unit) { return (unit - offset % unit) % unit; }

// The size must be a power of two, so that its trailing zeros are its logarithm: 16 has four,
// which selects kernel 9 + 4 = 13.
TransferKernel FillKernelFor(uint32_t patternSize) {
    return static_cast<TransferKernel>(static_cast<uint32_t>(TransferKernel::FillBuffer) +
                                       std::countr_zero(patternSize));
}

}  // namespace

// Cuts the range into a byte head, a middle of whole 256-byte blocks and a byte tail. Source 5,
// destination 6 and size 1000 give a head of 250, a middle of 512 in 32 work items and a tail of
// 238. An empty part adds no piece.
cl_int SplitBufferCopyIntoKernels(CEnqueueCall& call, uint32_t sourceOffset, uint32_t destinationOffset, uint32_t size,
                                  bool blocking) {
    CTransferPieces pieces(call);
    const auto copyBytes = [&](uint32_t start, uint32_t count) {
        if (count == 0) return;
        TransferArguments& piece = pieces.Add(TransferKernel::ByteCopyBuffer, count);
        piece.source.offset = sourceOffset + start;
        piece.destination.offset = destinationOffset + start;
    };
    // Only the destination decides on a head, because the misaligned kernel can make up for the
    // source by shifting. A dword-aligned destination needs no head, even if it is not on a block
    // boundary.
    const bool aligned = destinationOffset % kDwordSize == 0;
    const uint32_t head = aligned ? 0 : std::min(size, BytesToBoundary(destinationOffset, kCopyBlockSize));
    const uint32_t middle = AlignDown(size - head, kCopyBlockSize);

    copyBytes(0, head);
    if (middle != 0) {
        // The bits by which the source is off a dword once the destination is aligned. In the
        // example above, 5 + 250 = 255 leaves 3 bytes, so the shift is 24, the mask 0xFFFFFF and
        // the opposite shift 8.
        const uint32_t shift = 8 * ((sourceOffset + head) % kDwordSize);
        TransferArguments& piece =
            pieces.Add(shift == 0 ? TransferKernel::AlignedCopyBuffer : TransferKernel::MisAlignedCopyBuffer,
                       middle / kTransferUnit);
        // The division drops the odd source bytes, which the shift carries instead.
        piece.source.offset = (sourceOffset + head) / kDwordSize;
        piece.destination.offset = (destinationOffset + head) / kDwordSize;
        if (shift != 0) {
            piece.byteOffset = shift;
            piece.mask = (1u << shift) - 1;
            piece.bitShift = 32 - shift;
        }
    }
    copyBytes(head + middle, size - head - middle);
    return pieces.Enqueue(1, blocking);
}

// Both sides of the record must name an SVM allocation, since each is dereferenced to turn its
// pointer into an offset.
cl_int SplitSvmCopyIntoKernels(CEnqueueCall& call, const void* source, const void* destination, uint32_t size,
                               bool blocking) {
    const TransferArguments& whole = call.Command().First().transfer;
    return SplitBufferCopyIntoKernels(call, whole.source.svm->OffsetOf(source),
                                      whole.destination.svm->OffsetOf(destination), size, blocking);
}

cl_int SplitRectCopyIntoKernels(CEnqueueCall& call, const size_t* region, bool blocking) {
    constexpr uint32_t kArguments = 6;
    const TransferSide source = call.Command().First().transfer.source;
    const TransferSide destination = call.Command().First().transfer.destination;
    // The Plane kernels serve a single slice at depth 0 on both sides; anything else takes the
    // Volume kernels.
    const bool flat = source.rectOrigin[2] == 0 && destination.rectOrigin[2] == 0 && region[2] == 1;
    CTransferPieces pieces(call, region[1], region[2], flat ? KernelShape::Plane : KernelShape::Volume);

    const uint32_t width = region[0];
    const auto copyBytesFrom = [&](uint32_t start) {
        if (start == width) return;
        TransferArguments& piece = pieces.Add(TransferKernel::ByteBufferRect, width - start);
        piece.argumentCount = kArguments;
        // The piece is a fresh copy of the whole transfer, so its origin still counts bytes, even
        // after the aligned piece has changed its own to dwords.
        piece.source.rectOrigin[0] += start;
        piece.destination.rectOrigin[0] += start;
    };

    if (width < kCopyBlockSize) {
        copyBytesFrom(0);
    } else if (IsDwordAligned(source.rectOrigin[0], source.pitch) &&
               IsDwordAligned(destination.rectOrigin[0], destination.pitch)) {
        // Leaves up to 15 bytes of each row to the byte kernel. A width of 1000 gives 62 work
        // items for 992 bytes, and a second piece with 8.
        TransferArguments& piece = pieces.Add(TransferKernel::AlignedBufferRect, width / kTransferUnit);
        piece.argumentCount = kArguments;
        for (TransferSide* side : {&piece.source, &piece.destination}) {
            side->rectOrigin[0] /= kDwordSize;
            side->pitch = InDwords(side->pitch);
        }
        copyBytesFrom(AlignDown(width, kTransferUnit));
    } else {
        // The number of work items is fixed, so the kernel gets the row's width as an extra
        // argument. This piece covers whole rows and needs no tail.
        TransferArguments& piece = pieces.Add(TransferKernel::MisAlignedBufferRect, kItemsPerRow);
        piece.argumentCount = kArguments + 1;
        piece.region = width;
    }
    return pieces.Enqueue(3, blocking);
}

// A pattern size of 0 has no single bit, which ends the test before the remainders would divide by
// zero.
cl_int ValidateFillPattern(size_t patternSize, size_t offset, size_t size) {
    const bool valid = std::has_single_bit(patternSize) && patternSize <= kMaxPatternSize &&
                       offset % patternSize == 0 && size % patternSize == 0;
    return valid ? CL_SUCCESS : CL_INVALID_VALUE;
}

cl_int SplitFillIntoKernels(CEnqueueCall& call, std::span<const std::byte> pattern, uint32_t offset, uint32_t size) {
    const uint32_t patternSize = pattern.size();
    const uint32_t blockSize = std::max(patternSize, kTransferUnit);
    // The block reaches its full size before a piece takes a span of it, because growing it later
    // could move the bytes. A 4-byte pattern is repeated four times; one of 16 bytes or more goes
    // in once.
    std::vector<std::byte>& block = call.Command().pattern;
    while (block.size() < blockSize) block.insert(block.end(), pattern.begin(), pattern.end());

    CTransferPieces pieces(call);
    const auto fill = [&](uint32_t start, uint32_t count, uint32_t itemSize) {
        if (count == 0) return;
        TransferArguments& piece = pieces.Add(FillKernelFor(itemSize), count / itemSize);
        // The 16-byte kernel also serves shorter patterns, so it must be able to start at any dword.
        piece.destination.offset = (offset + start) / (itemSize == kTransferUnit ? kDwordSize : itemSize);
        piece.pattern = std::span(block).first(itemSize);
    };
    // The head is a multiple of the pattern size, so the block starts in phase. Pattern 2, offset
    // 6 and size 44 give a head of 2, a body of 32 and a tail of 10. From 4 bytes up, the
    // pattern's own alignment makes the head 0.
    const uint32_t head = std::min(size, BytesToBoundary(offset, kDwordSize));
    const uint32_t body = AlignDown(size - head, blockSize);
    fill(0, head, patternSize);
    fill(head, body, blockSize);
    fill(head + body, size - head - body, patternSize);
    return pieces.Enqueue(1);
}

}  // namespace QUARN
