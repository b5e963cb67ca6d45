// Splits the transfers that read or write an image. The kernels see the image through a view whose elements are bytes,
// the image's own elements, or 16-byte units; a piece names its view by the element size of the image's layout.

#include "command/transfer_pieces.h"
#include "command/transfer_split.h"

namespace QUARN {
namespace {

// The arguments that all kernels between an image and linear memory have.
constexpr uint32_t kCommonArguments = 5;

struct ImageVariant {
    KernelShape shape;
    cl_uint workDim;
};

ImageVariant GetImageCopyVariant(cl_mem_object_type type) {
    switch (type) {
    case CL_MEM_OBJECT_IMAGE2D:
    case CL_MEM_OBJECT_IMAGE1D_ARRAY: return {KernelShape::Plane, 2};
    case CL_MEM_OBJECT_IMAGE1D: return {KernelShape::Row, 1};
    case CL_MEM_OBJECT_IMAGE1D_BUFFER: return {KernelShape::BufferRow, 1};
    default: return {KernelShape::Volume, 3};
    }
}

const COCLImage& ImageOf(const TransferSide& side) { return *AsImage(side.object); }

// The GPU finds a mip level by the image's width in elements, so a view with other elements would look elsewhere.
bool IsBeyondLevel0(const TransferSide& side) { return side.image.mipLevel != 0 || ImageOf(side).ShowsLaterMipLevel(); }

// Whether a view one element wider would look for the level elsewhere. Level 1 lies under level 0, and the later levels
// to the right of level 1; the slices of a volume's level stand side by side from level 1 on. A shared image that shows
// a later level of its resource is never widened, since the level it shows is not known here.
bool WideningMovesLevel(const TransferSide& side) {
    const uint32_t firstLevelMoved = ImageOf(side).Type() == CL_MEM_OBJECT_IMAGE3D ? 1 : 2;
    return side.image.mipLevel >= firstLevelMoved || ImageOf(side).ShowsLaterMipLevel();
}

bool AllowsUnitView(const TransferSide& side) {
    const COCLImage& image = ImageOf(side);
    return !IsBeyondLevel0(side) && (!image.HasMipLevels() || image.Context().Device().kind >= DeviceKind::Kov8);
}

// A view is no wider than the widest image. `end` counts bytes from the start of a row.
bool ByteViewReaches(const TransferSide& side, uint32_t end) {
    return !IsBeyondLevel0(side) && end <= kImage2DMaxExtent;
}

// Moves the origin `bytes` along the row and expresses it in the elements of the view.
void ViewAs(CImageTransferLayout& image, uint32_t elementSize, uint32_t bytes) {
    image.origin[0] = (image.origin[0] * image.elementSize + bytes) / elementSize;
    image.elementSize = elementSize;
}

// A row of the region, in bytes: the whole units of the image that lie in it, and what comes before and after them.
struct RowParts {
    uint32_t start;  // within the image's row
    uint32_t head;
    uint32_t middle;
    uint32_t tail;

    uint32_t TailStart() const { return head + middle; }
    uint32_t Size() const { return head + middle + tail; }
};

RowParts SplitRow(const TransferSide& side, uint32_t width) {
    const uint32_t elementSize = side.image.elementSize;
    const uint32_t start = side.image.origin[0] * elementSize;
    const uint32_t size = width * elementSize;
    const uint32_t head = size < kTransferUnit ? 0 : AlignUp(start, kTransferUnit) - start;
    const bool hasUnits = elementSize == kTransferUnit || AllowsUnitView(side);
    const uint32_t middle = hasUnits ? AlignDown(size - head, kTransferUnit) : 0;
    return {start, head, middle, size - head - middle};
}

enum class Direction { FromImage, ToImage };

// The pieces of a transfer between an image and linear memory.
class CImageRows {
public:
    CImageRows(CEnqueueCall& call, Direction direction, const size_t* region, uint32_t linearOffset)
        : m_reads(direction == Direction::FromImage),
          m_imageSide(m_reads ? &TransferArguments::source : &TransferArguments::destination),
          m_linearSide(m_reads ? &TransferArguments::destination : &TransferArguments::source),
          m_variant(GetImageCopyVariant((call.Command().First().transfer.*m_imageSide).object->Type())),
          m_pieces(call, region[1], region[2], m_variant.shape),
          m_row(SplitRow(Image(), region[0])),
          m_linearOffset(linearOffset) {}

    const TransferSide& Image() const { return m_pieces.Whole().*m_imageSide; }
    const RowParts& Row() const { return m_row; }
    uint32_t MiddleOffset() const { return m_linearOffset + m_row.head; }
    bool IsMiddleAligned() const { return IsDwordAligned(MiddleOffset(), (m_pieces.Whole().*m_linearSide).pitch); }

    // A piece that starts `imageStart` bytes into the image's part of the row and `linearStart` into the linear one.
    TransferArguments& Add(TransferKernel family, uint32_t items, uint32_t viewSize, uint32_t imageStart,
                           uint32_t linearStart) {
        TransferArguments& piece = m_pieces.Add(family, items);
        piece.argumentCount = kCommonArguments;
        piece.bytesPerElement = Image().image.elementSize;
        ViewAs((piece.*m_imageSide).image, viewSize, imageStart);
        (piece.*m_linearSide).offset = m_linearOffset + linearStart;
        return piece;
    }

    void AddHead() { AddElements(0, m_row.head); }
    void AddTail() { AddElements(m_row.TailStart(), m_row.tail); }

    void AddAlignedMiddle() {
        if (m_row.middle == 0) return;
        const TransferKernel family = m_reads ? TransferKernel::AlignedImg2Buff : TransferKernel::AlignedBuff2Img;
        TransferSide& linear =
            Add(family, m_row.middle / kTransferUnit, kTransferUnit, m_row.head, m_row.head).*m_linearSide;
        linear.offset /= kDwordSize;
        linear.pitch = InDwords(linear.pitch);
    }

    cl_int Enqueue(bool blocking) { return m_pieces.Enqueue(m_variant.workDim, blocking); }

private:
    TransferKernel ElementKernel() const {
        using enum TransferKernel;
        switch (Image().image.elementSize) {
        case 8: return m_reads ? Img2Buff8 : Buff2Img8;
        case 4: return m_reads ? Img2Buff4 : Buff2Img4;
        case 2: return m_reads ? Img2Buff2 : Buff2Img2;
        default: return m_reads ? Img2Buff1 : Buff2Img1;
        }
    }

    void AddElements(uint32_t start, uint32_t size) {
        const uint32_t elementSize = Image().image.elementSize;
        if (size != 0) Add(ElementKernel(), size / elementSize, elementSize, start, start);
    }

    const bool m_reads;
    TransferSide TransferArguments::*const m_imageSide;
    TransferSide TransferArguments::*const m_linearSide;
    const ImageVariant m_variant;
    CTransferPieces m_pieces;
    const RowParts m_row;
    const uint32_t m_linearOffset;
};

// These kernels all get the start of the linear row and find their part of it from the lengths of head and row. A head
// or tail that their view does not reach is read in the image's own elements instead.
void AddMisalignedRead(CImageRows& rows) {
    const RowParts& row = rows.Row();
    const COCLImage& image = ImageOf(rows.Image());
    const auto add = [&](TransferKernel family, uint32_t items, uint32_t viewSize) -> TransferArguments& {
        TransferArguments& piece = rows.Add(family, items, viewSize, viewSize == kTransferUnit ? row.head : 0, 0);
        // All take the length of the head, and all but the head's own kernel that of the row.
        piece.argumentCount += family == TransferKernel::Img2BuffLeft ? 1 : 2;
        piece.headSize = row.head;
        piece.region = row.Size();
        return piece;
    };

    const uint32_t end = row.start + row.Size();
    if (end <= (image.Type() == CL_MEM_OBJECT_IMAGE3D ? kImage3DMaxExtent : kImage2DMaxExtent)) {
        add(TransferKernel::Img2BuffByteMisAligned, kItemsPerRow, 1);
    } else {
        if (row.tail == 0 || AlignUp(end, kTransferUnit) <= image.Width() * image.ElementSize()) {
            add(TransferKernel::Img2BuffRight, 1, kTransferUnit);
        } else {
            rows.AddTail();
        }
        if (row.head == 0 || ByteViewReaches(rows.Image(), row.start + row.head)) {
            add(TransferKernel::Img2BuffLeft, kItemsPerRow, 1);
        } else {
            rows.AddHead();
        }
    }
    // The widest image's view is kept within the width field.
    add(TransferKernel::Img2BuffMiddle, kItemsPerRow, kTransferUnit).extraElement = !WideningMovesLevel(rows.Image());
}

}  // namespace

cl_int SplitImageReadIntoKernels(CEnqueueCall& call, const size_t* region, uint32_t linearOffset, bool blocking) {
    CImageRows rows(call, Direction::FromImage, region, linearOffset);
    const RowParts& row = rows.Row();
    if (row.middle != 0 && !rows.IsMiddleAligned()) {
        AddMisalignedRead(rows);
    } else if (rows.MiddleOffset() % kDwordSize != 0 && ByteViewReaches(rows.Image(), row.start + row.Size())) {
        rows.Add(TransferKernel::Img2Buff1, row.Size(), 1, 0, 0);
    } else {
        rows.AddHead();
        rows.AddAlignedMiddle();
        rows.AddTail();
    }
    return rows.Enqueue(blocking);
}

cl_int SplitImageWriteIntoKernels(CEnqueueCall& call, const size_t* region, uint32_t linearOffset, bool blocking) {
    CImageRows rows(call, Direction::ToImage, region, linearOffset);
    const RowParts& row = rows.Row();
    rows.AddHead();
    if (row.middle != 0 && !rows.IsMiddleAligned()) {
        TransferArguments& piece =
            rows.Add(TransferKernel::Buff2ImgMiddle, kItemsPerRow, kTransferUnit, row.head, row.head);
        ++piece.argumentCount;
        piece.region = row.middle / kTransferUnit;
    } else {
        rows.AddAlignedMiddle();
    }
    rows.AddTail();
    return rows.Enqueue(blocking);
}

cl_int SplitImageCopyIntoKernels(CEnqueueCall& call, const size_t* region) {
    CTransferPieces pieces(call, region[1], region[2]);
    const TransferSide& source = pieces.Whole().source;
    const TransferSide& destination = pieces.Whole().destination;
    const uint32_t elementSize = source.image.elementSize;
    const auto copy = [&](uint32_t start, uint32_t size, uint32_t viewSize) {
        if (size == 0) return;
        TransferArguments& piece = pieces.Add(TransferKernel::Img2Img, size / viewSize);
        piece.bytesPerElement = elementSize;
        ViewAs(piece.source.image, viewSize, start);
        ViewAs(piece.destination.image, viewSize, start);
    };

    const uint32_t unit = AllowsUnitView(source) && AllowsUnitView(destination) ? kTransferUnit : elementSize;
    const auto headOf = [&](const TransferSide& side) {
        const uint32_t start = side.image.origin[0] * elementSize;
        return AlignUp(start, unit) - start;
    };
    const uint32_t size = region[0] * elementSize;
    const uint32_t head = headOf(source);
    if (size < unit - 1 || head != headOf(destination)) {
        copy(0, size, elementSize);
    } else {
        const uint32_t body = AlignDown(size - head, kTransferUnit);
        copy(0, head, elementSize);
        copy(head, body, unit);
        copy(head + body, size - head - body, elementSize);
    }
    return pieces.Enqueue(3);
}

}  // namespace QUARN
