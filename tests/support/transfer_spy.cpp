/*
 * Takes a queue's place for one command, notes the built-in kernels that it dispatches, and passes
 * it on to the real queue.
 */
#include "support/transfer_spy.h"

#include "support/api_test.h"

namespace quarn_test {

using namespace QUARN;

TransferSpy::TransferSpy(cl_command_queue queue)
    : COCLHostCommandQueue(queue->object->Context(), QueueKind::KernelModeDriver, 0, {}),
      m_queue(queue),
      m_real(HostQueueOf(queue)) {}

cl_int TransferSpy::Enqueue(CommandPtr command) {
    for (const CDispatchRecord& dispatch : command->dispatches) {
        if (const cl_kernel kernel = dispatch.transfer.builtInKernel) {
            // Noted before the command is moved away below.
            m_pieces.push_back({dispatch.transfer, InfoString(clGetKernelInfo, kernel, CL_KERNEL_FUNCTION_NAME)});
        }
    }
    m_queue->object = &m_real;
    return m_real.Enqueue(std::move(command));
}

std::vector<TransferSpy::Piece> TransferSpy::TakePieces(cl_int code) {
    // Needed when the call failed before it reached Enqueue, and done before Check, which may
    // throw.
    m_queue->object = &m_real;
    Check(code);
    return std::exchange(m_pieces, {});
}

}  // namespace quarn_test
