// Maps a kernel's part of the back end's listing to the program source, and marks its profile points.
// Plain functions on text.
#pragma once

#include <CL/cl_ext_zorva.h>

#include <span>
#include <string>
#include <vector>

#include "program/formats/compiler_abi.h"

namespace QUARN {

// One line of the listing. A marker line has its marker in place of the index, line and offset.
struct IlMappingRecord {
    static constexpr int32_t kNone = -1;

    int32_t index;
    uint32_t listingOffset;
    int32_t sourceLine;
    int32_t kernelDefinitionOffset;  // of "__kernel " in the source

    bool operator==(const IlMappingRecord&) const = default;
};

struct AnnotatedListing {
    std::string text;
    std::vector<IlMappingRecord> mappings;
};

struct AnnotationRequest {
    std::string_view kernelName;
    std::string_view listing;
    std::string_view source;
    const KernelProfileRecord& profile;
    cl_uint flags;  // CL_PROFILING_ANNOTATE_*
    std::span<const InstructionName> instructionNames;
};

AnnotatedListing AnnotateIlListing(const AnnotationRequest& request);

// The offset of line `number`, counted from 1; npos when the text has no such line.
size_t FindLineStart(std::string_view text, int32_t number);

}  // namespace QUARN
