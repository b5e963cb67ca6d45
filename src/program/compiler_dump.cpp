#include "program/compiler_dump.h"

#include "instrumentation/debug_settings.h"
#include "program/device_binary.h"
#include "program/formats/container_format.h"
#include "shared/source/file.h"
#include "shared/source/host_executable.h"
#include "shared/source/stepping.h"
#include "shared/source/text.h"
#include "windows/headers/os_interface.h"

namespace QUARN {
namespace {

// The bits of the setting DumpFlags.
enum DumpFlag : uint32_t {
    kDumpSource = 0x1,
    kDumpLlvm = 0x2,
    kDumpBackEndIl = 0x4,
    kDumpDeviceBinary = 0x8,
    kDumpDebugData = 0x10,
    kDumpContainer = 0x20,
};

struct BlobKind {
    std::string_view suffix;
    DumpFlag flag;
    bool endsWithNul = false;
};

constexpr std::string_view kDeviceBinaryMagic = "AVRZ";
constexpr std::string_view kArchiveMagic = "!<arch>\n";

BlobKind Classify(ByteSpan blob) {
    const std::string_view bytes = AsText(blob);
    // Only as far as it is text: a binary may embed the markers.
    const std::string_view text = TextBeforeNul(blob);
    if (bytes.starts_with(kElfMagic)) return {".elf", kDumpContainer};
    if (Contains(text, kFrontEndIrMarker) || ContainsAny(text, kLlvmTextMarkers)) return {".ll", kDumpLlvm, true};
    if (ContainsAny(text, kBackEndIlMarkers)) return {".mexo3d", kDumpBackEndIl, true};
    if (bytes.starts_with(kDeviceBinaryMagic)) return {".bin", kDumpDeviceBinary};
    if (bytes.starts_with(kBitcodeMagic)) return {".bc", kDumpLlvm};
    if (bytes.starts_with(kArchiveMagic)) return {".a", kDumpLlvm};
    return {".cl", kDumpSource, true};
}

bool IsSelected(DumpFlag flag) { return (DebugSettingsInstance.DumpFlags & flag) != 0; }

std::string DeviceString() {
    constexpr uint32_t kFirstProduct = 13;
    constexpr std::string_view kProducts[] = {"_tev_kov7", "_rol_kov75", "_mib_kov7",
                                              "_sen_kov8", "_dap_kov8",  "_wun_kov9"};
    const CPlatformInfo& platform = OsInterfaceInstance.AdapterInfo().platform;
    const uint32_t product = static_cast<uint32_t>(platform.productFamily) - kFirstProduct;
    return std::string(product < std::size(kProducts) ? kProducts[product] : "_unknown")
        .append("_")
        .append(RevisionIdToSteppingName(platform));
}

// The file is named after the application and the device. False when the application's name is unknown.
bool WriteDump(const std::string& nameEnd, std::string_view content) {
    constexpr size_t kMaxFilePartLength = 31;

    const std::optional<std::string> executable = HostExecutableName();
    if (!executable) return false;
    WriteContentToFile(*executable + (DeviceString() + nameEnd).substr(0, kMaxFilePartLength), "wb", content);
    return true;
}

std::string Numbered(uint32_t number, std::string_view suffix) { return ("_" + std::to_string(number)).append(suffix); }

}  // namespace

void CCompilerDump::DumpCompilerBlob(ByteSpan blob) {
    if (blob.empty()) return;
    const BlobKind kind = Classify(blob);
    const uint32_t number = m_fileCounters[kind.suffix]++;
    if (!IsSelected(kind.flag)) return;

    WriteDump(Numbered(number, kind.suffix), AsText(blob.first(blob.size() - kind.endsWithNul)));
    if (kind.flag == kDumpContainer) WriteDump("_elf.txt", DumpElfAsText(blob));
}

void CCompilerDump::DumpDebugData(ByteSpan debugData) {
    if (debugData.empty() || !IsSelected(kDumpDebugData)) return;
    uint32_t& number = m_fileCounters[".dbg"];
    if (!WriteDump(Numbered(number, ".dbg"), AsText(debugData))) return;
    WriteDump(Numbered(number++, ".dbg_txt"), DumpDebugDataText(debugData));
}

}  // namespace QUARN
