// Turns the commands of one host queue into GPU commands. The queue owns its stream and calls it under its submission
// lock; the stream has no lock of its own.
#pragma once

#include <CL/cl.h>

#include <cstdint>
#include <map>
#include <memory>

namespace QUARN {

class COCLContext;
struct CCommandDescriptor;
struct CDevResource;
struct CDispatchRecord;
struct PerfConfiguration;

class COCLCommandStream {
public:
    virtual ~COCLCommandStream();
    COCLCommandStream(const COCLCommandStream&) = delete;
    COCLCommandStream& operator=(const COCLCommandStream&) = delete;

    virtual bool Init() = 0;
    // Adds the whole command to what the next flush hands to the GPU, or adds nothing of it and fails or throws.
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

    // The queue's state heap, which the submission capture stores with every batch.
    void SetCapturedHeap(const CDevResource& heap) { m_stateHeap = &heap; }

    uint32_t GetMaxInterfaceDescriptors() const { return m_maxInterfaceDescriptors; }
    uint32_t GetInterfaceDescriptorTableSize() const;
    // The bytes that the interface-descriptor tables of a state heap take, without and with the fixed states ahead.
    uint32_t GetKernelStateSize() const;
    uint32_t GetAlignedKernelStateSize() const;

    // Reads the performance-counter configuration of that number, once. False when the driver gives none.
    bool AcquirePerfConfiguration(uint32_t setNumber);

    // Reaches the application only when `code` shares a bit with the context's notification mask.
    void NotifyContext(const char* text, uint32_t code) const;

protected:
    COCLCommandStream(COCLContext& context, uint32_t maxInterfaceDescriptors);

    // The steps with which every stream begins a command; false when the command must fail.
    static bool RecordSubmitTime(const CCommandDescriptor& command);
    static bool AcquireOrReleaseSharedObjects(const CCommandDescriptor& command);
    // The number of earlier commands of this type, which tags the command's markers. Counts only while they are on.
    uint32_t CountCommandType(const CDispatchRecord& record);
    bool WritePerfConfiguration();

    COCLContext& m_context;
    const CDevResource* m_stateHeap = nullptr;

private:
    const uint32_t m_maxInterfaceDescriptors;
    // By command type, and for markers and barriers by whether they have an event.
    std::map<std::pair<cl_command_type, bool>, uint32_t> m_commandCounts;
    std::unique_ptr<PerfConfiguration> m_perfConfiguration;
    uint32_t m_writtenPerfKey = 0;
};

// The stream of a kernel-mode-driver queue, not yet initialised; null for a device that has none.
std::unique_ptr<COCLCommandStream> CreateCommandStreamForDevice(COCLContext& context);

}  // namespace QUARN
