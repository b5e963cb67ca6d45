// Collects the pieces of one transfer in the call's command. It lives for one call of a splitter.
#pragma once

#include <deque>
#include <iterator>

#include "command/enqueue_call.h"
#include "command/transfer_kernels.h"

namespace QUARN {

// What a work item moves wherever alignment allows.
inline constexpr uint32_t kTransferUnit = 16;
// The aligned kernels count their offsets and pitches in these.
inline constexpr uint32_t kDwordSize = 4;
// The kernels for misaligned rows loop, with this many work items to a row.
inline constexpr uint32_t kItemsPerRow = 16;

constexpr bool IsDwordAligned(uint32_t offset, TransferPitch pitch) {
    return (offset | pitch.row | pitch.slice) % kDwordSize == 0;
}

constexpr TransferPitch InDwords(TransferPitch pitch) { return {pitch.row / kDwordSize, pitch.slice / kDwordSize}; }

class CTransferPieces {
public:
    // Each piece covers `rows` x `slices` rows, with the member of its kernel's family that has the given shape.
    explicit CTransferPieces(CEnqueueCall& call, uint32_t rows = 1, uint32_t slices = 1, KernelShape shape = {})
        : m_call(call), m_whole(call.Command().First()), m_rows(rows), m_slices(slices), m_shape(shape) {}

    // The transfer as the enqueue method described it.
    const TransferArguments& Whole() const { return m_whole.transfer; }

    // The piece stays in place, however many follow, until Enqueue hands them all to the command.
    TransferArguments& Add(TransferKernel family, uint32_t itemsPerRow) {
        const uint32_t index = static_cast<uint32_t>(family) + static_cast<uint32_t>(m_shape);
        TransferArguments& piece = m_pieces.emplace_back(m_whole).transfer;
        piece.builtInKernel = m_call.Context().BuiltIns().copyKernels[index];
        piece.workItems = {itemsPerRow, m_rows, m_slices};
        return piece;
    }

    cl_int Enqueue(cl_uint workDim, bool blocking = false) {
        m_call.Command().dispatches.assign(std::make_move_iterator(m_pieces.begin()),
                                           std::make_move_iterator(m_pieces.end()));
        m_call.Command().submitNow = blocking;
        return m_call.Context().EnqueueBuiltInKernel(m_call, workDim);
    }

private:
    CEnqueueCall& m_call;
    const CDispatchRecord m_whole;
    const uint32_t m_rows;
    const uint32_t m_slices;
    const KernelShape m_shape;
    std::deque<CDispatchRecord> m_pieces;
};

}  // namespace QUARN
