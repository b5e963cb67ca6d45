// The object behind cl_program: everything that a program passes through on its way from source, IL
// or a binary to kernels. It owns itself. Its handle stays registered while the application or a
// build thread holds it; the object lives on while kernels made from it do.
//
// The program lock guards all that a build or a kernel's creation changes. It is taken after
// CompilerLock and after the context's lock, and never together with another program's.
#pragma once

#include <CL/cl.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "kernel/device_enqueue_data.h"
#include "program/build_options.h"
#include "program/build_request.h"
#include "program/device_binary.h"
#include "program/profile_records.h"
#include "shared/source/context_ref.h"
#include "shared/source/critical_section.h"
#include "shared/source/handle.h"
#include "shared/source/info_writer.h"
#include "shared/source/ref_counter.h"
#include "shared/source/unique_handle.h"

namespace QUARN {

class COCLElfBuilder;

// Only the application's kernels are kept for reuse.
enum class KernelUse { Application, Runtime, Block };

// The arguments that a build, a compile and a link share, as the application passed them.
struct BuildArguments {
    std::span<const cl_device_id> devices;
    const char* options = nullptr;
    BuildCallback callback;

    std::string_view OptionText() const { return options ? options : ""; }
};

struct CompileHeader {
    const COCLProgram* program;
    std::string_view includeName;
};

bool IsLlvmBitcode(ByteSpan binary);

// Moves the names of the block kernels out of `names`, in the order of their block indexes.
std::vector<std::string> TakeBlockKernelNames(std::vector<std::string>& names);

class COCLProgram {
public:
    // Undoes the creation of a kernel that never reached its requester.
    struct KernelDiscarder {
        void operator()(COCLKernel* kernel) const;
    };
    using NewKernel = std::unique_ptr<COCLKernel, KernelDiscarder>;

    explicit COCLProgram(COCLContext& context);
    ~COCLProgram();

    // A program gets one of these, or is linked.
    cl_int InitWithSource(std::span<const char* const> strings, const size_t* lengths);
    cl_int InitWithBinary(ByteSpan binary, PointerSizeCheck check, cl_int& binaryStatus);
    void InitWithIL(ByteSpan il);
    cl_int InitWithDeviceBinary(ByteSpan deviceBinary);
    cl_int InitWithBuiltInKernels(std::string_view names, COCLProgram& builtIn);

    // Lifetime
    // The context has registered `handle`: the application holds the first reference.
    void AttachHandle(cl_program handle);
    void Retain() { m_handleRefs.AddRef(); }
    // The application's last release waits for the build thread. May destroy the program.
    void Release();

    COCLContext& Context() const { return *m_context; }
    // Readable as long as the program lives, but valid only until the application's last release.
    cl_program Handle() const { return m_handle; }
    // With its NUL; the IL of a program made from IL; empty for any other. It never changes.
    ByteSpan GetSource() const { return m_source; }
    cl_build_status BuildStatus() const { return m_buildStatus; }
    bool IsMadeFromBuiltInKernels() const { return m_builtInSource != nullptr; }
    // Whether the application's options, or those composed for a link, contain `text`.
    bool HasOption(std::string_view text) const;
    // True when the work-groups of its kernels may be non-uniform.
    bool GetWorkGroupUniformity() const;

    cl_int GetInfo(cl_program_info param, const CInfoWriter& info);
    cl_int GetBuildInfo(cl_program_build_info param, const CInfoWriter& info) const;

    // Building. With a callback the compiler runs on a thread of its own.
    cl_int Build(const BuildArguments& arguments);
    cl_int Compile(const BuildArguments& arguments, std::span<const CompileHeader> headers);
    cl_int Link(const BuildArguments& arguments, std::span<const cl_program> inputs);
    void SetOptions(std::string_view options);

    // What the build driver reports
    void AppendBuildLog(std::string_view text);
    void SetSectionData(ByteSpan data, CodeKind form);
    void SetDebugData(ByteSpan data);
    bool HasIR() const;
    cl_int LoadDeviceBinary();
    void FinishBuild(cl_int result);

    // Kernel profiling
    // Only before the application has the handle; the records never change afterwards.
    CProfileRecords& ProfileRecords() { return m_profileRecords; }
    // The back end's input of the last build.
    std::string IlListing() const;

    // Kernels
    // Returns once no build is in progress, unless the calling thread keeps it from starting.
    void WaitForBuild() const;
    cl_int CreateKernel(std::string_view name, KernelUse use, NewKernel& kernel);
    // Makes every kernel when `capacity` is given, else only counts them.
    cl_int CreateKernelsInProgram(std::optional<cl_uint> capacity, KernelUse use, std::vector<NewKernel>& kernels,
                                  cl_uint& kernelCount);
    // The application has let go of the kernel, so it no longer keeps the program from being rebuilt.
    void UnregisterKernel(COCLKernel& kernel);
    // For a kernel whose total count has reached 0: keeps it for reuse or deletes it, and drops its
    // reference on its program, which may destroy that too.
    static void DisposeKernel(COCLKernel* kernel) noexcept;

    // For a built-in program, whose kernels enqueue nothing.
    void SkipBlockKernelSearch();

private:
    enum class Origin { Link, Source, IL, Binary };

    // What loading a device binary gives; a new build replaces it as a whole.
    struct Executable {
        std::shared_ptr<const CDeviceBinary> binary;
        std::vector<std::string> kernelNames;
        std::shared_ptr<const BlockKernelList> blockKernels;
        bool blockKernelsDone = false;

        std::optional<KernelBinaryInfo> FindKernelInfo(std::string_view name) const {
            return binary ? binary->FindKernelInfo(name) : std::nullopt;
        }
    };

    cl_int LoadWrappedBinary(ByteSpan image);
    cl_int SerializeBinary();
    cl_int DeserializeBinary(ByteSpan container);

    // The caller of these three holds the lock.
    cl_int RefuseRequest(cl_int code);
    cl_int CheckRequest(const BuildArguments& arguments);
    void BeginRequest(cl_program_binary_type binaryType);

    template <typename Prepare>
    cl_int RunRequest(const BuildCallback& callback, Prepare&& prepare);
    void UseOptions(const BuildArguments& arguments, BuildRequest& request);
    cl_int StartBuildThread(BuildRequest request);
    static unsigned __stdcall BuildThreadMain(void* job);
    std::shared_ptr<UniqueHandle> BuildThread() const;
    static void WaitForBuildThread(const std::shared_ptr<UniqueHandle>& thread);
    OptionFlags FilterOwnOptions();
    cl_int AddAsLinkInput(COCLElfBuilder& container) const;
    void ClearRegistries();

    cl_int CreateBlockKernels();
    cl_int MakeKernel(std::string_view name, KernelUse use, std::unique_ptr<COCLKernel>& kernel);
    cl_int FindReusableKernel(std::string_view name, std::unique_ptr<COCLKernel>& kernel);
    cl_int RegisterKernel(std::unique_ptr<COCLKernel> kernel, NewKernel& registered);
    void KeepReleasedKernel(std::unique_ptr<COCLKernel> kernel);

    void DropHandle();
    void DropReference();

    CContextRef m_context;
    cl_program m_handle = nullptr;
    HandleRecord<cl_program> m_unregisteredHandle;  // kernels still answer CL_KERNEL_PROGRAM with it
    CRefCounter m_handleRefs;                       // the application's, plus one for each build thread
    std::atomic<int32_t> m_totalCount = 1;          // one for the handle, plus one for each kernel

    // Fixed by the initialisation
    Origin m_origin = Origin::Link;
    PointerSizeCheck m_pointerSizeCheck = PointerSizeCheck::AsSet;
    std::vector<uint8_t> m_source;
    CodeKind m_inputForm = CodeKind::None;
    const COCLProgram* m_builtInSource = nullptr;
    CProfileRecords m_profileRecords;

    mutable CCriticalSection m_lock;
    std::atomic<cl_build_status> m_buildStatus = CL_BUILD_NONE;
    cl_program_binary_type m_binaryType = CL_PROGRAM_BINARY_TYPE_NONE;
    std::shared_ptr<UniqueHandle> m_buildThread;  // shared with whoever waits for it
    std::optional<std::string> m_options;         // nothing before the first request
    std::string m_linkCompilerOptions;
    OptionFlags m_optionFlags = 0;
    std::string m_buildLog;

    CodeKind m_irForm = CodeKind::None;
    std::vector<uint8_t> m_ir;
    std::vector<uint8_t> m_backEndInput;
    std::vector<uint8_t> m_deviceBinary;
    std::vector<uint8_t> m_debugData;
    std::vector<uint8_t> m_programBinary;  // empty when it has to be written anew

    Executable m_executable;
    std::set<COCLKernel*> m_liveKernels;  // those that have a handle
    std::map<std::string, std::unique_ptr<COCLKernel>, std::less<>> m_releasedKernels;
};

}  // namespace QUARN
