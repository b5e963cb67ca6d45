/*
 * Turns the source lines of the linked code blocks into one buffer: header, strings, directory
 * table, file table, then the records of each kernel. The records are built first, because they
 * collect the file paths from which the tables before them are made.
 */
#include "debug_data.h"

#include "program/formats/device_binary_format.h"

namespace sim::compiler {
namespace {

using namespace QUARN;

// Returns the position of the name, adding it at the end when it is new, so indexes given out
// earlier stay valid.
uint32_t Intern(std::vector<std::string>& names, const std::string& name) {
    const size_t index = std::ranges::find(names, name) - names.begin();
    if (index == names.size()) names.push_back(name);
    return index;
}

}  // namespace

Bytes WriteDebugData(const Options& options, const std::vector<Kernel>& kernels, const std::vector<CodeBlock>& code) {
    constexpr uint32_t kMaxColumn = UINT32_MAX >> DebugLineRecord::kColumnShift;

    std::vector<std::string> paths;
    Bytes records;
    for (uint32_t index = 0; const CodeBlock& block : code) {
        AppendRecord(records,
                     DebugKernelRecord{index++, 0, uint32_t(block.bytes.size()), uint32_t(block.lines.size())});
        for (const SourceLine& line : block.lines) {
            // The column shares a word with the line and sits in the upper bits. A column too
            // large for them is clamped, since the shift would drop its top bits.
            const uint32_t position = line.line | std::min(line.column, kMaxColumn) << DebugLineRecord::kColumnShift;
            AppendRecord(records, DebugLineRecord{line.address, position, Intern(paths, line.file)});
        }
    }
    // No path means that no block had a line, so the kernel records alone are dropped.
    if (paths.empty()) return {};

    std::vector<std::string> directories;
    std::string fileNames;
    Bytes fileTable;
    AppendRecord(fileTable, uint32_t(paths.size()));
    for (const std::string& path : paths) {
        // Without a slash, rfind gives npos and the sum wraps to 0, which selects the directory
        // ".". For "/a/b.cl" it is 3, giving "/a" and "b.cl".
        const size_t nameStart = path.rfind('/') + 1;
        AppendRecord(fileTable, Intern(directories, nameStart ? path.substr(0, nameStart - 1) : "."));
        fileNames += path.substr(nameStart) + '\0';
    }

    std::string strings;
    for (const std::string& directory : directories) strings += directory + '\0';
    strings += fileNames;
    for (const Kernel& kernel : kernels) strings += kernel.name + '\0';

    const uint32_t directoryCount = directories.size();
    Bytes data;
    // The sizes must follow the order and extent of the appends below. The directory table
    // consists of its count alone.
    AppendRecord(data, DebugDataHeader{.size = uint32_t(sizeof(DebugDataHeader) + strings.size() +
                                                        sizeof(directoryCount) + fileTable.size() + records.size()),
                                       .stringTableSize = uint32_t(strings.size()),
                                       .dirTableSize = sizeof(directoryCount),
                                       .fileTableSize = uint32_t(fileTable.size()),
                                       .device = options.target.family,
                                       .steppingId = options.target.stepping,
                                       .pointerSize = options.gpuPointerSize,
                                       .kernelCount = uint32_t(kernels.size()),
                                       .kernelRecordCount = uint32_t(kernels.size())});
    AppendBytes(data, AsBytes(strings));
    AppendRecord(data, directoryCount);
    AppendBytes(data, fileTable);
    AppendBytes(data, records);
    return data;
}

}  // namespace sim::compiler
