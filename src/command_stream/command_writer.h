// Collects GPU commands in host memory, together with the places in them that the driver must patch. A command is a
// struct with named fields and an Encode method; whoever made the writer owns it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace QUARN {

// The dwords that an address takes in a command.
enum class AddressWidth { OneDword, TwoDwords };

// Tells the driver what a patch location holds.
enum class PatchDriverId : uint32_t {
    Address = 0,
    BaseAddress = 0xC0000,  // the offset carries the field's flags in its low bits
    LowDword = 0x200000,
    LongPlaceholder = 0x1000000,
    ShortPlaceholder = 0x2000000,
    Residency = 0x4000000,  // nothing is patched
    UpperBound = 0x8100000,
};

// One use of an allocation: it must be resident, and its address plus `offset` is patched in.
struct CResourceReference {
    uint32_t allocation = 0;
    uint32_t offset = 0;
    uint32_t size = 0;  // only feeds the batch's residency budget
    bool readOnly = false;
    PatchDriverId driverId = PatchDriverId::Address;

    bool IsPlaceholder() const {
        return driverId == PatchDriverId::LongPlaceholder || driverId == PatchDriverId::ShortPlaceholder;
    }
};

// A command's address or data: a value that the runtime knows, or an address that the driver patches over it.
struct GpuOperand {
    GpuOperand(uint64_t known = 0, std::optional<CResourceReference> patched = {}) : value(known), reference(patched) {}
    GpuOperand(const CResourceReference& patched) : reference(patched) {}

    uint64_t value = 0;
    std::optional<CResourceReference> reference;
};

enum class BatchArea { Commands, State };

struct PatchRequest {
    CResourceReference reference;
    BatchArea area = BatchArea::Commands;
    uint32_t offset = 0;  // from the start of the area
};

class CCommandWriter {
public:
    template <typename... Commands>
    void Emit(const Commands&... commands) {
        (commands.Encode(*this), ...);
    }

    // For the commands' Encode methods
    void Put(std::initializer_list<uint32_t> dwords) { m_dwords.insert(m_dwords.end(), dwords); }
    void Put32(const GpuOperand& operand) {
        if (operand.reference) m_patches.push_back({*operand.reference, BatchArea::Commands, Position()});
        m_dwords.push_back(static_cast<uint32_t>(operand.value));
    }
    void Put64(const GpuOperand& operand) {
        Put32(operand);
        m_dwords.push_back(static_cast<uint32_t>(operand.value >> 32));
    }

    void PutAddress(AddressWidth width, const GpuOperand& address) {
        width == AddressWidth::OneDword ? Put32(address) : Put64(address);
    }
    // The GPU takes a zero dword for a command that does nothing.
    void EmitNoops(uint32_t count) { m_dwords.resize(m_dwords.size() + count); }

    // Where the next command goes, from the start of the buffer that the commands are meant for.
    uint32_t Position() const { return m_origin + Bytes().size(); }
    std::span<const std::byte> Bytes() const { return std::as_bytes(std::span(m_dwords)); }
    std::span<const PatchRequest> Patches() const { return m_patches; }

    // Forgets everything but keeps the memory. The next command is meant for `origin`.
    void Restart(uint32_t origin) {
        m_origin = origin;
        m_dwords.clear();
        m_patches.clear();
    }

protected:
    std::vector<PatchRequest> m_patches;

private:
    uint32_t m_origin = 0;
    std::vector<uint32_t> m_dwords;
};

}  // namespace QUARN
