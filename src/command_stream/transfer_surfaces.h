// What the built-in kernel of a transfer gets bound to its surfaces, on every stream.
#pragma once

#include <vector>

#include "command/dispatch_record.h"
#include "kernel/surface_state.h"

namespace QUARN {

enum class TransferMemory { Buffer, Image, FilledImage, Svm, Host };

struct TransferSurface {
    const KernelSurfaceBinding& binding;  // the built-in kernel's
    TransferMemory memory;
    bool isSource;
    COCLMemObject* object;  // null for SVM and host memory
    // Of the object, its mip level or the SVM allocation. Of host memory it has only the allocation, offset, size,
    // address and cache control.
    CSurfaceStateRequest request;
    // How the kernel sees an image
    uint32_t elementSize = 0;
    uint32_t extraElements = 0;
};

// The source, if the command has one, and then the destination. Nothing when the kernel has too few surfaces.
std::optional<std::vector<TransferSurface>> DescribeTransferSurfaces(const CDispatchRecord& record);

// Gives an encoded image the format and width with which the built-in kernel sees it.
void SelectTransferViewKov8(CSurfaceState state, const TransferSurface& surface);

// A format with the same bits that a fill kernel can write. The host has converted the colour to suit it.
uint32_t WritableFillFormatKov8(uint32_t format);
uint32_t WritableFillFormatKov7(uint32_t format);

}  // namespace QUARN
