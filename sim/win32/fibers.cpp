// Fibers. A switch saves only the registers that a call preserves: swapcontext would make a system call each time.
#include <sys/mman.h>
#include <windows.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/asan_interface.h>
#endif

// Leaves the running stack's pointer in *save, and continues on the stack that was left at `resume`.
extern "C" [[gnu::visibility("hidden"), gnu::regparm(2)]] void SwitchStacks(void** save, void* resume);
asm(R"(
    .pushsection .text
    .type SwitchStacks, @function
SwitchStacks:
    push %ebp
    push %ebx
    push %esi
    push %edi
    mov %esp, (%eax)
    mov %edx, %esp
    pop %edi
    pop %esi
    pop %ebx
    pop %ebp
    ret
    .size SwitchStacks, . - SwitchStacks
    .popsection
)");

namespace {

constexpr size_t kPageBytes = 4096;

// Stacks whose tops all lie at the end of a page would compete for the same few cache lines.
constexpr size_t kStaggerBytes = 320;

struct Fiber {
    void* stackPointer = nullptr;
    const void* stack = nullptr;  // of a converted thread: known only to the address sanitizer
    size_t stackSize = 0;
    LPFIBER_START_ROUTINE start = nullptr;
    void* parameter = nullptr;
    Fiber* resumedBy = nullptr;
};

// What SwitchStacks finds on a stack that has not run yet.
struct FirstFrame {
    uintptr_t savedRegisters[4];
    void (*resumeAt)(Fiber*);
    uintptr_t returnAddress;
    Fiber* argument;  // at a multiple of 16, as after any call
};

thread_local Fiber* t_running = nullptr;
thread_local size_t t_stagger = 0;

#ifdef __SANITIZE_ADDRESS__
void AnnounceSwitch(void** fakeStack, const Fiber& target) {
    __sanitizer_start_switch_fiber(fakeStack, target.stack, target.stackSize);
}
void ConfirmSwitch(void* fakeStack, Fiber& source) {
    __sanitizer_finish_switch_fiber(fakeStack, &source.stack, &source.stackSize);
}
// The frames of a deleted fiber never return, so their red zones would outlive the stack.
void ForgetStack(const Fiber& fiber) { __asan_unpoison_memory_region(fiber.stack, fiber.stackSize); }
#else
void AnnounceSwitch(void**, const Fiber&) {}
void ConfirmSwitch(void*, Fiber&) {}
void ForgetStack(const Fiber&) {}
#endif

void RunFiber(Fiber* fiber) {
    ConfirmSwitch(nullptr, *fiber->resumedBy);
    fiber->start(fiber->parameter);
    std::abort();  // on Windows the thread would end
}

}  // namespace

LPVOID WINAPI ConvertThreadToFiber(LPVOID) {
    if (t_running) return nullptr;
    return t_running = new (std::nothrow) Fiber;
}

BOOL WINAPI ConvertFiberToThread() {
    if (!t_running || t_running->start) return FALSE;
    delete t_running;
    t_running = nullptr;
    return TRUE;
}

// The lowest page of the reservation is the guard.
LPVOID WINAPI CreateFiberEx(SIZE_T, SIZE_T reserveSize, DWORD, LPFIBER_START_ROUTINE start, LPVOID parameter) {
    const size_t size = (reserveSize + kPageBytes - 1) / kPageBytes * kPageBytes;
    void* stack = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (stack == MAP_FAILED) return nullptr;
    auto* fiber = new (std::nothrow) Fiber{.stack = stack, .stackSize = size, .start = start, .parameter = parameter};
    if (!fiber || mprotect(stack, kPageBytes, PROT_NONE) != 0) {
        delete fiber;
        munmap(stack, size);
        return nullptr;
    }

    t_stagger = (t_stagger + kStaggerBytes) % kPageBytes;
    std::byte* argument = static_cast<std::byte*>(stack) + size - t_stagger - 16;
    fiber->stackPointer =
        new (argument - offsetof(FirstFrame, argument)) FirstFrame{.resumeAt = RunFiber, .argument = fiber};
    return fiber;
}

void WINAPI SwitchToFiber(LPVOID fiber) {
    Fiber& source = *t_running;
    Fiber& target = *static_cast<Fiber*>(fiber);
    target.resumedBy = &source;
    t_running = &target;

    void* fakeStack = nullptr;
    AnnounceSwitch(&fakeStack, target);
    SwitchStacks(&source.stackPointer, target.stackPointer);
    ConfirmSwitch(fakeStack, *source.resumedBy);
}

void WINAPI DeleteFiber(LPVOID fiber) {
    const Fiber* deleted = static_cast<Fiber*>(fiber);
    ForgetStack(*deleted);
    munmap(const_cast<void*>(deleted->stack), deleted->stackSize);
    delete deleted;
}
