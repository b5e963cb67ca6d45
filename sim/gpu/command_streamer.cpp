/*
 * Executes the commands of one batch in order against the context, the memory and the execution
 * units. Run calls Step until the batch ends, waits or faults; Step reads a header, Fetch matches
 * it against kCommands and copies the command into m_buffer, and the handler found there works on
 * m_dwords. The cursor is already past the command when its handler runs, so a jump simply
 * replaces it and a wait moves it back. Immediate post-sync writes gather in m_stamps and are made
 * before the next command that is not marked MayWait, and also when Run returns or a command
 * faults.
 */
#include "sim/gpu/command_streamer.h"

#include <algorithm>
#include <atomic>

#include "sim/gpu/fault.h"
#include "sim/gpu/walker.h"

namespace sim::gpu {
namespace {

constexpr uint32_t kDwordBytes = sizeof(uint32_t);
// Step skips every header whose bits 31 to 23 are zero before the table is searched, so a 0 from
// memory never gets as far as matching an absent entry.
constexpr uint32_t kAbsent = 0;  // a header that no command of the generation has

// Value 2 has no name here and ends in PipeControl's fault.
enum class PostSync : uint32_t { None = 0, WriteImmediate = 1, WriteTimestamp = 3 };
constexpr uint32_t kComputePipeline = 2;

constexpr bool IsNoOperation(uint32_t header) { return Bits(header, 31, 23) == 0; }

}  // namespace

// A command is known by its whole first dword, flags and length included.
struct CommandStreamer::Command {
    enum class Length { InHeader, OneDword };
    // PublishedFirst must stay the first enumerator: the PipelineSelect rows pass {} for it, which
    // gives the value zero.
    enum class Stamps { PublishedFirst, MayWait };  // may wait: it neither reads memory nor takes time

    const char* name;
    uint32_t kov7Header;
    uint32_t kov8Header;
    void (CommandStreamer::*run)();
    Stamps stamps = Stamps::PublishedFirst;
    Length length = Length::InHeader;
};

// clang-format off
const CommandStreamer::Command CommandStreamer::kCommands[] = {
    {"PipeControl",               0x7A000003, 0x7A000004, &CommandStreamer::PipeControl, Command::Stamps::MayWait},
    {"RegisterWrite",             0x11000001, 0x11000001, &CommandStreamer::RegisterWrite, Command::Stamps::MayWait},
    {"MediaFlush",                0x70040000, 0x70040000, &CommandStreamer::Ignore, Command::Stamps::MayWait},
    {"BatchEnd",                  0x05000000, 0x05000000, &CommandStreamer::BatchEnd, Command::Stamps::MayWait, Command::Length::OneDword},
    {"ArbitrationPoint",          0x02800000, 0x02800000, &CommandStreamer::Ignore, Command::Stamps::MayWait, Command::Length::OneDword},
    {"WalkerDispatch",            0x71050009, 0x7105000D, &CommandStreamer::WalkerDispatch},
    {"FrontEndState",             0x70000006, 0x70000007, &CommandStreamer::FrontEndState},
    {"ConstantDataLoad",          0x70010002, 0x70010002, &CommandStreamer::ConstantDataLoad},
    {"DescriptorLoad",            0x70020002, 0x70020002, &CommandStreamer::DescriptorLoad},
    {"MemoryAtomic",              kAbsent,    0x17892501, &CommandStreamer::AtomicIncrement},
    {"MemoryAtomic",              kAbsent,    0x17892601, &CommandStreamer::AtomicDecrement},
    {"MemoryWrite",               0x10000002, 0x10000002, &CommandStreamer::MemoryWrite},
    {"MemoryWrite",               kAbsent,    0x10200003, &CommandStreamer::MemoryWrite},
    {"RegisterLoadFromMemory",    0x14800001, 0x14800002, &CommandStreamer::RegisterLoad},
    {"RegisterStoreToMemory",     0x12000001, 0x12000002, &CommandStreamer::RegisterStore},
    {"RegisterCopy",              kAbsent,    0x15000001, &CommandStreamer::RegisterCopy},
    {"RegisterArithmetic",        kAbsent,    0x0D000003, &CommandStreamer::RegisterArithmetic},
    {"CounterReport",             0x14000001, 0x14000002, &CommandStreamer::CounterReport},
    {"SemaphoreWait",             kAbsent,    0x0E00C002, &CommandStreamer::SemaphoreWait},
    {"BatchStart",                kAbsent,    0x18800101, &CommandStreamer::BatchJump},
    {"BatchStart",                0x18C02100, kAbsent,    &CommandStreamer::BatchCall},
    {"PipelineSelect",            0x69040002, 0x69040002, &CommandStreamer::PipelineSelect, {}, Command::Length::OneDword},
    {"PipelineSelect",            kAbsent,    0x69040000, &CommandStreamer::PipelineSelect, {}, Command::Length::OneDword},
    {"StateBases",                0x61010008, 0x6101000E, &CommandStreamer::StateBases},
    {"SystemRoutinePointer",      0x61020000, 0x61020001, &CommandStreamer::CheckAddressOperand},
    {"ContextSaveBase",           0x61040000, 0x61040001, &CommandStreamer::CheckAddressOperand},
    {"ColorCalcStatePointers",    0x780E0000, 0x780E0000, &CommandStreamer::Ignore},
    {"BlendStatePointers",        0x78240000, kAbsent,    &CommandStreamer::Ignore},
    {"DepthStencilStatePointers", 0x78250000, kAbsent,    &CommandStreamer::Ignore},
};
// clang-format on

CommandStreamer::CommandStreamer(Hardware& hardware, Context& context, const Batch& batch)
    : m_hardware(hardware), m_context(context), m_memory(hardware.memory, batch.stateArea), m_mayWait(false) {
    const Address start = AddressOf(batch.commands.data());
    const uint32_t size = batch.commands.size();
    // An offset past the end is cut to the size, which leaves nothing to run.
    m_cursor = {.start = start, .position = start + std::min(batch.startOffset, size), .end = start + size};
    context.surfaceStateBase = AddressOf(batch.stateArea.data());
}

CommandStreamer::CommandStreamer(Hardware& hardware, Context& context, std::span<const std::byte> workItemCommand)
    : m_hardware(hardware), m_context(context), m_memory(hardware.memory), m_mayWait(true) {
    const Address start = AddressOf(workItemCommand.data());
    m_cursor = {.start = start, .position = start, .end = start + workItemCommand.size()};
}

bool CommandStreamer::Run() {
    // A batch that waited resumes here, with the cursor on its semaphore command, which is tried
    // again. After a jump the loop goes on even at `end`, so that Step faults there instead of
    // taking the end of the allocation for the end of the batch.
    m_waiting = false;
    while (!m_ended && !m_waiting && (m_cursor.position != m_cursor.end || m_cursor.jumpedTo)) Step();
    PublishStamps();
    return !m_waiting;
}

void CommandStreamer::Step() {
    // Fetch and the jumps change the cursor, so the fault message needs the place from before.
    const Cursor place = m_cursor;
    const char* name = "command";
    try {
        // Emptied so that a fault before Fetch does not print the dwords of the previous command.
        m_dwords = {};
        if (m_cursor.end - m_cursor.position < kDwordBytes) throw Fault("the batch has no end");
        m_buffer[0] = LoadUnaligned<uint32_t>(HostPointer(m_cursor.position));
        if (IsNoOperation(m_buffer[0])) {
            m_cursor.position += kDwordBytes;
            return;
        }
        const Command& command = Fetch();
        name = command.name;
        if (command.stamps == Command::Stamps::PublishedFirst) PublishStamps();
        (this->*command.run)();
    } catch (const Fault& fault) {
        // The commands before this one have completed, so their stamps are still made before the
        // fault leaves.
        PublishStamps();
        std::string message =
            Printed("%s at offset 0x%X of the batch at 0x%08X (", name, place.position - place.start, place.start);
        for (const uint32_t& dword : m_dwords) message += Printed(&dword == m_dwords.data() ? "%08X" : " %08X", dword);
        throw Fault(message + "): " + fault.what());
    }
}

// Reads the command whose header is in the buffer, and moves past it.
const CommandStreamer::Command& CommandStreamer::Fetch() {
    const uint32_t header = m_buffer[0];
    // Until the whole command is read, a fault shows the header alone.
    m_dwords = std::span(m_buffer).first(1);
    const Command* command =
        std::ranges::find(kCommands, header, m_context.IsKov7() ? &Command::kov7Header : &Command::kov8Header);
    if (command == std::end(kCommands)) throw Fault("unknown command");

    // The low byte holds the length less two: 0x7A000004 has 6 dwords. The header has matched a
    // table entry exactly, so the count is at most the 16 dwords of 0x6101000E, which just fill
    // m_buffer; a longer entry would need a larger kMaxCommandDwords.
    const uint32_t count = command->length == Command::Length::OneDword ? 1 : Bits(header, 7, 0) + 2;
    if (count * kDwordBytes > m_cursor.end - m_cursor.position) {
        throw Fault(Printed("%s overruns the batch", command->name));
    }
    std::memcpy(m_buffer.data(), HostPointer(m_cursor.position), count * kDwordBytes);
    m_dwords = std::span(m_buffer).first(count);
    m_cursor.position += count * kDwordBytes;
    return *command;
}

void CommandStreamer::PublishStamps() {
    if (m_stamps.empty()) return;
    m_hardware.memory.Publish(m_stamps);
    m_stamps.clear();
}

// An atomic access needs 8-byte alignment, which alignof does not give on every target.
uint64_t* CommandStreamer::Qword(Address address, const char* what) const {
    AddressSpace::RequireAligned(address, sizeof(uint64_t), what);
    return m_memory.Resolve<uint64_t>(address, what);
}

void CommandStreamer::BatchEnd() {
    // This must be decided before m_return is cleared. The end of a second-level batch only goes
    // back to its caller; without a saved place the whole run is over.
    m_ended = !m_return;
    if (m_return) m_cursor = *m_return;
    m_return.reset();
}

void CommandStreamer::BatchJump() {
    const Address start = AddressOf(Dword(m_dwords[1], "the next batch"));
    const uint32_t size = m_hardware.memory.MappedBytes(start, kDwordBytes);
    m_cursor = {.start = start, .position = start, .end = start + size, .jumpedTo = true};
}

void CommandStreamer::BatchCall() {
    // Fetch has already moved the cursor past the call, so this is where BatchEnd continues. A
    // call from within a second-level batch keeps the first saved place and so acts as a plain
    // jump: the next BatchEnd returns to the first level.
    if (!m_return) m_return = m_cursor;
    BatchJump();
}

void CommandStreamer::SemaphoreWait() {
    if (!m_mayWait) throw Fault("only the batch of a work queue may wait");
    // The wait ends on equality, not on reaching a value. Stamps gathered so far were published
    // before this command ran, so the batch cannot wait for a stamp that it still holds back
    // itself.
    m_waiting = std::atomic_ref(*Dword(m_dwords[2], "the semaphore")).load() != m_dwords[1];
    // Steps back over the whole command, so that the next Run reads it again from memory, operands
    // included.
    if (m_waiting) m_cursor.position -= m_dwords.size_bytes();
}

// Commands run one after another and there are no caches, so only the post-sync operation has an effect.
void CommandStreamer::PipeControl() {
    const PostSync operation{Bits(m_dwords[1], 15, 14)};
    if (operation == PostSync::None) return;

    uint64_t* target = Qword(m_dwords[2], "the post-sync target");
    if (operation == PostSync::WriteImmediate) {
        // The value is the last two dwords in both layouts: 3 and 4 of Kov7's five, 4 and 5 of
        // Kov8's six.
        m_stamps.push_back({AddressOf(target), LoadUnaligned<uint64_t>(m_dwords.last<2>().data())});
    } else if (operation == PostSync::WriteTimestamp) {
        std::atomic_ref(*target).store(m_hardware.clock.Ticks());
    } else {
        throw Fault("unknown post-sync operation");
    }
}

void CommandStreamer::MemoryWrite() {
    // The length of the command sets the size of the write: 0x10000002 has 4 dwords and writes
    // one, 0x10200003 has 5 and writes two.
    const auto data = m_dwords.subspan(3);
    const Address target = m_dwords[m_context.IsKov7() ? 2 : 1];
    std::memcpy(m_memory.Resolve<uint8_t>(target, "the target", data.size_bytes()), data.data(), data.size_bytes());
}

void CommandStreamer::AtomicIncrement() { ++std::atomic_ref(*Qword(m_dwords[1], "the target")); }

void CommandStreamer::AtomicDecrement() { --std::atomic_ref(*Qword(m_dwords[1], "the target")); }

void CommandStreamer::RegisterWrite() { m_context.registers.Write(RegisterOperand(1), m_dwords[2]); }

void CommandStreamer::RegisterCopy() {
    m_context.registers.Write(RegisterOperand(2), m_context.registers.Read(RegisterOperand(1)));
}

void CommandStreamer::RegisterLoad() {
    m_context.registers.Write(RegisterOperand(1), *Dword(m_dwords[2], "the source"));
}

void CommandStreamer::RegisterStore() {
    *Dword(m_dwords[2], "the target") = m_context.registers.Read(RegisterOperand(1));
}

void CommandStreamer::RegisterArithmetic() { m_context.registers.Calculate(m_dwords.subspan(1)); }

void CommandStreamer::CounterReport() {
    const uint32_t size = Registers::ReportDwords(m_context.options.generation);
    m_context.registers.WriteReport(m_context.options, m_dwords.back(),
                                    m_memory.Resolve<uint32_t>(m_dwords[1], "the report", size));
    m_hardware.sampling.NoteQueryReport(m_context, m_dwords[1], m_memory);
}

void CommandStreamer::PipelineSelect() { m_context.computePipeline = Bits(m_dwords[0], 1, 0) == kComputePipeline; }

// The bounds that follow the bases are nominal; every access is checked against the allocations instead.
void CommandStreamer::StateBases() {
    const size_t dwordsPerBase = m_context.IsKov7() ? 1 : 2;
    // Kov7 keeps the four bases in dwords 2 to 5. Kov8 gives each of them two dwords, of which the
    // first is read: 4, 6, 8 and 10. The list below must keep this order.
    size_t dword = m_context.IsKov7() ? 2 : 4;
    for (Address* base : {&m_context.surfaceStateBase, &m_context.dynamicStateBase, &m_context.indirectObjectBase,
                          &m_context.instructionBase}) {
        const bool modify = Bit(m_dwords[dword], 0);
        // Bit 0 asks for the change: 0x12345001 sets the base to 0x12345000, while 0x12345000
        // leaves the old base in place.
        if (modify) *base = BitsInPlace(m_dwords[dword], 31, 12);
        dword += dwordsPerBase;
    }
}

// Threads are never pre-empted, so the system routine and the save area go unused.
void CommandStreamer::CheckAddressOperand() { m_memory.Require(m_dwords[1], 1, "the operand"); }

void CommandStreamer::FrontEndState() {
    const Address scratch = BitsInPlace(m_dwords[1], 31, 10);
    // Zero stands for no scratch space, so there is nothing to check.
    if (scratch != 0) m_memory.Require(scratch, 1, "the scratch space");
    // The field holds the count less one: 0x00A70000 gives 168 threads.
    m_context.hardwareThreads = Bits(m_dwords[m_context.IsKov7() ? 2 : 3], 31, 16) + 1;
}

// The length may be nominal, so it is left to the walker to check as much as it reads.
MemoryBlock CommandStreamer::LoadedBlock(const char* what) const {
    // The base is added now, so a later StateBases does not move a block that is already loaded.
    const MemoryBlock block = {m_context.dynamicStateBase + m_dwords[3], Bits(m_dwords[2], 16, 0)};
    if (block.size != 0) m_memory.Require(block.start, 1, what);
    return block;
}

void CommandStreamer::DescriptorLoad() { m_context.descriptorTable = LoadedBlock("the descriptor table"); }

void CommandStreamer::ConstantDataLoad() { m_context.constantData = LoadedBlock("the constant data"); }

void CommandStreamer::WalkerDispatch() {
    const Dispatch dispatch = DecodeWalker(m_dwords, m_context, m_memory, m_hardware.code);
    m_hardware.units.Run(dispatch);

    // A fault in decoding or running skips all of this, so the counters cover only walkers that
    // got through. With 8 groups of 2 threads and 32 items each, they grow by 16 threads, 256
    // items, 8 groups and 1 walker, and the sample is taken after that.
    const uint64_t groups = dispatch.TotalGroups();
    m_context.registers.Count(Counter::HardwareThreads, groups * dispatch.threadsPerGroup);
    m_context.registers.Count(Counter::WorkItems, groups * dispatch.ItemsPerGroup());
    m_context.registers.Count(Counter::WorkGroups, groups);
    m_context.registers.Count(Counter::Walkers, 1);
    m_hardware.sampling.Sample(m_context);
}

}  // namespace sim::gpu
