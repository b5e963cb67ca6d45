// The submission capture: with the setting EnableTouchCapture, every batch goes into "Touch.bin" together with its
// lists and the memory that it uses, so that it can be replayed outside the runtime. Without the setting these
// functions do nothing. They never fail: after an error the capture just stops for good. One lock of its own guards it.
#pragma once

#include <cstdint>
#include <span>

#include "shared/source/byte_reader.h"
#include "windows/headers/kmt.h"

namespace QUARN {

enum class CaptureKind : uint32_t {
    Kernel = 0,
    ReadOnlyBuffer = 1,
    ReadWriteBuffer = 2,
    DynamicStateHeap = 6,
    Tag = 10,
};

struct CapturedResource {
    D3DKMT_HANDLE handle = 0;
    CaptureKind kind = CaptureKind::Kernel;
    bool initialize = false;  // a replay starts the resource with the data
    uint32_t alignedSize = 0;
    uint32_t size = 0;
    const void* data = nullptr;  // null when only the resource's existence is recorded
};

struct CapturedSubmission {
    ByteSpan commandBuffer;
    std::span<const D3DDDI_ALLOCATIONLIST> allocations;
    std::span<const D3DDDI_PATCHLOCATIONLIST> patches;
};

// Starts the file anew and forgets the records so far.
void TouchDumpBegin();

// Keeps a copy of the resource, as it is now, for the next submission.
void TouchDumpAddRecord(const CapturedResource& resource);

// Byte offsets, in the command buffer, of the data and of the address of the batch's last post-sync write.
void TouchSetPipeControlOffset(uint32_t offset);
void TouchSetPipeControlAddress(uint32_t offset);

// Appends the submission and the kept records to the file, and frees the records.
void TouchDumpWrite(const CapturedSubmission& submission);

// Appends the same to "Touch_bin_text.txt", for people. The records stay.
void TouchDumpWriteText(const CapturedSubmission& submission);

// For a tool that leaves its reading of each batch in "TempStateInfo.h": appends that file to "OCLStateInfo.h". Unlike
// the others, this needs no setting and tells whether it worked.
bool TouchCopyStateInfo();

}  // namespace QUARN
