#include "instrumentation/kernel_profiler.h"

#include <algorithm>

#include "instrumentation/il_annotation.h"
#include "instrumentation/instrumentation_mode.h"
#include "kernel/kernel.h"
#include "memory/buffer.h"
#include "program/compiler_interface.h"
#include "program/program.h"
#include "shared/source/scope_guard.h"
#include "shared/source/status.h"
#include "windows/headers/os_interface.h"

namespace QUARN {
namespace {

static_assert(sizeof(cl_kernel_profiling_config_zorva) == 40 && sizeof(cl_profiling_journal_desc_zorva) == 24 &&
              sizeof(cl_profiling_mode_info_zorva) == 48 && sizeof(cl_kernel_profiling_info_zorva) == 24 &&
              sizeof(cl_profiling_mapping_zorva) == 20);

struct ProfilingMode {
    std::string_view name;
    uint32_t journalEntrySize = 0;  // 0 for a mode without a journal
};

constexpr ProfilingMode kModes[] = {
    {"Profiling disabled."},
    {"Kernel trace.", 32},
    {"IL profiling.", 64},
    {"ISA profiling.", 64},
    {"Aggregated IL profiling.", 96},
    {"Aggregated ISA profiling.", 96},
    {"Internal profiling mode."},
    {"Internal profiling mode."},
    {"GPGPU kernel trace.", 32},
};
constexpr ProfilingMode kInvalidMode = {"Invalid build type."};
constexpr cl_uint kModeCount = std::size(kModes);

// The answer carries the upper 24 bits of a kernel's identifier.
constexpr uint32_t kKernelIdShift = 8;

const ProfilingMode& FindMode(cl_uint index) { return index < kModeCount ? kModes[index] : kInvalidMode; }

uint32_t HashFnv1a(std::string_view text) {
    constexpr uint32_t kOffsetBasis = 2166136261;
    constexpr uint32_t kPrime = 16777619;
    uint32_t hash = kOffsetBasis;
    for (const unsigned char character : text) hash = (hash ^ character) * kPrime;
    return hash;
}

// The query's buffer is also its question. Nothing when it is missing or short, or its first word is not 0.
template <typename Record>
std::optional<Record> ReadQuestion(const CInfoWriter& info) {
    const auto question = ReadRecord<Record>(AsBytes(info.Buffer(), info.Buffer() ? info.Capacity() : 0));
    return question && question->reserved == 0 ? question : std::nullopt;
}

std::vector<char> LayOutAnnotations(const AnnotatedListing& listing, std::string_view source) {
    // One more byte ends a last source line that has no line feed.
    const size_t entriesSize = listing.mappings.size() * sizeof(cl_profiling_mapping_zorva);
    std::vector<char> buffer(entriesSize + listing.text.size() + source.size() + 1);
    char* const listingCopy = buffer.data() + entriesSize;
    char* const sourceCopy = std::ranges::copy(listing.text, listingCopy).out;
    char* const end = std::ranges::copy(source, sourceCopy).out;
    std::replace_if(
        listingCopy, end, [](char character) { return character == '\n' || character == '('; }, '\0');

    char* place = buffer.data();
    for (const IlMappingRecord& mapping : listing.mappings) {
        const size_t lineStart = FindLineStart(source, mapping.sourceLine);
        const bool hasDefinition = mapping.kernelDefinitionOffset != IlMappingRecord::kNone;
        const cl_profiling_mapping_zorva entry{
            .index = mapping.index,
            .il_line = listingCopy + mapping.listingOffset,
            .source_line_number = mapping.sourceLine,
            .source_line = lineStart == source.npos ? nullptr : sourceCopy + lineStart,
            .kernel_definition = hasDefinition ? sourceCopy + mapping.kernelDefinitionOffset : nullptr,
        };
        std::memcpy(place, &entry, sizeof(entry));
        place += sizeof(entry);
    }
    return buffer;
}

}  // namespace

cl_int CKernelProfiler::CreateProfiledProgramWithSource(cl_context context, cl_uint count, const char** strings,
                                                        const size_t* lengths, const void* configuration,
                                                        cl_uint configurationCount, cl_program& program) {
    if (!configuration || configurationCount == 0) return CL_INVALID_VALUE;
    cl_int code = CL_SUCCESS;
    const cl_program made = clCreateProgramWithSource(context, count, strings, lengths, &code);
    CL_TRY(code);

    ScopeGuard release([&] { clReleaseProgram(made); });
    CL_TRY(SetProgramProfilingConfig(*made->object, configuration, configurationCount));
    release.Dismiss();
    program = made;
    return CL_SUCCESS;
}

cl_int CKernelProfiler::SetProgramProfilingConfig(COCLProgram& program, const void* configuration, cl_uint count) {
    const auto* const reserved = static_cast<const cl_uint*>(configuration);
    if (*reserved != 0) return CL_INVALID_VALUE;

    const uint32_t sourceHash = HashFnv1a(TextBeforeNul(program.GetSource()));
    for (const auto& entry :
         std::span(reinterpret_cast<const cl_kernel_profiling_config_zorva*>(reserved + 1), count)) {
        if (entry.num_points != 0 && !entry.points) return CL_INVALID_VALUE;
        KernelProfileRecord record{
            .configuration = entry.configuration,
            .kernelId = entry.kernel_name ? sourceHash ^ HashFnv1a(entry.kernel_name) : 0,
            .pointCount = std::min(entry.num_points, KernelProfileRecord::kMaxPoints),
            .kernelName = entry.kernel_name,
        };
        for (uint32_t point = 0; point < record.pointCount; ++point) {
            record.instructionIndexes[point] = entry.points[point].instruction_index;
            record.pointKinds[point] = entry.points[point].kind;
        }
        std::ranges::copy(entry.compiler_words, record.passThrough);
        program.ProfileRecords().Add(record);
    }
    return CL_SUCCESS;
}

cl_int CKernelProfiler::CreateProfilingJournal(cl_context context, const cl_profiling_journal_desc_zorva* descriptor) {
    if (!descriptor || descriptor->reserved != 0 || !descriptor->journal || !descriptor->counter) {
        return CL_INVALID_VALUE;
    }
    const uint32_t entrySize = FindMode(descriptor->mode).journalEntrySize;
    if (entrySize == 0) return CL_INVALID_VALUE;
    const uint64_t size = uint64_t{descriptor->num_entries} * entrySize;
    if (!FitsIn32Bits(size)) return CL_INVALID_BUFFER_SIZE;

    cl_int code = CL_SUCCESS;
    const cl_mem journal = clCreateBuffer(context, CL_MEM_READ_WRITE, static_cast<size_t>(size), nullptr, &code);
    CL_TRY(code);
    const cl_mem counter = clCreateBuffer(context, CL_MEM_READ_WRITE, sizeof(cl_uint), nullptr, &code);
    if (code != CL_SUCCESS) {
        clReleaseMemObject(journal);
        return code;
    }
    static_cast<COCLBuffer*>(journal->object)->MarkStructured();
    *descriptor->journal = journal;
    *descriptor->counter = counter;
    return CL_SUCCESS;
}

cl_int CKernelProfiler::GetProfilingModeCount(const CInfoWriter& info) { return info.Write<cl_uint>(kModeCount); }

cl_int CKernelProfiler::GetProfilingModeInfo(const CInfoWriter& info) {
    auto record = ReadQuestion<cl_profiling_mode_info_zorva>(info);
    InstrumentationMode state{};
    // A negative index is the driver's to judge.
    if (!record || record->mode >= static_cast<cl_int>(kModeCount) ||
        !OsInterfaceInstance.GetInstrumentationMode(record->mode, state)) {
        return CL_INVALID_VALUE;
    }
    const std::string_view name = FindMode(record->mode).name;
    record->name_length = name.size();
    record->name = name.data();
    record->state = state;
    CL_TRY(info.Write<cl_profiling_mode_info_zorva>(*record));
    return record->mode < 0 ? CL_INVALID_VALUE : CL_SUCCESS;
}

cl_int CKernelProfiler::GetKernelProfilingInfo(const COCLKernel& kernel, KernelProfilingInfo& kernelInfo,
                                               const CInfoWriter& info) {
    const auto question = ReadQuestion<cl_kernel_profiling_info_zorva>(info);
    if (!question) return CL_INVALID_VALUE;
    info.WriteWith(sizeof(*question), [](void*) {});  // the size is told even when the rest fails

    LoadInstructionNames();
    const CScopedLock lock(m_lock);
    if (kernelInfo.annotations.empty()) CL_TRY(BuildKernelProfilingInfo(kernel, question->flags, kernelInfo));
    return info.Write<cl_kernel_profiling_info_zorva>(kernelInfo.answer);
}

// The compiler is not asked under the lock, which is a leaf: CompilerLock comes before it.
void CKernelProfiler::LoadInstructionNames() {
    if (const CScopedLock lock(m_lock); !m_instructionNames.empty()) return;
    std::vector<InstructionName> names = CompilerInterfaceInstance->GetBackEndTable();
    const CScopedLock lock(m_lock);
    m_instructionNames = std::move(names);
}

cl_int CKernelProfiler::BuildKernelProfilingInfo(const COCLKernel& kernel, cl_uint flags,
                                                 KernelProfilingInfo& kernelInfo) const {
    COCLProgram& program = kernel.Program();
    const KernelProfileRecord* profile = program.ProfileRecords().FindKernelRecord(kernel.GetName());
    const std::string listing = program.IlListing();
    if (!profile || listing.empty()) return CL_INVALID_KERNEL;

    const std::string_view source = TextBeforeNul(program.GetSource());
    const AnnotatedListing annotated =
        AnnotateIlListing({kernel.GetName(), listing, source, *profile, flags, m_instructionNames});
    kernelInfo.annotations = LayOutAnnotations(annotated, source);
    kernelInfo.answer = {
        .kernel_id = profile->kernelId >> kKernelIdShift,
        .flags = flags,
        .size = kernelInfo.annotations.size() - 1,
        .num_mappings = annotated.mappings.size(),
        .mappings = reinterpret_cast<const cl_profiling_mapping_zorva*>(kernelInfo.annotations.data()),
    };
    return CL_SUCCESS;
}

}  // namespace QUARN
