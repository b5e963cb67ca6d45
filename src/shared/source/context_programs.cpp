// The context methods for programs.

#include "program/program.h"
#include "shared/source/context.h"

namespace QUARN {

cl_program COCLContext::RegisterProgram(std::unique_ptr<COCLProgram> program) {
    const cl_program handle = m_programs.Insert(MakeHandle<cl_program>(program.get(), Handle()));
    program.release()->AttachHandle(handle);
    return handle;
}

cl_int COCLContext::CreateProgramWithSource(std::span<const char* const> strings, const size_t* lengths,
                                            cl_program& handle) {
    return Report([&] {
        auto program = std::make_unique<COCLProgram>(*this);
        CL_TRY(program->InitWithSource(strings, lengths));
        handle = RegisterProgram(std::move(program));
        return CL_SUCCESS;
    });
}

cl_int COCLContext::CreateProgramWithBinary(ByteSpan binary, PointerSizeCheck check, cl_int* binaryStatusOut,
                                            cl_program& handle) {
    cl_int binaryStatus = CL_SUCCESS;
    const cl_int code = Report([&] {
        auto program = std::make_unique<COCLProgram>(*this);
        if (IsLlvmBitcode(binary)) {
            program->InitWithIL(binary);
        } else {
            CL_TRY(program->InitWithBinary(binary, check, binaryStatus));
        }
        handle = RegisterProgram(std::move(program));
        return CL_SUCCESS;
    });
    if (binaryStatusOut) *binaryStatusOut = binaryStatus;
    return code;
}

cl_int COCLContext::CreateProgramWithBuiltInKernels(std::span<const cl_device_id> devices, const char* names,
                                                    cl_program& handle) {
    return Report([&] {
        if (!m_device.IsOnlyEntryOf(devices)) return CL_INVALID_DEVICE;
        if (!m_builtIns.motionEstimationProgram) return CL_OUT_OF_HOST_MEMORY;
        auto program = std::make_unique<COCLProgram>(*this);
        CL_TRY(program->InitWithBuiltInKernels(names, *m_builtIns.motionEstimationProgram->object));
        handle = RegisterProgram(std::move(program));
        return CL_SUCCESS;
    });
}

cl_int COCLContext::LinkProgram(const BuildArguments& arguments, std::span<const cl_program> inputs,
                                cl_program& handle) {
    CL_TRY(Report([&] {
        CL_TRY(ValidatePrograms(inputs));
        if (!arguments.devices.empty() && !m_device.IsOnlyEntryOf(arguments.devices)) return CL_INVALID_DEVICE;
        const std::string_view options = arguments.OptionText();
        CL_TRY(ValidateLinkOptionsOf(options, HasCreateLibraryOption(options)));
        // The handle is registered before the link, whose callback may use it at once.
        handle = RegisterProgram(std::make_unique<COCLProgram>(*this));
        return CL_SUCCESS;
    }));
    // A link that fails is not reported, and keeps its handle for the sake of its log.
    return handle->object->Link(arguments, inputs);
}

cl_int COCLContext::RetainProgram(cl_program program) {
    return Report([&] {
        CL_TRY(ValidatePrograms({&program, 1}));
        program->object->Retain();
        return CL_SUCCESS;
    });
}

cl_int COCLContext::ReleaseProgram(cl_program program) {
    return Report([&] {
        CL_TRY(ValidatePrograms({&program, 1}));
        program->object->Release();
        return CL_SUCCESS;
    });
}

cl_int COCLContext::BuildProgram(cl_program program, const BuildArguments& arguments) {
    return Report([&] {
        CL_TRY(ValidatePrograms({&program, 1}));
        return program->object->Build(arguments);
    });
}

cl_int COCLContext::CompileProgram(cl_program program, const BuildArguments& arguments,
                                   std::span<const cl_program> headerPrograms, const char* const* includeNames) {
    return Report([&] {
        CL_TRY(ValidatePrograms({&program, 1}));
        CL_TRY(ValidatePrograms(headerPrograms));
        std::vector<CompileHeader> headers;
        for (size_t index = 0; index < headerPrograms.size(); ++index) {
            if (!includeNames[index]) return CL_INVALID_VALUE;
            headers.push_back({headerPrograms[index]->object, includeNames[index]});
        }
        return program->object->Compile(arguments, headers);
    });
}

cl_int COCLContext::GetProgramInfo(cl_program program, cl_program_info param, const CInfoWriter& info) {
    return Report([&] {
        CL_TRY(ValidatePrograms({&program, 1}));
        return program->object->GetInfo(param, info);
    });
}

cl_int COCLContext::GetProgramBuildInfo(cl_program program, cl_device_id device, cl_program_build_info param,
                                        const CInfoWriter& info) {
    return Report([&] {
        if (device != m_device.Id()) return CL_INVALID_DEVICE;
        CL_TRY(ValidatePrograms({&program, 1}));
        return program->object->GetBuildInfo(param, info);
    });
}

}  // namespace QUARN
