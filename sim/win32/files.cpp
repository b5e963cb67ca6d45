// Files, their mappings and virtual memory.

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>

#include "sim/win32/layer.h"

namespace sim::win32 {
namespace {

// Implements Win32 files, file mappings and virtual memory on POSIX calls. Paths and flags are
// translated, the descriptor is wrapped in a File in the handle table, and Checked turns errno
// into a Win32 error. Ranges of VirtualAlloc and MapViewOfFile go through one MappedRanges table,
// which remembers their lengths and enforces the test's address space limit. A mapping shares
// ownership of its file, so the handles may be closed in either order.
constexpr uintptr_t kPageSize = 4096;

// Owns the descriptor and closes it once the last handle or mapping that shares the object is
// gone.
struct File : Object {
    ~File() override {
        if (descriptor >= 0) close(descriptor);
    }
    // -1 until a call has succeeded in opening one, so that a failed open leaves nothing to close.
    int descriptor = -1;
};

struct FileMapping : Object {
    // Keeps the descriptor open for MapViewOfFile even after the file's own handle is closed.
    std::shared_ptr<File> file;
    DWORD size = 0;
};

// Neither call of a pair says how long the range is that it ends.
class MappedRanges {
public:
    void* Map(size_t size, int protection, int flags, int descriptor, off_t offset) {
        const std::lock_guard lock(m_mutex);
        // The subtraction cannot wrap, and nothing is added that could overflow. With 65536 bytes
        // held and Limit(4096), m_limit is 69632, which leaves room for 4096 bytes, so a request
        // for 8192 fails.
        if (size > m_limit - std::min(m_limit, m_bytes)) return Fail(ERROR_NOT_ENOUGH_MEMORY, nullptr);
        void* const start = mmap(nullptr, size, protection, flags, descriptor, offset);
        if (start == MAP_FAILED) return Fail(ERROR_NOT_ENOUGH_MEMORY, nullptr);
        // A range that could not be recorded could not be released later, so the mapping is undone
        // when the table has no memory to grow.
        if (!OrOutOfMemory(false, [&] { return m_sizes.emplace(start, size).second; })) {
            munmap(start, size);
            return nullptr;
        }
        m_bytes += size;
        ++g_live.virtualRanges;
        return start;
    }

    bool Unmap(const void* start) {
        const std::lock_guard lock(m_mutex);
        // Just the exact start of a range is accepted; an address inside it is not found. The lock
        // is kept over munmap as well, so that the table and the address space change together as
        // seen by Map.
        const auto range = m_sizes.extract(const_cast<void*>(start));
        if (!range) return Fail(ERROR_INVALID_PARAMETER, false);
        munmap(range.key(), range.mapped());
        m_bytes -= range.mapped();
        --g_live.virtualRanges;
        return true;
    }

    void Limit(size_t moreBytes) {
        const std::lock_guard lock(m_mutex);
        // SIZE_MAX is handled apart because adding it to m_bytes would wrap around to m_bytes - 1.
        m_limit = moreBytes == SIZE_MAX ? SIZE_MAX : m_bytes + moreBytes;
    }

    // Ahead of Unmap, outside its lock.
    void AwaitRelease() {
        std::unique_lock lock(m_holdMutex);
        // Without a hold the wait returns at once and the lock is never let go, so CountHeld does
        // not see callers that merely pass through.
        ++m_held;
        m_released.wait(lock, [this] { return !m_holding; });
        --m_held;
    }

    void Hold(bool held) {
        const std::lock_guard lock(m_holdMutex);
        // Changed under the mutex that the waiters check it with, so that a release cannot slip in
        // between a waiter's check and its sleep.
        m_holding = held;
        if (!held) m_released.notify_all();
    }

    int CountHeld() {
        const std::lock_guard lock(m_holdMutex);
        return m_held;
    }

private:
    std::mutex m_mutex;
    std::mutex m_holdMutex;
    std::condition_variable m_released;
    bool m_holding = false;
    int m_held = 0;
    std::map<void*, size_t> m_sizes;
    size_t m_bytes = 0;
    size_t m_limit = SIZE_MAX;
};

// Protections that are not listed, PAGE_NOACCESS among them, give no access.
int HostProtection(DWORD protection) {
    switch (protection) {
    case PAGE_READONLY: return PROT_READ;
    case PAGE_READWRITE: return PROT_READ | PROT_WRITE;
    case PAGE_EXECUTE_READ: return PROT_READ | PROT_EXEC;
    case PAGE_EXECUTE_READWRITE: return PROT_READ | PROT_WRITE | PROT_EXEC;
    default: return PROT_NONE;
    }
}

// mprotect wants a page-aligned start, so the range is widened down to one. For address 0x1234 and
// size 0x10 the offset is 0x234, and the call covers 0x1000 to 0x1244, which the kernel extends to
// the end of that page.
bool Protect(void* address, size_t size, DWORD protection) {
    const uintptr_t offset = reinterpret_cast<uintptr_t>(address) % kPageSize;
    return mprotect(static_cast<char*>(address) - offset, size + offset, HostProtection(protection)) == 0;
}

std::string HostPath(std::string path) {
    constexpr std::string_view kObjectPrefix = "\\??\\";
    if (path.starts_with(kObjectPrefix)) path.erase(0, kObjectPrefix.size());
    std::ranges::replace(path, '\\', '/');
    return path;
}

// Each UTF-16 unit becomes one char, which maps ASCII text to itself.
std::string Narrow(std::u16string_view text) { return {text.begin(), text.end()}; }

// Turns the result of a system call into a Win32 one.
BOOL Checked(int result) {
    if (result >= 0) return TRUE;
    switch (errno) {
    case ENOENT: return Fail(ERROR_FILE_NOT_FOUND, FALSE);
    case ENOTDIR: return Fail(ERROR_PATH_NOT_FOUND, FALSE);
    case EEXIST: return Fail(ERROR_ALREADY_EXISTS, FALSE);
    default: return Fail(ERROR_ACCESS_DENIED, FALSE);
    }
}

// For example, FILE_APPEND_DATA with OPEN_ALWAYS gives O_WRONLY | O_APPEND | O_CREAT.
int OpenFlags(DWORD access, DWORD disposition) {
    const bool writes = access & (GENERIC_WRITE | FILE_APPEND_DATA);
    int flags = O_CLOEXEC | (!writes ? O_RDONLY : access & GENERIC_READ ? O_RDWR : O_WRONLY);
    // Append access without general write access: the kernel then puts each write at the end of
    // the file, also when several writers share it.
    if (writes && !(access & GENERIC_WRITE)) flags |= O_APPEND;
    if (disposition != OPEN_EXISTING) flags |= O_CREAT;
    if (disposition == CREATE_NEW) flags |= O_EXCL;
    if (disposition == CREATE_ALWAYS) flags |= O_TRUNC;
    return flags;
}

// The standard handles are not in the table: they are their descriptors' numbers.
int DescriptorOf(HANDLE handle) {
    const auto number = reinterpret_cast<intptr_t>(handle);
    if (number == STDOUT_FILENO || number == STDERR_FILENO) return number;
    const auto file = Find<File>(handle);
    return file ? file->descriptor : -1;
}

}  // namespace

void LimitAddressSpace(size_t moreBytes) { Immortal<MappedRanges>().Limit(moreBytes); }

void HoldVirtualFree(bool held) { Immortal<MappedRanges>().Hold(held); }

int CountHeldVirtualFrees() { return Immortal<MappedRanges>().CountHeld(); }

}  // namespace sim::win32

using namespace sim::win32;

LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protection) {
    // Comes before the arguments are examined, so commits within a reserved range count as calls
    // too.
    if (IsCallToFail(Fallible::VirtualAllocation)) return Fail(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    if (address) {
        // Reserved pages are already mapped without access, so committing them merely means
        // granting the protection. A given address works with MEM_COMMIT alone, not combined with
        // MEM_RESERVE.
        return type == MEM_COMMIT && Protect(address, size, protection) ? address
                                                                        : Fail(ERROR_INVALID_PARAMETER, nullptr);
    }
    const bool commits = type & MEM_COMMIT;
    void* const start = Immortal<MappedRanges>().Map(size, commits ? HostProtection(protection) : PROT_NONE,
                                                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // What is committed at once is meant to be used, and huge pages spare it most of its faults. Only a hint.
    if (start && commits) madvise(start, size, MADV_HUGEPAGE);
    return start;
}

BOOL WINAPI VirtualFree(LPVOID address, SIZE_T size, DWORD type) {
    // Just the release of a whole range is supported, where size must be 0. Refused calls return
    // before the hold.
    if (type != MEM_RELEASE || size != 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    Immortal<MappedRanges>().AwaitRelease();
    return Immortal<MappedRanges>().Unmap(address);
}

// Protections are not tracked: the previous one always reads as PAGE_READWRITE.
BOOL WINAPI VirtualProtect(LPVOID address, SIZE_T size, DWORD protection, PDWORD previousProtection) {
    if (!previousProtection) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    *previousProtection = PAGE_READWRITE;
    return Protect(address, size, protection);
}

// x86 processors keep their instruction cache coherent with stores, so there is nothing to do.
BOOL WINAPI FlushInstructionCache(HANDLE, LPCVOID, SIZE_T) { return TRUE; }

HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD, HANDLE) {
    return OrOutOfMemory(INVALID_HANDLE_VALUE, [&] {
        // Created before the open, so that the descriptor has an owner at once and is closed if
        // AddHandle runs out of memory.
        const auto file = std::make_shared<File>();
        file->descriptor = open(HostPath(path).c_str(), OpenFlags(access, disposition), 0666);
        if (Checked(file->descriptor)) return AddHandle(file);
        // Checked reports EEXIST the way CreateDirectoryA needs it; for files Windows has a
        // different code.
        if (GetLastError() == ERROR_ALREADY_EXISTS) SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    });
}

HANDLE WINAPI CreateFileW(LPCWSTR path, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES attributes,
                          DWORD disposition, DWORD flags, HANDLE templateFile) {
    // Narrow allocates outside CreateFileA's own guard, so it needs this one.
    return OrOutOfMemory(INVALID_HANDLE_VALUE, [&] {
        return CreateFileA(Narrow(path).c_str(), access, sharing, attributes, disposition, flags, templateFile);
    });
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD bytesRead, LPOVERLAPPED) {
    // Repeats the read if a signal interrupts it. At the end of the file the count is 0, which is
    // a success with no bytes read.
    const ssize_t count = TEMP_FAILURE_RETRY(read(DescriptorOf(file), buffer, size));
    *bytesRead = std::max(count, 0);
    return Checked(count);
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED) {
    const int descriptor = DescriptorOf(file);
    // write may take less than it was given, so the rest is offered again. After a failure
    // `written` still tells how much got through.
    for (*written = 0; *written < size;) {
        const char* const rest = static_cast<const char*>(buffer) + *written;
        const ssize_t count = TEMP_FAILURE_RETRY(write(descriptor, rest, size - *written));
        if (!Checked(count)) return FALSE;
        *written += count;
    }
    return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE file, LPDWORD sizeHigh) {
    struct stat64 status;
    if (!Checked(fstat64(DescriptorOf(file), &status))) return INVALID_FILE_SIZE;
    // A file of 5 GiB gives 1 here and 0x40000000 as the result.
    if (sizeHigh) *sizeHigh = status.st_size >> 32;
    return static_cast<DWORD>(status.st_size);
}

HANDLE WINAPI GetStdHandle(DWORD which) {
    // The descriptor's number itself serves as the handle, which DescriptorOf recognises.
    return reinterpret_cast<HANDLE>(which == STD_OUTPUT_HANDLE ? STDOUT_FILENO : STDERR_FILENO);
}

BOOL WINAPI DuplicateHandle(HANDLE, HANDLE source, HANDLE, LPHANDLE target, DWORD, BOOL, DWORD) {
    return OrOutOfMemory(FALSE, [&] {
        // For a handle in the table the new one refers to the same object, so two handles to a
        // file share one descriptor and its position.
        std::shared_ptr<Object> object = FindObject(source);
        if (!object) {
            const auto file = std::make_shared<File>();
            // The standard handles have no object, so their descriptor is duplicated into a File
            // of its own; closing that leaves standard output open. An unknown handle arrives here
            // as -1 and fails.
            file->descriptor = fcntl(DescriptorOf(source), F_DUPFD_CLOEXEC, 0);
            if (file->descriptor < 0) return Fail(ERROR_INVALID_HANDLE, FALSE);
            object = file;
        }
        *target = AddHandle(std::move(object));
        return TRUE;
    });
}

BOOL WINAPI DeleteFileA(LPCSTR path) {
    return OrOutOfMemory(FALSE, [&] { return Checked(unlink(HostPath(path).c_str())); });
}

BOOL WINAPI DeleteFileW(LPCWSTR path) {
    return OrOutOfMemory(FALSE, [&] { return DeleteFileA(Narrow(path).c_str()); });
}

BOOL WINAPI CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
    return OrOutOfMemory(FALSE, [&] { return Checked(mkdir(HostPath(path).c_str(), 0777)); });
}

// As on Windows, a file that is shorter than the mapping grows.
HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protection, DWORD sizeHigh, DWORD sizeLow,
                                 LPCSTR name) {
    // Named mappings, other protections and sizes of 4 GiB or more are refused.
    if (protection != PAGE_READWRITE || sizeHigh != 0 || name) return Fail(ERROR_INVALID_PARAMETER, nullptr);
    return OrOutOfMemory<HANDLE>(nullptr, [&]() -> HANDLE {
        const auto mapping = std::make_shared<FileMapping>();
        mapping->file = Find<File>(file);
        if (!mapping->file) return nullptr;
        const DWORD fileSize = GetFileSize(file, nullptr);
        mapping->size = sizeLow != 0 ? sizeLow : fileSize;
        // Touching a mapped page past the end of the file would raise SIGBUS. A 100-byte file
        // mapped with size 4096 grows to 4096 bytes; with size 50 it stays as it is.
        if (fileSize < mapping->size && !Checked(ftruncate(mapping->file->descriptor, mapping->size))) return nullptr;
        return AddHandle(mapping);
    });
}

LPVOID WINAPI MapViewOfFile(HANDLE handle, DWORD, DWORD offsetHigh, DWORD offset, SIZE_T size) {
    const auto mapping = Find<FileMapping>(handle);
    if (!mapping) return nullptr;
    // `offset` is checked first, so that the subtraction cannot wrap. With a mapping of 0x3000
    // bytes and offset 0x1000, a size of 0x2000 still fits and 0x2001 does not.
    if (offsetHigh != 0 || offset > mapping->size || size > mapping->size - offset) {
        return Fail(ERROR_ACCESS_DENIED, nullptr);
    }
    // Follows the checks above, so calls refused there do not use up a planned failure.
    if (IsCallToFail(Fallible::VirtualAllocation)) return Fail(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    // Size 0 means everything from the offset on. mmap needs the offset to be a multiple of the
    // page size. MAP_SHARED lets writes reach the file and its other views.
    return Immortal<MappedRanges>().Map(size != 0 ? size : mapping->size - offset, PROT_READ | PROT_WRITE, MAP_SHARED,
                                        mapping->file->descriptor, offset);
}

BOOL WINAPI UnmapViewOfFile(LPCVOID view) { return Immortal<MappedRanges>().Unmap(view); }
