// Building, compiling and linking, and the kernels that come of it.

#include <CL/cl_ext_zorva.h>

#include <atomic>
#include <functional>
#include <future>

#include "shared/source/text.h"
#include "sim/driver/control.h"
#include "sim/win32/control.h"
#include "support/creation.h"
#include "support/events.h"
#include "support/programs.h"

namespace quarn_test {
namespace {

using QUARN::Contains;

// What a build from source adds to the log. As logs grow with each build, the tests count the
// builds that really ran by how often this text appears.
const std::string kBuildSteps = "fcl build 1 succeeded.\nfcl build 2 succeeded.\nbcl build succeeded.\n";

// A build's callback as a function object.
class Callback {
public:
    explicit Callback(std::function<void(cl_program)> body = [](cl_program) {}) : m_body(std::move(body)) {}

    // The order matters: done is set last and is atomic, so whoever has seen it may read the
    // thread and whatever the body wrote without a lock.
    static void CL_CALLBACK Run(cl_program program, void* self) {
        Callback& callback = *static_cast<Callback*>(self);
        callback.thread = std::this_thread::get_id();
        callback.m_body(program);
        callback.done = true;
    }

    // Hands over its own address as the user data, so the object must stay alive and in place
    // until the callback has run.
    cl_int Build(cl_program program, const char* options = "") {
        return clBuildProgram(program, 0, nullptr, options, Run, this);
    }
    // True means that the body has finished. The thread that ran it may still be on its way out,
    // so a test that counts threads must wait for that separately.
    bool Wait() const {
        return Eventually([&] { return done.load(); });
    }

    std::thread::id thread;
    std::atomic<bool> done = false;

private:
    std::function<void(cl_program)> m_body;
};

class ProgramTest : public ApiTest {
protected:
    Owned<cl_program> Compiled(const std::string& source, const char* options = "") const {
        Owned<cl_program> program = MakeProgram(source);
        Check(Compile(program, options));
        return program;
    }
};

TEST_F(ProgramTest, AnswersBeforeAndAfterItsBuild) {
    const char* strings[] = {"kernel void a() {}", "kernel void bc() {}, and more"};
    // A length of 0 means that the string ends at its NUL. The 19 covers "kernel void bc() {}" and
    // leaves out ", and more".
    const size_t lengths[] = {0, 19};
    const Owned<cl_program> program(clCreateProgramWithSource(context, 2, strings, lengths, nullptr));
    // The size includes the terminating NUL, so it tells no options at all, 0, from empty options,
    // 1.
    const auto buildInfoSize = [&](cl_program_build_info param) {
        return InfoArray<char>(clGetProgramBuildInfo, program, device, param).size();
    };

    EXPECT_EQ(InfoString(clGetProgramInfo, program, CL_PROGRAM_SOURCE), "kernel void a() {}kernel void bc() {}");
    EXPECT_EQ(Info<cl_context>(clGetProgramInfo, program, CL_PROGRAM_CONTEXT), context.Get());
    EXPECT_EQ(Info<cl_device_id>(clGetProgramInfo, program, CL_PROGRAM_DEVICES), device);
    EXPECT_EQ(BuildStatus(program), CL_BUILD_NONE);
    EXPECT_EQ(buildInfoSize(CL_PROGRAM_BUILD_OPTIONS), 0u);
    EXPECT_EQ(buildInfoSize(CL_PROGRAM_BUILD_LOG), 0u);
    EXPECT_EQ(Info<size_t>(clGetProgramInfo, program, CL_PROGRAM_BINARY_SIZES), 0u);
    // The entry is first any non-null pointer, since it names the place for the binary. With no
    // binary to copy, the query sets it to null. The same query is then refused, because the entry
    // no longer names a place.
    void* entry = &entry;
    EXPECT_CL(clGetProgramInfo(program, CL_PROGRAM_BINARIES, sizeof(entry), &entry, nullptr));
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(clGetProgramInfo(program, CL_PROGRAM_BINARIES, sizeof(entry), &entry, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(clGetProgramInfo(program, CL_PROGRAM_NUM_KERNELS, 0, nullptr, nullptr), CL_INVALID_PROGRAM_EXECUTABLE);
    EXPECT_EQ(TryCreateKernel(program, "a"), CL_INVALID_PROGRAM_EXECUTABLE);

    ASSERT_CL(Build(program, nullptr));
    EXPECT_EQ(BuildStatus(program), CL_BUILD_SUCCESS);
    EXPECT_EQ(BinaryType(program), cl_uint{CL_PROGRAM_BINARY_TYPE_EXECUTABLE});
    EXPECT_EQ(BuildLog(program), kBuildSteps);
    EXPECT_EQ(buildInfoSize(CL_PROGRAM_BUILD_OPTIONS), 1u);
    EXPECT_EQ(KernelNames(program), "a;bc");
    // The name "b" is the start of "bc", so names must be compared whole.
    EXPECT_EQ(TryCreateKernel(program, "b"), CL_INVALID_KERNEL_NAME);
    EXPECT_EQ(clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_GLOBAL_VARIABLE_TOTAL_SIZE, 0, nullptr, nullptr),
              SupportsOpenCL20() ? CL_SUCCESS : CL_INVALID_VALUE);

    const Owned<cl_kernel> kernel = MakeKernel(program, "a");
    EXPECT_EQ(Info<cl_uint>(clGetProgramInfo, program, CL_PROGRAM_REFERENCE_COUNT), 1u) << "kernels do not count";
}

TEST_F(ProgramTest, EntriesCheckTheirArguments) {
    const Owned<cl_program> program = MakeProgram(kStoreSource);
    const cl_device_id devices[] = {device, device};
    const char* strings[] = {"", nullptr};
    // A live handle of another type, which shows that the entries check the kind of object and not
    // just for null.
    const cl_program notAProgram = reinterpret_cast<cl_program>(queue.Get());

    EXPECT_EQ(CodeOf(clCreateProgramWithSource, context, 2, &strings[0], nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(CodeOf(clCreateProgramWithBinary, nullptr, 0, nullptr, nullptr, nullptr, nullptr), CL_INVALID_CONTEXT);
    EXPECT_EQ(CodeOf(clCreateProgramWithBinary, context, 2, devices, nullptr, nullptr, nullptr), CL_INVALID_DEVICE);
    EXPECT_EQ(CodeOf(clCreateProgramWithBinary, context, 1, devices, nullptr, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(CodeOf(clCreateProgramWithBuiltInKernels, context, 2, devices, ""), CL_INVALID_DEVICE);
    // The next three calls fix the order of checks: a missing name, then a name that is too long,
    // are reported before the bad program is looked at.
    EXPECT_EQ(CodeOf(clCreateKernel, nullptr, nullptr), CL_INVALID_VALUE);
    EXPECT_EQ(CodeOf(clCreateKernel, nullptr, std::string(1024, 'k').c_str()), CL_INVALID_KERNEL_NAME);
    EXPECT_EQ(CodeOf(clCreateKernel, notAProgram, "store"), CL_INVALID_PROGRAM);
    EXPECT_FALSE(Link(context, {}, "", CL_INVALID_VALUE));
    EXPECT_FALSE(Link(context, {program, notAProgram}, "", CL_INVALID_PROGRAM));
    EXPECT_FALSE(Link(context, {program}, "-create-library -cl-fast-relaxed-math", CL_INVALID_LINKER_OPTIONS));
    EXPECT_EQ(clBuildProgram(program, 1, nullptr, "", nullptr, nullptr), CL_INVALID_VALUE);
    // User data without a callback to receive it is refused.
    EXPECT_EQ(clBuildProgram(program, 0, nullptr, "", nullptr, &context), CL_INVALID_VALUE);
    EXPECT_EQ(clGetProgramBuildInfo(notAProgram, nullptr, CL_PROGRAM_BUILD_LOG, 0, nullptr, nullptr),
              CL_INVALID_DEVICE);
    EXPECT_EQ(clUnloadPlatformCompiler(nullptr), CL_INVALID_PLATFORM);
    EXPECT_CL(clUnloadPlatformCompiler(Platform()));

    const auto compileWith = [&](cl_program header, const char* name) {
        return clCompileProgram(program, 0, nullptr, "", 1, &header, &name, nullptr, nullptr);
    };
    EXPECT_EQ(compileWith(nullptr, "a.h"), CL_INVALID_PROGRAM);
    EXPECT_EQ(compileWith(notAProgram, "a.h"), CL_INVALID_PROGRAM);
    EXPECT_EQ(compileWith(program, nullptr), CL_INVALID_VALUE);
    // The refusals so far must not have touched the status. The bad device list below is
    // different: it marks the program as failed, and a good build afterwards must still work.
    EXPECT_EQ(BuildStatus(program), CL_BUILD_NONE);

    EXPECT_EQ(clBuildProgram(program, 2, devices, "", nullptr, nullptr), CL_INVALID_DEVICE);
    EXPECT_EQ(BuildStatus(program), CL_BUILD_ERROR);
    EXPECT_EQ(Compile(program, "-bogus"), CL_INVALID_COMPILER_OPTIONS);
    EXPECT_EQ(Build(program, "-bogus"), CL_INVALID_BUILD_OPTIONS);
    EXPECT_CL(clBuildProgram(program, 1, devices, "", nullptr, nullptr));
}

TEST_F(ProgramTest, ASyntaxErrorFailsEveryAttemptAndIsInTheLog) {
    const Owned<cl_program> program = MakeProgram("kernel void k() {\n  int a = 1\n}");
    EXPECT_EQ(Build(program), CL_BUILD_PROGRAM_FAILURE);
    // The failed build reports to the context once. Taking the notifications also empties the
    // list.
    EXPECT_EQ(TakeNotifications().size(), 1u);
    const std::string log = BuildLog(program);
    EXPECT_TRUE(Contains(log, ":2:") && Contains(log, "expected ';'")) << log;
    EXPECT_EQ(BuildStatus(program), CL_BUILD_ERROR);

    EXPECT_EQ(Build(program), CL_BUILD_PROGRAM_FAILURE);
    // The failed build is not remembered as done, so the same call compiles again and appends the
    // same errors to the log.
    EXPECT_EQ(BuildLog(program), log + log);
    EXPECT_EQ(Compile(program), CL_COMPILE_PROGRAM_FAILURE);
}

TEST_F(ProgramTest, OnlyARepeatedSuccessfulBuildIsSkipped) {
    const Owned<cl_program> program = Compiled(kStoreSource, "-DVALUE=2");
    // The compile before had the same options, but it made an object and no executable, so this
    // build must not be skipped.
    ASSERT_CL(Build(program, "-DVALUE=2"));
    EXPECT_EQ(RunStore(*this, program), 2);

    const std::string log = BuildLog(program);
    Callback callback;
    ASSERT_CL(callback.Build(program, "-DVALUE=2"));
    // No wait is needed: a skipped build calls back before it returns, and the unchanged log shows
    // that nothing was compiled.
    EXPECT_TRUE(callback.done);
    EXPECT_EQ(BuildLog(program), log);

    ASSERT_CL(Build(program, "-DVALUE=3"));
    EXPECT_EQ(RunStore(*this, program), 3);
    ASSERT_CL(Build(program, nullptr));
    ASSERT_CL(Build(program, nullptr));
    // Three more builds ran: the one with VALUE=3 and both with null options. Null options are not
    // taken as a repeat, even directly after one another.
    EXPECT_EQ(BuildLog(program), log + kBuildSteps + kBuildSteps + kBuildSteps);

    const Owned<cl_kernel> kernel = MakeKernel(program, "store");
    // A living kernel forbids a rebuild. The refusal must leave the status of the good build
    // alone.
    EXPECT_EQ(Build(program, "-DVALUE=4"), CL_INVALID_OPERATION);
    EXPECT_EQ(BuildStatus(program), CL_BUILD_SUCCESS);
}

TEST_F(ProgramTest, CompilesWithHeadersAndLinksThroughALibrary) {
    const Owned<cl_program> main = MakeProgram(R"(
        #include "twice.h"
        #include "dir/value.h"
        kernel void store(global int* out) { *out = twice(VALUE); })");
    const Owned<cl_program> declaration = MakeProgram("int twice(int);");
    const Owned<cl_program> object = Compiled("int twice(int x) { return 2 * x; }", "-D UNUSED");
    const Owned<cl_program> library = Link(context, {object}, "-create-library");
    EXPECT_EQ(BinaryType(object), cl_uint{CL_PROGRAM_BINARY_TYPE_COMPILED_OBJECT});
    EXPECT_EQ(BinaryType(library), cl_uint{CL_PROGRAM_BINARY_TYPE_LIBRARY});
    // The space after "-D" parts it from its name. The log reports that word as ignored, and the
    // compile succeeds all the same.
    EXPECT_TRUE(Contains(BuildLog(object), "Warning - Ignoring option: UNUSED\n"));

    // The same options with another header must give other code.
    for (const int value : {4, 5}) {
        const Owned<cl_program> definition = MakeProgram("#define VALUE " + std::to_string(value));
        const cl_program headers[] = {declaration, definition};
        const char* names[] = {"twice.h", "dir/value.h"};
        ASSERT_CL(clCompileProgram(main, 0, nullptr, "", 2, headers, names, nullptr, nullptr));
        // The library doubles what the header defines, so the rounds give 8 and 10. Code kept from
        // the first round would give 8 twice.
        EXPECT_EQ(RunStore(*this, Link(context, {main, library})), 2 * value);
    }

    const Owned<cl_program> linked = Link(context, {main, library});
    // A linked program has no source, so new options cannot be honoured and it keeps its code. The
    // value 10 comes from the last round of the loop.
    EXPECT_EQ(Build(linked, "-w"), CL_INVALID_OPERATION);
    EXPECT_EQ(Compile(linked, "-w"), CL_INVALID_OPERATION);
    EXPECT_EQ(RunStore(*this, linked), 10);

    const char* name = "linked.h";
    EXPECT_EQ(clCompileProgram(main, 0, nullptr, "", 1, linked.List(), &name, nullptr, nullptr), CL_INVALID_PROGRAM);
}

TEST_F(ProgramTest, ALinkMakesALibraryWhereverItsOptionsSayCreateLibrary) {
    const Owned<cl_program> object = Compiled("int twice(int x) { return 2 * x; }");
    // The context checks these by the rules of an executable, as they lack the option "-create-library".
    const Owned<cl_program> library = Link(context, {object}, "-dump-opt-llvm=create-library");
    EXPECT_EQ(BinaryType(library), cl_uint{CL_PROGRAM_BINARY_TYPE_LIBRARY});
    const Owned<cl_program> refused =
        Link(context, {object}, "-dump-opt-llvm=create-library -cl-fast-relaxed-math", CL_INVALID_LINKER_OPTIONS);
    // With a plain "-create-library" the same option is refused before a program exists. Here the
    // context's check lets it pass, so the refusal comes later and leaves a program with an error
    // status.
    ASSERT_TRUE(refused);
    EXPECT_EQ(BuildStatus(refused), CL_BUILD_ERROR);
}

TEST_F(ProgramTest, AFailedLinkKeepsItsHandleAndIsNotReported) {
    const Owned<cl_program> caller = Compiled("int absent(void); kernel void k(global int* o) { *o = absent(); }");
    const Owned<cl_program> unresolved = Link(context, {caller}, "", CL_LINK_PROGRAM_FAILURE);
    EXPECT_TRUE(Contains(BuildLog(unresolved), "absent"));
    EXPECT_EQ(BuildStatus(unresolved), CL_BUILD_ERROR);

    // The second program was never compiled, so it holds no object that a link could use.
    EXPECT_EQ(BuildStatus(Link(context, {caller, MakeProgram(kStoreSource)}, "", CL_INVALID_OPERATION)),
              CL_BUILD_ERROR);
    EXPECT_TRUE(TakeNotifications().empty());
}

TEST_F(ProgramTest, ABuildWithACallbackRunsOnItsOwnThread) {
    const Owned<cl_program> blocker = MakeProgram(kStoreSource);
    const Owned<cl_program> program = MakeProgram(kStoreSource);
    std::promise<void> entered, resume;
    cl_int ownKernel = 1, waitingKernel = 1;
    // Tells the test that it has the compiler, then holds it until told to go on. After that it
    // tries a kernel of its own finished program and one of a program whose build waits for this
    // very callback.
    Callback blocking([&](cl_program built) {
        entered.set_value();
        resume.get_future().wait();
        ownKernel = TryCreateKernel(built, "store");
        waitingKernel = TryCreateKernel(program, "store");
    });
    ASSERT_CL(blocking.Build(blocker));
    entered.get_future().wait();

    // The first callback keeps the compiler, so this build stays in progress.
    Callback callback;
    ASSERT_CL(callback.Build(program, "-DVALUE=7"));
    EXPECT_EQ(BuildStatus(program), CL_BUILD_IN_PROGRESS);
    EXPECT_EQ(Build(program), CL_INVALID_OPERATION);
    const cl_device_id noDevice = nullptr;
    // A bad device list marks an idle program as failed. While a build is in progress the status
    // belongs to that build and must stay as it is.
    EXPECT_EQ(clBuildProgram(program, 1, &noDevice, "", nullptr, nullptr), CL_INVALID_DEVICE);
    EXPECT_EQ(BuildStatus(program), CL_BUILD_IN_PROGRESS);

    // A thread that waits for that build must not keep the first callback from making kernels.
    const int sleepers = sim::win32::CountTimedWaiters();
    auto result = std::async(std::launch::async, [&] { return RunStore(*this, program); });
    EXPECT_TRUE(Eventually([&] { return sim::win32::CountTimedWaiters() > sleepers; }));
    resume.set_value();
    while (BuildStatus(program) == CL_BUILD_IN_PROGRESS) {
        // The log can be read while it grows.
        char log[256]{};
        EXPECT_CL(clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_LOG, sizeof(log), log, nullptr));
        EXPECT_TRUE(kBuildSteps.starts_with(log));
        std::this_thread::yield();
    }

    EXPECT_EQ(result.get(), 7);
    // Both callbacks use locals of this test, so they must have ended before it returns.
    ASSERT_TRUE(blocking.Wait() && callback.Wait());
    EXPECT_NE(callback.thread, std::this_thread::get_id());
    EXPECT_EQ(ownKernel, CL_SUCCESS);
    // The build needs the compiler that this callback holds, so a wait here would block itself.
    // The entry must refuse at once, whereas the other thread may wait and gets its 7.
    EXPECT_EQ(waitingKernel, CL_INVALID_PROGRAM_EXECUTABLE) << "waiting would never end";
}

TEST_F(ProgramTest, ACallbackCanCreateObjectsWhileABinaryWaitsForItsRebuild) {
    using sim::driver::Call;
    using sim::driver::CountCalls;
    // The table gets its allocation before the load finds the kernel damaged, which shows that the load has begun.
    const Bytes binary = BinaryOf(BuildProgram(R"(
        constant int table[] = {4, 5, 6};
        kernel void store(global int* out) { *out = table[*out + 2]; })"));
    Bytes code = SectionOf(binary, QUARN::ElfSectionType::DeviceBinary);
    // The last byte lies in the kernel's data, so its checksum no longer holds. The IR packed
    // beside it stays whole, which lets the load fall back on a rebuild.
    code.back() ^= 1;
    const Bytes ir = SectionOf(binary, QUARN::ElfSectionType::Bitcode);
    const Bytes damaged =
        MakeContainer(QUARN::ElfFileType::Executable,
                      {{QUARN::ElfSectionType::Bitcode, "", ir}, {QUARN::ElfSectionType::DeviceBinary, "", code}});

    std::future<LoadedProgram> loaded;
    // Runs while its build keeps the compiler. The load on the other thread soon needs that
    // compiler and has to wait. If it kept a lock of the context meanwhile, MakeBuffer would wait
    // for the load and neither would end.
    Callback callback([&](cl_program) {
        const uint64_t allocations = CountCalls(Call::CreateAllocation);
        loaded = std::async(std::launch::async, [&] { return Load(context, damaged); });
        EXPECT_TRUE(Eventually([&] { return CountCalls(Call::CreateAllocation) > allocations; }));
        MakeBuffer(64);
    });
    const Owned<cl_program> blocker = MakeProgram(kStoreSource);
    ASSERT_CL(callback.Build(blocker));
    // The callback fills the future, so the test must not touch it before the callback is done.
    ASSERT_TRUE(callback.Wait());
    // RunStore starts the value at -1, so the kernel reads table[1], which is 5.
    EXPECT_EQ(RunStore(*this, loaded.get().program), 5);
}

TEST_F(ProgramTest, TheLastReleaseWaitsForTheCallback) {
    std::future<cl_int> kernelCode;
    bool madeWhileReleased = false;
    Callback callback([&](cl_program built) {
        // The release has dropped the count, and now waits for this thread.
        EXPECT_TRUE(
            Eventually([&] { return Info<cl_uint>(clGetProgramInfo, built, CL_PROGRAM_REFERENCE_COUNT) == 0; }));
        // Another thread makes the kernel while the release waits for this callback. The time
        // limit turns a deadlock into a failed check instead of a test that never ends.
        kernelCode = std::async(std::launch::async, [built] { return TryCreateKernel(built, "store"); });
        madeWhileReleased = kernelCode.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    });
    // The temporary holds the last reference and goes at the end of this statement. Its release
    // returns after the callback, so done can be checked without a wait.
    ASSERT_CL(callback.Build(MakeProgram(kStoreSource)));
    EXPECT_TRUE(callback.done);
    EXPECT_TRUE(madeWhileReleased) << "the waiting release kept others from making kernels";
    EXPECT_EQ(kernelCode.get(), CL_SUCCESS);
}

TEST_F(ProgramTest, TheLastReleaseWaitsForAKernelThatIsBeingMade) {
    using sim::driver::Call;
    // Each thread has its own flag, so the interceptor stops the maker's allocations and lets
    // other threads pass. The exchange clears it, so just the first allocation is held.
    static thread_local bool isMaker = false;
    std::promise<void> entered, resume;
    std::shared_future<void> resumed = resume.get_future().share();
    sim::driver::Intercept([&](Call call, void*, const sim::driver::Proceed& proceed) {
        // The kernel's instruction heap, allocated while the kernel is being made.
        if (call == Call::CreateAllocation && std::exchange(isMaker, false)) {
            entered.set_value();
            resumed.wait();
        }
        return proceed();
    });
    // Detached, so that the test itself can make the last release, on a thread of its own.
    const cl_program program = BuildProgram(kStoreSource).Detach();
    auto kernel = std::async(std::launch::async, [&] {
        isMaker = true;
        return MakeKernel(program, "store");
    });
    entered.get_future().wait();

    auto released = std::async(std::launch::async, [&] { return clReleaseProgram(program); });
    // The release must still be waiting after 200 ms, as the kernel under construction needs the
    // program's code.
    EXPECT_EQ(released.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "the program went while one of its kernels was being made";
    resume.set_value();
    sim::driver::Intercept({});
    EXPECT_CL(released.get());
    const Owned<cl_kernel> survivor = kernel.get();
    // The release has finished and the handle is dead, but the kernel made meanwhile must still
    // run.
    EXPECT_EQ(clRetainProgram(program), CL_INVALID_PROGRAM);
    const Owned<cl_mem> out = MakeBuffer(std::vector<int>{0});
    SetArgs(survivor, out);
    Launch(survivor, {{1}});
    EXPECT_EQ(ReadBuffer<int>(out)[0], 1);
}

TEST_F(ProgramTest, ACallbackMayReleaseTheLastHoldOnItsContext) {
    const int threads = sim::win32::CountLive().threads;
    const sim::driver::LiveCounts before = sim::driver::CountLive();
    // The temporary harness drops its own hold on its context at the end of this statement, which
    // leaves the program as the last holder. The counts above were taken before the harness
    // existed.
    const cl_program program = Harness().MakeProgram(kStoreSource).Detach();
    Callback callback([](cl_program built) { EXPECT_CL(clReleaseProgram(built)); });
    ASSERT_CL(callback.Build(program));
    ASSERT_TRUE(callback.Wait());
    // The release tears the context down on the build thread itself, so the driver's objects are
    // counted after that thread has ended.
    EXPECT_TRUE(Eventually([&] { return sim::win32::CountLive().threads == threads; }));
    EXPECT_EQ(sim::driver::CountLive(), before);
}

TEST_F(ProgramTest, ALinksCallbackCanUseItsProgram) {
    const Owned<cl_program> object = Compiled(kStoreSource);
    std::string names;
    Callback callback([&](cl_program linked) { names = KernelNames(linked); });
    // The new program is released in the same statement. That release waits for the callback, so
    // the names are complete when it returns.
    EXPECT_CL(clReleaseProgram(
        clLinkProgram(context, 0, nullptr, nullptr, 1, object.List(), Callback::Run, &callback, nullptr)));
    EXPECT_EQ(names, "store");
}

TEST_F(ProgramTest, ABuildThreadThatCannotStartFailsTheBuild) {
    const Owned<cl_program> program = MakeProgram(kStoreSource);
    Callback callback;
    sim::win32::FailCall(sim::win32::Fallible::ThreadStart, 1);
    // The failure to start the thread must be returned, and must not leave the status in progress,
    // or the next build would be refused. The callback is never called, as no build took place.
    EXPECT_EQ(callback.Build(program), CL_OUT_OF_HOST_MEMORY);
    EXPECT_EQ(BuildStatus(program), CL_BUILD_ERROR);
    EXPECT_CL(Build(program));
    EXPECT_FALSE(callback.done);
}

TEST_F(ProgramTest, AReusedKernelHasForgottenItsArguments) {
    const Owned<cl_program> program = BuildProgram(kStoreSource);
    EXPECT_EQ(RunStore(*this, program), 1);

    const uint64_t allocations = sim::driver::CountCalls(sim::driver::Call::CreateAllocation);
    const Owned<cl_kernel> reused = MakeKernel(program, "store");
    // RunStore has just released a kernel of this name. The unchanged count shows that it is used
    // again, so its old arguments must be cleared or the launch below would write to a released
    // buffer.
    EXPECT_EQ(sim::driver::CountCalls(sim::driver::Call::CreateAllocation), allocations);
    EXPECT_EQ(Info<cl_uint>(clGetKernelInfo, reused, CL_KERNEL_REFERENCE_COUNT), 1u);
    EXPECT_EQ(EnqueueKernel(queue, reused, {{1}}), CL_INVALID_KERNEL_ARGS);
}

TEST_F(ProgramTest, AKernelInFlightOutlivesARebuildAndItsProgramsHandle) {
    Owned<cl_program> program = BuildProgram(R"(
        constant int table[] = {VALUE, 2 * VALUE, 3 * VALUE};
        kernel void store(global int* out) { *out = table[*out + 2]; })",
                                             "-DVALUE=10");
    const Owned<cl_mem> out = MakeBuffer(std::vector<int>{0});
    const Owned<cl_event> gate = MakeUserEvent();
    {
        const Owned<cl_kernel> old = MakeKernel(program, "store");
        SetArgs(old, out);
        ASSERT_CL(EnqueueKernel(queue, old, {{1}}, {gate}));
    }
    ASSERT_CL(Build(program, "-DVALUE=100"));
    ASSERT_CL(clSetUserEventStatus(gate, CL_COMPLETE));
    ASSERT_CL(clFinish(queue));
    // The old table is {10, 20, 30} and the value starts at 0, so index 2 gives 30. The new code
    // starts from -1 in RunStore and reads index 1 of {100, 200, 300}.
    EXPECT_EQ(ReadBuffer<int>(out)[0], 30);
    EXPECT_EQ(RunStore(*this, program), 200);

    const Owned<cl_kernel> survivor = MakeKernel(program, "store");
    program.Reset();
    // The kernel still names its program, but that handle no longer counts as valid once its last
    // reference is gone.
    EXPECT_EQ(clRetainProgram(Info<cl_program>(clGetKernelInfo, survivor, CL_KERNEL_PROGRAM)), CL_INVALID_PROGRAM);
    // Starting at -2 selects index 0, which holds 100.
    const Owned<cl_mem> second = MakeBuffer(std::vector<int>{-2});
    SetArgs(survivor, second);
    Launch(survivor, {{1}});
    EXPECT_EQ(ReadBuffer<int>(second)[0], 100);
}

TEST_F(ProgramTest, MakesAllKernelsOrNone) {
    const Owned<cl_program> program = BuildProgram("kernel void a() {} kernel void b() {} kernel void c() {}");
    cl_uint count = 0;
    ASSERT_CL(clCreateKernelsInProgram(program, 0, nullptr, &count));
    ASSERT_EQ(count, 3u);
    // Filled with a pointer that is no kernel, so that the entries which the failed call sets to
    // null can be told from untouched ones.
    std::vector<cl_kernel> kernels(3, reinterpret_cast<cl_kernel>(&count));
    EXPECT_EQ(clCreateKernelsInProgram(program, 2, kernels.data(), nullptr), CL_INVALID_VALUE);

    const sim::driver::LiveCounts before = sim::driver::CountLive();
    // Every kernel needs an allocation, so "a" and "b" are made before "c" fails. Both must be
    // released again and their entries cleared.
    sim::driver::FailCall(sim::driver::Call::CreateAllocation, 3);
    EXPECT_EQ(clCreateKernelsInProgram(program, 3, kernels.data(), nullptr), CL_OUT_OF_RESOURCES);
    EXPECT_TRUE(!kernels[0] && !kernels[1]);
    EXPECT_EQ(sim::driver::CountLive(), before);
    EXPECT_CL(Build(program)) << "no kernel is left to stand in the way";

    ASSERT_CL(clCreateKernelsInProgram(program, 3, kernels.data(), nullptr));
    std::string names;
    // The temporary owner releases each kernel as soon as its name is read.
    for (const cl_kernel kernel : kernels) names += InfoString(clGetKernelInfo, Owned(kernel), CL_KERNEL_FUNCTION_NAME);
    EXPECT_EQ(names, "abc");
}

TEST_F(ProgramTest, ARebuildDoesNotAddToTheGlobalVariableTotal) {
    REQUIRE_OPENCL_2_0();
    const Owned<cl_program> program = MakeProgram(R"(
        global int counters[10] = {5};
        kernel void store(global int* out) { *out = ++counters[*out + 1]; })");
    // The options differ so that the second build really runs. Ten ints are 40 bytes, and a total
    // that added up would say 80.
    for (const char* options : {"-cl-std=CL2.0", "-cl-std=CL2.0 -w"}) {
        ASSERT_CL(Build(program, options));
        EXPECT_EQ(Info<size_t>(clGetProgramBuildInfo, program, device, CL_PROGRAM_BUILD_GLOBAL_VARIABLE_TOTAL_SIZE),
                  40u);
        // The global keeps its value between launches, so 5 becomes 6 and then 7. The rebuild
        // starts again from 5.
        EXPECT_EQ(RunStore(*this, program), 6);
        EXPECT_EQ(RunStore(*this, program), 7);
    }
}

TEST_F(ProgramTest, ConstantsPointIntoOneAnotherWithOrWithoutSharedMemory) {
    // RunStore starts at -1, so both indexes are 1. The pointer ends[1] leads to primes[2], which
    // is 5, and names[1][2] is the 'c' of "second".
    EXPECT_EQ(RunStore(*this, BuildProgram(R"(
        constant int primes[] = {2, 3, 5};
        constant int* constant ends[] = {primes, primes + 2};
        constant char* constant names[] = {"first", "second"};
        kernel void store(global int* out) { *out = *ends[-*out] * 1000 + names[-*out][2]; })")),
              5000 + 'c');
}

TEST_F(ProgramTest, ProgramsOfBuiltInKernelsLeaveTheContextsOwnIntact) {
    cl_int code = 1;
    // One unknown name refuses the whole list, even though the other is known.
    EXPECT_FALSE(clCreateProgramWithBuiltInKernels(context, 1, &device, "block_motion_estimate_zorva;other", &code));
    EXPECT_EQ(code, CL_INVALID_VALUE);

    // The second round starts after the first program is gone, and fails if that program took the
    // context's own kernels with it.
    for (int round = 0; round < 2; ++round) {
        const Owned<cl_program> program(
            clCreateProgramWithBuiltInKernels(context, 1, &device, ";block_motion_estimate_zorva;", &code));
        ASSERT_CL(code);
        EXPECT_EQ(Compile(program, "-w"), CL_INVALID_OPERATION);
        EXPECT_CL(Build(program));
        EXPECT_EQ(KernelNames(program), "block_motion_estimate_zorva");
        EXPECT_CL(TryCreateKernel(program, "block_motion_estimate_zorva"));
        // The program offers just the kernels that were asked for by name.
        EXPECT_EQ(TryCreateKernel(program, "block_advanced_motion_estimate_check_zorva"), CL_INVALID_KERNEL_NAME);
        EXPECT_CL(Load(context, BinaryOf(program)).code);

        // A sampler looks like an accelerator to anything but the context's map.
        const Owned<cl_sampler> sampler(clCreateSampler(context, CL_FALSE, CL_ADDRESS_NONE, CL_FILTER_NEAREST, &code));
        EXPECT_EQ(SetArg(MakeKernel(program, "block_motion_estimate_zorva"), 0, sampler), CL_INVALID_ACCELERATOR_ZORVA);
    }
}

}  // namespace
}  // namespace quarn_test
