// Turns the commands of one host queue into GPU commands. The queue owns its stream and calls it under its submission
// lock; the stream has no lock of its own.
#pragma once

#include <CL/cl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace QUARN {

class COCLContext;
class COCLDevice;
struct CCommandDescriptor;
struct CDispatchRecord;
struct CSyncObjectRecord;

class COCLCommandStream {
public:
    virtual ~COCLCommandStream();
    COCLCommandStream(const COCLCommandStream&) = delete;
    COCLCommandStream& operator=(const COCLCommandStream&) = delete;

    virtual bool Init() = 0;
    // Adds the whole command to what the next flush hands to the GPU, or fails and adds nothing of it.
    virtual bool SubmitCommand(CCommandDescriptor& command) = 0;
    virtual bool FlushBatch() = 0;

    // The four below concern streams that submit through a kernel-mode context. Such a stream also flushes by itself,
    // ahead of a command that cannot join the batch, and keeps the batch when a flush fails.
    virtual bool IsBatchEmpty() const { return true; }
    // Forgets the commands that have not been flushed.
    virtual void DiscardBatch() {}
    // The number of batches that the driver has accepted.
    virtual uint64_t SubmissionCount() const { return 0; }
    virtual uint32_t GetKmdContextHandle() const { return 0; }

    uint32_t GetMaxInterfaceDescriptors() const { return m_maxInterfaceDescriptors; }
    uint32_t GetInterfaceDescriptorTableSize() const;
    // The bytes at the start of a state heap: the fixed states, then eight interface-descriptor tables.
    uint32_t GetAlignedKernelStateSize() const;

    // Reads the performance-counter configuration of that number, once. False when the driver gives none.
    bool AcquirePerfConfiguration(uint32_t setNumber);

protected:
    COCLCommandStream(COCLContext& context, uint32_t maxInterfaceDescriptors);

    COCLContext& m_context;

private:
    const uint32_t m_maxInterfaceDescriptors;
};

// The stream of a kernel-mode-driver queue, not yet initialised; null for a device that has none.
std::unique_ptr<COCLCommandStream> CreateCommandStreamForDevice(COCLContext& context);

}  // namespace QUARN
