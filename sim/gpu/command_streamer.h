// Runs one batch on the GPU's thread. Each command is read from memory at the moment it runs, because commands and
// kernels write the operands of later commands.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "sim/gpu/code_cache.h"
#include "sim/gpu/context.h"
#include "sim/gpu/memory_map.h"
#include "sim/gpu/sampling_unit.h"
#include "sim/gpu/unit_pool.h"

namespace sim::gpu {

// What all contexts share.
struct Hardware {
    explicit Hardware(uint64_t ticksPerSecond) : clock(ticksPerSecond) {}

    Clock clock;
    MemoryMap memory;
    CodeCache code;
    UnitPool units;
    SamplingUnit sampling;
};

class CommandStreamer {
public:
    // A batch from the driver.
    CommandStreamer(Hardware& hardware, Context& context, const Batch& batch);
    // The command of a work item, which jumps to its batch. Only such a batch may wait for a semaphore.
    CommandStreamer(Hardware& hardware, Context& context, std::span<const std::byte> workItemCommand);

    // Returns false when the batch waits for a semaphore; call it again later. A Fault names the command and its place.
    bool Run();

private:
    struct Command;

    // A place in a sequence of commands.
    struct Cursor {
        Address start;
        Address position;
        Address end;
        bool jumpedTo;  // then `end` is only the end of the allocation, and a BatchEnd must come first
    };

    static constexpr size_t kMaxCommandDwords = 16;
    static const Command kCommands[];

    void Step();
    const Command& Fetch();
    void PublishStamps();
    uint32_t* Dword(Address address, const char* what) const { return m_memory.Resolve<uint32_t>(address, what); }
    uint64_t* Qword(Address address, const char* what) const;
    MemoryBlock LoadedBlock(const char* what) const;
    uint32_t RegisterOperand(size_t dword) const { return BitsInPlace(m_dwords[dword], 22, 2); }

    void Ignore() {}
    void BatchEnd();
    void BatchJump();
    void BatchCall();
    void SemaphoreWait();
    void PipeControl();
    void MemoryWrite();
    void AtomicIncrement();
    void AtomicDecrement();
    void RegisterWrite();
    void RegisterCopy();
    void RegisterLoad();
    void RegisterStore();
    void RegisterArithmetic();
    void CounterReport();
    void PipelineSelect();
    void StateBases();
    void CheckAddressOperand();
    void FrontEndState();
    void DescriptorLoad();
    void ConstantDataLoad();
    void WalkerDispatch();

    Hardware& m_hardware;
    Context& m_context;
    const AddressSpace m_memory;
    const bool m_mayWait;

    Cursor m_cursor;
    std::optional<Cursor> m_return;  // from a second-level batch
    bool m_ended = false;
    bool m_waiting = false;

    std::array<uint32_t, kMaxCommandDwords> m_buffer;
    std::span<const uint32_t> m_dwords;  // of the running command

    // Whoever sees a stamp may free or reuse the commands behind it, so a run of post-sync writes is read to its end
    // before any of them is made.
    std::vector<QwordStore> m_stamps;
};

}  // namespace sim::gpu
