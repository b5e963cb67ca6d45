// Shows how a transfer is split. It stands in for a queue for the length of one enqueue, notes the pieces of the
// command and passes it on.
#pragma once

#include <string>
#include <vector>

#include "command/host_queue.h"

namespace quarn_test {

class TransferSpy final : private QUARN::COCLHostCommandQueue {
public:
    struct Piece : QUARN::TransferArguments {
        std::string kernel;
    };

    explicit TransferSpy(cl_command_queue queue);

    // `enqueue` makes one call without an event, which must succeed. A command without GPU work has no pieces.
    template <typename Call>
    std::vector<Piece> Watch(Call&& enqueue) {
        m_queue->object = this;
        return TakePieces(enqueue());
    }

private:
    std::vector<Piece> TakePieces(cl_int code);

    cl_int Enqueue(QUARN::CommandPtr command) override;
    cl_int InitSubmission() override { return CL_SUCCESS; }
    cl_int Process() override { return CL_SUCCESS; }
    cl_int Flush() override { return CL_SUCCESS; }
    bool UpdateCompleted() override { return false; }
    void SetUserEventStatus(const QUARN::COCLEvent&, cl_int) override {}
    bool NeedsSubmit() const override { return false; }
    bool IsPendingEmpty() const override { return true; }
    bool NothingInFlight() const override { return true; }
    std::vector<const QUARN::CCommandDescriptor*> Unretired() const override { return {}; }
    bool TakeFinished() override { return false; }

    const cl_command_queue m_queue;
    QUARN::COCLHostCommandQueue& m_real;
    std::vector<Piece> m_pieces;
};

}  // namespace quarn_test
