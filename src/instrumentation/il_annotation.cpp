#include "instrumentation/il_annotation.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

#include "shared/source/text.h"

namespace QUARN {
namespace {

constexpr std::string_view kLineDirective = "LINE ";
constexpr std::string_view kDirectives[] = {"VERSION_", "DCL_",  "//",     "SHADER ",
                                            "DIR ",     "FILE ", "START ", kLineDirective};

std::string_view PointKindText(uint32_t kind) {
    switch (kind) {
    case CL_PROFILE_POINT_TIMESTAMP_ZORVA: return "TIMESTAMP ";
    case CL_PROFILE_POINT_WORKGROUP_X_ID_ZORVA: return "WORKGROUP X ID ";
    case CL_PROFILE_POINT_WORKGROUP_Y_ID_ZORVA: return "WORKGROUP Y ID ";
    case CL_PROFILE_POINT_WORKGROUP_Z_ID_ZORVA: return "WORKGROUP Z ID ";
    case CL_PROFILE_POINT_EXECUTION_MASK_ZORVA: return "EXECUTION MASK ";
    case CL_PROFILE_POINT_HIT_COUNTER_ZORVA: return "HIT COUNTER ";
    default: return "UNKNOWN  ";
    }
}

bool IsInstructionLine(std::string_view line, std::span<const InstructionName> names) {
    return std::ranges::any_of(names, [&](const InstructionName& instruction) {
        const std::string_view name = instruction.name;
        const size_t start = line.find(name);
        if (start == line.npos) return false;
        const std::string_view rest = line.substr(start + name.size());
        return rest.empty() || !std::isalnum(static_cast<unsigned char>(rest.front()));
    });
}

class CAnnotator {
public:
    explicit CAnnotator(const AnnotationRequest& request) : m_request(request) {}

    AnnotatedListing Run() {
        const std::string header = std::string("SHADER ").append(m_request.kernelName);
        std::string_view rest = m_request.listing;
        bool inShader = false;
        for (size_t end; !m_returned && (end = rest.find('\n')) != rest.npos; rest.remove_prefix(end + 1)) {
            const std::string_view line = rest.substr(0, end);
            inShader = inShader || line.ends_with(header);
            if (inShader) Visit(line);
            m_result.text.append(line).push_back('\n');
        }
        m_result.text += rest;
        return std::move(m_result);
    }

private:
    // The line is copied right after this, so the text's present end is its offset.
    void Visit(std::string_view line) {
        if (const size_t start = line.find(kLineDirective); start != line.npos) {
            NoteSourceLine(line.substr(start + kLineDirective.size()));
        }
        if (Contains(line, "//{ ")) {
            MarkBlock(CL_PROFILING_MARKER_BLOCK_START_ZORVA, 0);
        } else if (Contains(line, "//} ")) {
            MarkBlock(CL_PROFILING_MARKER_BLOCK_END_ZORVA, 0);
        } else if (line.find_first_of("{}") != line.npos) {
            m_inBraces = !Contains(line, "}");
        } else if (!line.empty() && !m_inBraces && !ContainsAny(line, kDirectives) &&
                   IsInstructionLine(line, m_request.instructionNames)) {
            VisitInstruction(line);
        }
    }

    void NoteSourceLine(std::string_view number) {
        m_sourceLine = static_cast<int32_t>(std::strtoul(std::string(number).c_str(), nullptr, 0));
        const std::string_view source = m_request.source;
        const size_t lineStart = FindLineStart(source, m_sourceLine);
        const size_t definition = lineStart == source.npos ? source.npos : source.rfind("__kernel ", lineStart);
        m_kernelDefinition = definition == source.npos ? IlMappingRecord::kNone : static_cast<int32_t>(definition);
    }

    void VisitInstruction(std::string_view line) {
        if (m_request.flags & CL_PROFILING_ANNOTATE_POINTS_ZORVA) InsertProfilePoints();
        m_result.mappings.push_back({m_instruction++, m_result.text.size(),
                                     std::exchange(m_sourceLine, IlMappingRecord::kNone),
                                     std::exchange(m_kernelDefinition, IlMappingRecord::kNone)});
        m_returned = Contains(line, "RET;");
        // The end of the kernel's block is taken to be the line after the next line feed.
        if (m_returned) MarkBlock(CL_PROFILING_MARKER_BLOCK_END_ZORVA, line.size() + 2);
    }

    void InsertProfilePoints() {
        const KernelProfileRecord& profile = m_request.profile;
        for (uint32_t point = 0; point < profile.pointCount; ++point) {
            if (profile.instructionIndexes[point] != static_cast<uint32_t>(m_instruction)) continue;
            Mark(CL_PROFILING_MARKER_POINT_ZORVA, 0);
            m_result.text.append("PROFILE POINT - ").append(PointKindText(profile.pointKinds[point]));
            m_result.text.append(std::to_string(point)).push_back('\n');
        }
    }

    void MarkBlock(int32_t marker, size_t distance) {
        if (m_request.flags & CL_PROFILING_ANNOTATE_BLOCKS_ZORVA) Mark(marker, distance);
    }

    void Mark(int32_t marker, size_t distance) {
        m_result.mappings.push_back({marker, m_result.text.size() + distance, marker, marker});
    }

    const AnnotationRequest& m_request;
    AnnotatedListing m_result;
    bool m_inBraces = false;
    bool m_returned = false;
    int32_t m_instruction = 0;
    int32_t m_sourceLine = IlMappingRecord::kNone;
    int32_t m_kernelDefinition = IlMappingRecord::kNone;
};

}  // namespace

AnnotatedListing AnnotateIlListing(const AnnotationRequest& request) { return CAnnotator(request).Run(); }

size_t FindLineStart(std::string_view text, int32_t number) {
    if (number < 1) return text.npos;
    size_t start = 0;
    while (--number > 0) {
        start = text.find('\n', start);
        if (start++ == text.npos) return text.npos;
    }
    return start;
}

}  // namespace QUARN
